#pragma once

#include "rutil/BaseException.hxx"

namespace resip {

// Raised by parsers on malformed input; the context names what was being
// parsed (a header name, "Uri", ...).
class ParseException : public BaseException {
 public:
  ParseException(const Data& message, const Data& context, const Data& file, int line)
      : BaseException(message, file, line), mContext(context) {}

  const char* name() const noexcept override { return "ParseException"; }
  const Data& getContext() const noexcept { return mContext; }

 private:
  Data mContext;
};

}  // namespace resip
