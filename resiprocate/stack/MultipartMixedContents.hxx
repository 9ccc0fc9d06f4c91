#pragma once

#include <memory>
#include <vector>

#include "stack/Contents.hxx"

namespace resip {

// multipart/mixed (RFC 2046 section 5.1): parts separated by the boundary of
// the Content-Type, each with its own headers and a body of the registered
// class for its type.
class MultipartMixedContents : public Contents {
 public:
  using Parts = std::vector<std::unique_ptr<Contents>>;

  MultipartMixedContents(const HeaderFieldValue& hfv, const Mime& type);
  // An empty multipart with a random boundary.
  MultipartMixedContents();
  MultipartMixedContents(const MultipartMixedContents& other);
  MultipartMixedContents& operator=(const MultipartMixedContents& other);

  static const Mime& getStaticType();
  std::unique_ptr<Contents> clone() const override;

  Parts& parts();
  const Parts& parts() const;

 protected:
  void parse(ParseBuffer& pb) override;
  std::ostream& encodeParsed(std::ostream& str) const override;

 private:
  void parsePart(const char* start, const char* end);
  void copyParts(const MultipartMixedContents& other);

  Parts mParts;
};

}  // namespace resip
