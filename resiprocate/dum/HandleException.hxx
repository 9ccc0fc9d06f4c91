#pragma once

#include "rutil/BaseException.hxx"

namespace resip {

// Raised when code dereferences a handle whose object is gone or was never
// set.
class HandleException : public BaseException {
 public:
  using BaseException::BaseException;
  const char* name() const noexcept override { return "HandleException"; }
};

}  // namespace resip
