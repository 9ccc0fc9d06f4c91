#include "velto/DataFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Velto {
namespace {

constexpr const char* kDefaultApplicationName = "velto";
constexpr const char* kLogFileSuffix = ".log";
constexpr const char* kSharedDataPath = "/.local/share/";
// Characters that a file name may not carry on any platform the host may
// share its settings with.
constexpr const char* kNameCharsRemoved = "~#%^&*()=+?[]{}<>|;':\\/\" ";
constexpr const char* kFolderNameCharsRefused = "\"<>|:*?\\/";
constexpr mode_t kFolderMode = 0755;

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void appendSlash(std::string& path) {
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
}

bool isPlainFolderName(const std::string& name) {
  return !name.empty() && name.find_first_of(kFolderNameCharsRefused) == std::string::npos;
}

}  // namespace

void makeLogFileName(std::string& logFileName, std::string& applicationName) {
  applicationName.erase(
      std::remove_if(
          applicationName.begin(), applicationName.end(),
          [](char c) { return c != '\0' && std::strchr(kNameCharsRemoved, c) != nullptr; }),
      applicationName.end());
  if (applicationName.empty()) {
    applicationName = kDefaultApplicationName;
  }
  logFileName = applicationName + kLogFileSuffix;
}

bool resolveHomeFolder(std::string& homeFolder, const std::string& applicationName) {
  if (!homeFolder.empty() && isDirectory(homeFolder)) {
    appendSlash(homeFolder);
    return true;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return false;
  }
  std::string folder = std::string(home) + kSharedDataPath;
  if (!isDirectory(folder)) {
    return false;
  }
  folder += isPlainFolderName(homeFolder) ? homeFolder : applicationName;
  appendSlash(folder);
  if (!isDirectory(folder) && mkdir(folder.c_str(), kFolderMode) != 0 && !isDirectory(folder)) {
    return false;
  }
  homeFolder = folder;
  return true;
}

}  // namespace Velto
