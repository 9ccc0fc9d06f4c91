/*
 * Records where and why an exception was raised, logs it at once, and prints it on demand.
 */
#include "rutil/BaseException.hxx"

#include <ostream>

#include "rutil/Logger.hxx"

namespace resip {

BaseException::BaseException(const Data& message, const Data& file, int line)
    : mMessage(message), mFileName(baseName(file.c_str())), mLine(line) {
  mMessage.c_str();  // what() must not need to copy later
  // Leaves out name(), which is still pure virtual while this constructor runs.
  DebugLog(<< "BaseException at " << mFileName << ":" << mLine << " " << mMessage);
}

std::ostream& operator<<(std::ostream& os, const BaseException& e) {
  return os << e.name() << " " << e.getMessage() << " @ " << e.getFileName() << ":" << e.getLine();
}

}  // namespace resip
