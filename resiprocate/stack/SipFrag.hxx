#pragma once

#include <memory>

#include "stack/Contents.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

// message/sipfrag (RFC 3420): a start line with optional headers and body,
// as carried in NOTIFYs for REFER.
class SipFrag : public Contents {
 public:
  SipFrag(const HeaderFieldValue& hfv, const Mime& type);
  explicit SipFrag(const SipMessage& message);
  SipFrag(const SipFrag& other);
  SipFrag& operator=(const SipFrag& other);

  static const Mime& getStaticType();
  std::unique_ptr<Contents> clone() const override;

  SipMessage& message();
  const SipMessage& message() const;

 protected:
  void parse(ParseBuffer& pb) override;
  std::ostream& encodeParsed(std::ostream& str) const override;

 private:
  std::unique_ptr<SipMessage> mMessage;
};

}  // namespace resip
