#pragma once

#include "rutil/Data.hxx"
#include "stack/BaseSecurity.hxx"

namespace resip {

// BaseSecurity that reads its material from files: the root certificates of
// a certificate folder (files named "root_cert_*.pem") and CA files.
class Security : public BaseSecurity {
 public:
  // An empty folder reads no folder.
  explicit Security(const Data& pathToCerts = Data::Empty, SSLType sslType = SSLv23);

  // Loads the folder's root certificates and the system's default CA store.
  // Files that do not parse are logged and skipped.
  void preload();
  // Trusts every certificate of a PEM file; throws Exception when the file
  // cannot be read or holds no certificate.
  void loadCAFile(const Data& filePath);

  static Data readIntoData(const Data& filePath);

 private:
  Data mPath;
};

}  // namespace resip
