#pragma once

#include <cstdint>

#include "rutil/Data.hxx"

namespace resip {

// The unparsed text of one header value (or of a body): a view into bytes that
// the owning message (or category) keeps alive. Copying the view copies no
// bytes; whoever copies it across an ownership boundary copies the text.
class HeaderFieldValue {
 public:
  HeaderFieldValue() = default;
  HeaderFieldValue(const char* field, uint32_t length) : mField(field), mFieldLength(length) {}

  const char* getBuffer() const { return mField; }
  uint32_t getLength() const { return mFieldLength; }
  bool empty() const { return mFieldLength == 0; }
  // A shared (non-copying) Data over the text.
  Data toData() const { return Data(Data::Share, mField, mFieldLength); }
  void encode(Data& out) const { out.append(mField, mFieldLength); }

 private:
  const char* mField = "";
  uint32_t mFieldLength = 0;
};

}  // namespace resip
