#pragma once

#include "stack/Contents.hxx"

namespace resip {

// application/dtmf-relay: "Signal=<key>" and "Duration=<ms>" lines, as sent in
// INFO requests.
class DtmfPayloadContents : public Contents {
 public:
  DtmfPayloadContents(const HeaderFieldValue& hfv, const Mime& type);
  DtmfPayloadContents(char button, int duration);

  static const Mime& getStaticType();
  std::unique_ptr<Contents> clone() const override;

  // One of 0-9, *, #, A-D (upper case).
  char& button();
  char button() const;
  // Milliseconds.
  int& duration();
  int duration() const;

 protected:
  void parse(ParseBuffer& pb) override;
  std::ostream& encodeParsed(std::ostream& str) const override;

 private:
  char mButton = 0;
  int mDuration = 0;
};

}  // namespace resip
