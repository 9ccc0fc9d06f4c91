#ifndef VELTO_FILEUTIL_H
#define VELTO_FILEUTIL_H

// Small file-system helpers of the module operations. Any thread.

#include <string>

namespace Velto {

// The file system's stat of the path succeeds.
bool fileExists(const std::string& path);

// True when the path is an existing directory; otherwise, when create is set,
// whether making it (one level, mode 0755) succeeds, else false.
bool ensureDirectory(const std::string& path, bool create);

// Appends "/" to a non-empty text that does not end in one.
void appendSlash(std::string& text);

}  // namespace Velto

#endif
