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

void ParserContainerBase::encode(const Data& name, Data& out) const {
  for (size_t i = 0; i < size(); ++i) {
    HeaderFieldValue line;
    if (receivedLine(i, line)) {
      out.append(line.getBuffer(), line.getLength());
      out.append("\r\n", 2);
      continue;
    }
    Data::size_type lineStart = out.size();
    out.append(name.data(), name.size());
    out.append(": ", 2);
    Data::size_type valueStart = out.size();
    // Raw values came off the wire line by line or were checked when set.
    bool changed = encodeValue(i, out);
    if (changed && !isSafeValue(out.data() + valueStart, out.data() + out.size())) {
      WarningLog(<< "Discarding header '" << name << "' with a line break or NUL in its value");
      out.truncate(lineStart);
      continue;
    }
    out.append("\r\n", 2);
  }
}

}  // namespace resip
