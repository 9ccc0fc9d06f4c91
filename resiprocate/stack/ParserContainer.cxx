#include "stack/ParserContainer.hxx"

namespace resip {

namespace {

// Received values may hold line folds (CRLF followed by a blank); any other
// CR, LF or NUL could end the header line.
bool isSafeValue(const char* p, const char* end) {
  for (; p < end; ++p) {
    char c = *p;
    if (c != '\r' && c != '\n' && c != '\0') {
      continue;
    }
    bool fold = c == '\r' && end - p > 2 && p[1] == '\n' && (p[2] == ' ' || p[2] == '\t');
    if (!fold) {
      return false;
    }
    p += 2;
  }
  return true;
}

}  // namespace

void ParserContainerBase::endLine(const Data& name, Data& out, Data::size_type lineStart,
                                  Data::size_type valueStart, bool changed) {
  if (changed && !isSafeValue(out.data() + valueStart, out.data() + out.size())) {
    WarningLog(<< "Discarding header '" << name << "' with a line break or NUL in its value");
    out.truncate(lineStart);
    return;
  }
  out.append("\r\n", 2);
}

}  // namespace resip
