#ifndef LIBWEBRTC_SRC_ZIP_WRITER_H_
#define LIBWEBRTC_SRC_ZIP_WRITER_H_

#include <string>

namespace libwebrtc {

// Writes a zip archive holding one file, stored without compression (the
// log files it is meant for are small and the stored method needs no codec).
// The entry is named `entry_name`, or the source's file name when that is
// empty. On failure returns false with the reason in `error` and leaves no
// partial archive behind.
bool writeZipWithOneFile(const std::string& source, const std::string& destination,
                         const std::string& entry_name, std::string& error);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_ZIP_WRITER_H_
