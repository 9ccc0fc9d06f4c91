#include "velto/SipHeaderText.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace Velto {
namespace {

constexpr char kLineFeed = '\n';
constexpr std::string_view kBlanks = " \t";

struct CompactForm {
  char letter;
  const char* fullName;
};

// RFC 3261 section 20 and the extensions that define a compact form.
constexpr CompactForm kCompactForms[] = {
    {'a', "Accept-Contact"},
    {'b', "Referred-By"},
    {'c', "Content-Type"},
    {'d', "Request-Disposition"},
    {'e', "Content-Encoding"},
    {'f', "From"},
    {'i', "Call-ID"},
    {'j', "Reject-Contact"},
    {'k', "Supported"},
    {'l', "Content-Length"},
    {'m', "Contact"},
    {'n', "Identity-Info"},
    {'o', "Event"},
    {'r', "Refer-To"},
    {'s', "Subject"},
    {'t', "To"},
    {'u', "Allow-Events"},
    {'v', "Via"},
    {'x', "Session-Expires"},
    {'y', "Identity"},
};

// RFC 3261 section 25.1 token characters, the only ones a header name has.
bool isToken(std::string_view text) {
  constexpr std::string_view kMarks = "-.!%*_+`'~";
  for (const char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && kMarks.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return !text.empty();
}

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The full name of a header name, so that "f" and "From" compare equal.
std::string_view fullName(std::string_view name) {
  if (name.size() == 1) {
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    for (const auto& form : kCompactForms) {
      if (form.letter == letter) {
        return form.fullName;
      }
    }
  }
  return name;
}

bool sameHeaderName(std::string_view lineName, std::string_view wanted) {
  return equalNoCase(fullName(lineName), fullName(wanted));
}

std::string_view trimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

// A stray CR or other control character (a tab aside) in a value.
bool hasControlCharacter(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
  });
}

// The value of a "Name: value" line when its name is `wanted`.
bool valueOfLine(std::string_view line, std::string_view wanted, std::string_view& value) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) {
    return false;
  }
  const std::string_view lineName = line.substr(0, colon);
  // RFC 3261 allows blanks between the name and the colon, none before the name.
  const auto nameEnd = lineName.find_last_not_of(kBlanks);
  if (nameEnd == std::string_view::npos || kBlanks.find(lineName[0]) != std::string_view::npos) {
    return false;
  }
  if (!sameHeaderName(lineName.substr(0, nameEnd + 1), wanted)) {
    return false;
  }
  value = trimBlanks(line.substr(colon + 1));
  return true;
}

}  // namespace

bool findHeaderValue(const std::string& message, const std::string& name, std::string& value) {
  const std::string_view wanted = name;
  if (!isToken(wanted)) {
    return false;
  }
  const std::string_view text = message;
  // The first line is the request or status line; the header section ends at
  // the first empty line. A bare LF ends a line as CR LF does, so that no
  // value runs on into the next header.
  auto lineStart = text.find(kLineFeed);
  while (lineStart != std::string_view::npos) {
    ++lineStart;
    const auto lineEnd = text.find(kLineFeed, lineStart);
    if (lineEnd == std::string_view::npos) {
      return false;
    }
    const std::string_view line =
        withoutCarriageReturn(text.substr(lineStart, lineEnd - lineStart));
    if (line.empty()) {
      return false;
    }
    std::string_view found;
    if (valueOfLine(line, wanted, found)) {
      if (found.empty() || hasControlCharacter(found)) {
        return false;
      }
      value.assign(found);
      return true;
    }
    lineStart = lineEnd;
  }
  return false;
}

}  // namespace Velto
