#pragma once

#include <memory>
#include <vector>

#include "stack/Contents.hxx"

namespace resip {

// application/media_control+xml (RFC 5168): video control primitives, in
// practice the request for a full picture (picture_fast_update), optionally
// for given streams, and the general_error answer.
class MediaControlContents : public Contents {
 public:
  struct VcPrimitive {
    std::vector<Data> streamIds;
    bool pictureFastUpdate = false;
  };

  MediaControlContents(const HeaderFieldValue& hfv, const Mime& type);
  MediaControlContents();

  static const Mime& getStaticType();
  std::unique_ptr<Contents> clone() const override;

  std::vector<VcPrimitive>& primitives();
  const std::vector<VcPrimitive>& primitives() const;
  Data& generalError();
  const Data& generalError() const;
  // True when any primitive asks for a full picture.
  bool hasPictureFastUpdate() const;

 protected:
  void parse(ParseBuffer& pb) override;
  std::ostream& encodeParsed(std::ostream& str) const override;

 private:
  std::vector<VcPrimitive> mPrimitives;
  Data mGeneralError;
};

}  // namespace resip
