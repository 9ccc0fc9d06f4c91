#pragma once

#include <exception>
#include <iosfwd>

#include "rutil/Data.hxx"

namespace resip {

// Root of the stack's exceptions. Keeps the message, the base name of the
// source file that raised it (never the full build path) and the line.
class BaseException : public std::exception {
 public:
  BaseException(const Data& message, const Data& file, int line);
  ~BaseException() noexcept override = default;

  // The exception class's name, first word of the printed form.
  virtual const char* name() const noexcept = 0;

  const Data& getMessage() const noexcept { return mMessage; }
  const Data& getFileName() const noexcept { return mFileName; }
  int getLine() const noexcept { return mLine; }
  const char* what() const noexcept override { return mMessage.c_str(); }

 protected:
  Data mMessage;
  Data mFileName;
  int mLine;
};

// Prints name, message, and where it was raised: "Name message @ File.cxx:42".
std::ostream& operator<<(std::ostream& os, const BaseException& e);

}  // namespace resip
