/*
 * Gives a test its own folder for log files, with helpers to name, find and read them, and deletes
 * it at the end of the object's life.
 */
#ifndef VELTO_TESTS_TEMPLOGDIR_H
#define VELTO_TESTS_TEMPLOGDIR_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Velto {

// A fresh directory for one test's log files, removed with everything in it.
class TempLogDir {
 public:
  TempLogDir() {
    std::string pattern = testing::TempDir() + "velto_log_XXXXXX";
    // Replaces the six X in place, which is why it needs the string's own writable buffer and why
    // dir is set afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed for " << pattern;
    }
    dir = pattern;
  }
  ~TempLogDir() {
    std::error_code ignored;
    // The overload with an error code does not throw, as befits a destructor.
    std::filesystem::remove_all(dir, ignored);
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  bool exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

  std::vector<std::string> readLines(const std::string& name) const {
    // A file that cannot be opened gives an empty list and no failure.
    std::ifstream file(dir / name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
      lines.push_back(line);
    }
    return lines;
  }

 private:
  std::filesystem::path dir;
};

}  // namespace Velto

#endif
