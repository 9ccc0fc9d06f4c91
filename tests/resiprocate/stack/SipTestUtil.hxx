#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "rutil/Data.hxx"
#include "stack/HeaderFieldValue.hxx"
#include "stack/HeaderTypes.hxx"

namespace resip::test {

// The bytes of a file under tests/data/sip.
inline Data readSipFixture(const std::string& name) {
  std::ifstream in(std::string(VELTO_TEST_DATA_DIR) + "/sip/" + name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return Data(content.str());
}

// A header value parsed from a heap copy of its text, so that a test can
// drop or overwrite the text.
template <class T>
struct ParsedValue {
  ParsedValue(const std::string& text, Headers::Type type)
      : buffer(text),
        value(HeaderFieldValue(buffer.data(), static_cast<uint32_t>(buffer.size())), type) {}
  std::string buffer;
  T value;
};

}  // namespace resip::test
