#pragma once

#include "stack/ParserCategory.hxx"

namespace resip {

// sent-protocol sent-by ;params (RFC 3261 section 20.42).
class Via : public ParserCategory {
 public:
  Via(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr);
  // SIP/2.0/UDP with no host yet and a fresh branch to be filled by the caller.
  explicit Via(Pool* pool = nullptr);
  Via(const Via&) = default;
  Via& operator=(const Via&) = default;

  ParserCategory* clone() const override { return new Via(*this); }

  Data& protocolName();
  const Data& protocolName() const;
  Data& protocolVersion();
  const Data& protocolVersion() const;
  Data& transport();
  const Data& transport() const;
  Data& sentHost();
  const Data& sentHost() const;
  // 0 when sent-by names no port.
  int& sentPort();
  int sentPort() const;

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  void parseSentProtocol(ParseBuffer& pb);
  void parseSentBy(ParseBuffer& pb);

  Data mProtocolName;
  Data mProtocolVersion;
  Data mTransport;
  Data mSentHost;
  int mSentPort = 0;
};

}  // namespace resip
