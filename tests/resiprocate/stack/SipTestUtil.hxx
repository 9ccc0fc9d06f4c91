#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "rutil/Data.hxx"

namespace resip::test {

// The bytes of a file under tests/data/sip.
inline Data readSipFixture(const std::string& name) {
  std::ifstream in(std::string(VELTO_TEST_DATA_DIR) + "/sip/" + name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return Data(content.str());
}

}  // namespace resip::test
