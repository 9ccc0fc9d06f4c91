/*
 * Feeds PEM text from disk to the base class as root certificates. Both preload and loadCAFile
 * read whole files through readIntoData, which throws when a file cannot be opened. While preload
 * catches a BaseException per file and goes on, loadCAFile lets it reach the caller.
 */
#include "stack/Security.hxx"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "rutil/Logger.hxx"

namespace resip {

Security::Security(const Data& pathToCerts, SSLType sslType)
    : BaseSecurity(sslType), mPath(pathToCerts) {}

void Security::preload() {
  std::error_code ignored;
  if (!mPath.empty()) {
    // With the error code, a folder that cannot be opened gives an empty loop, so the default
    // roots still load.
    for (const auto& entry : std::filesystem::directory_iterator(mPath.c_str(), ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("root_cert_", 0) != 0 || entry.path().extension() != ".pem") {
        continue;
      }
      try {
        addRootCertPEM(readIntoData(Data(entry.path().string())));
      } catch (const BaseException& e) {
        WarningLog(<< "Skipped root certificate " << name << ": " << e);
      }
    }
  }
  addDefaultRootCerts();
}

void Security::loadCAFile(const Data& filePath) {
  addRootCertPEM(readIntoData(filePath));
}

Data Security::readIntoData(const Data& filePath) {
  std::ifstream file(filePath.c_str(), std::ios::binary);
  if (!file) {
    throw Exception("Cannot read " + filePath, __FILE__, __LINE__);
  }
  const std::string contents((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  return Data(contents);
}

}  // namespace resip
