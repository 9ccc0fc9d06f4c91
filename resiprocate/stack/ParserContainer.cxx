#include "stack/ParserContainer.hxx"

namespace resip {

void ParserContainerBase::encode(const Data& name, Data& out) const {
  for (size_t i = 0; i < size(); ++i) {
    Data::size_type lineStart = out.size();
    out += name;
    out += ": ";
    Data::size_type valueStart = out.size();
    encodeValue(i, out);
    Data value(Data::Share, out.data() + valueStart, out.size() - valueStart);
    // Received values may hold line folds (CRLF followed by a blank); a value
    // that could end the line otherwise is refused.
    for (Data::size_type p = 0; p < value.size(); ++p) {
      char c = value[p];
      bool fold = c == '\r' && p + 2 < value.size() && value[p + 1] == '\n' &&
                  (value[p + 2] == ' ' || value[p + 2] == '\t');
      if (fold) {
        p += 2;
      } else if (c == '\r' || c == '\n' || c == '\0') {
        WarningLog(<< "Discarding header '" << name << "' with a line break or NUL in its value");
        out.truncate(lineStart);
        break;
      }
    }
    if (out.size() > lineStart) {
      out += "\r\n";
    }
  }
}

}  // namespace resip
