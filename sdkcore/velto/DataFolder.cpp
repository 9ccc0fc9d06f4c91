#include "velto/DataFolder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "velto/FileUtil.h"

namespace Velto {
namespace {

constexpr const char* kDefaultApplicationName = "velto";
constexpr const char* kLogFileSuffix = ".log";
constexpr const char* kSharedDataPath = "/.local/share/";
// Characters that a file name may not carry on any platform the host may
// share its settings with.
constexpr const char* kNameCharsRemoved = "~#%^&*()=+?[]{}<>|;':\\/\" ";
constexpr const char* kFolderNameCharsRefused = "\"<>|:*?\\/";

bool isDirectory(const std::string& path) {
  return ensureDirectory(path, false);
}

// "." and ".." name no folder of the host's own: the working directory, or
// under the shared data directory that directory itself or its parent.
bool isDotName(const std::string& name) {
  return name == "." || name == "..";
}

bool isPlainFolderName(const std::string& name) {
  return !name.empty() && !isDotName(name) &&
         name.find_first_of(kFolderNameCharsRefused) == std::string::npos;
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
  if (!homeFolder.empty() && !isDotName(homeFolder) && isDirectory(homeFolder)) {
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
  // A second look: another process may have made it meanwhile.
  if (!ensureDirectory(folder, true) && !isDirectory(folder)) {
    return false;
  }
  homeFolder = folder;
  return true;
}

}  // namespace Velto
