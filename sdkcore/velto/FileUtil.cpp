/*
 * Answers path questions with stat on every call and caches nothing, so results reflect the file
 * system at that moment.
 */
#include "velto/FileUtil.h"

#include <sys/stat.h>

namespace Velto {
namespace {

constexpr mode_t kDirectoryMode = 0755;

}  // namespace

bool fileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool ensureDirectory(const std::string& path, bool create) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return true;
  }
  // A path that exists as a plain file also gets here; mkdir then fails and the result is false.
  return create && mkdir(path.c_str(), kDirectoryMode) == 0;
}

void appendSlash(std::string& text) {
  if (!text.empty() && text.back() != '/') {
    text += '/';
  }
}

}  // namespace Velto
