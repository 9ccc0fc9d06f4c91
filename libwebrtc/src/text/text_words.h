#ifndef LIBWEBRTC_SRC_TEXT_TEXT_WORDS_H_
#define LIBWEBRTC_SRC_TEXT_TEXT_WORDS_H_

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <string>
#include <vector>

namespace libwebrtc {

// SDP lines and candidate attributes are blank-separated words.
inline std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  std::string word;
  while (stream >> word) {
    words.push_back(word);
  }
  return words;
}

// Protocol names and hex digests compare ignoring ASCII case.
inline std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The whole word must be the number: "12a" and "" are refused.
template <typename Number>
bool readNumber(const std::string& word, Number& value) {
  const char* end = word.data() + word.size();
  const auto result = std::from_chars(word.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_TEXT_TEXT_WORDS_H_
