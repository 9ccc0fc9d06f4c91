#pragma once

#include "rutil/Data.hxx"
#include "stack/HeaderFieldValue.hxx"

namespace resip {

// Writes a message's header lines into out. Unchanged received lines that lie
// one after another in the received buffer are copied as one piece, so that
// encoding a message after a small change (a proxy's Max-Forwards) costs a few
// copies instead of one per line. Call finish() before using out.
class HeaderLineWriter {
 public:
  explicit HeaderLineWriter(Data& out) : mOut(out) {}
  HeaderLineWriter(const HeaderLineWriter&) = delete;
  HeaderLineWriter& operator=(const HeaderLineWriter&) = delete;

  // A received line with its CRLF; a line that ended in a bare LF has no line
  // end in its text and gets a CRLF here.
  void receivedLine(const HeaderFieldValue& line) {
    const char* start = line.getBuffer();
    const char* end = start + line.getLength();
    if (!endsWithCrlf(start, end)) {
      Data& out = text();
      out.append(start, line.getLength());
      out.append("\r\n", 2);
      return;
    }
    if (start != mRunEnd) {
      finish();
      mRunStart = start;
    }
    mRunEnd = end;
  }
  // For text built here rather than received: the pending run goes first.
  Data& text() {
    finish();
    return mOut;
  }
  // Writes the pending run of received lines.
  void finish() {
    if (mRunStart != nullptr) {
      mOut.append(mRunStart, static_cast<Data::size_type>(mRunEnd - mRunStart));
      mRunStart = nullptr;
      mRunEnd = nullptr;
    }
  }

 private:
  static bool endsWithCrlf(const char* start, const char* end) {
    return end - start >= 2 && end[-2] == '\r' && end[-1] == '\n';
  }

  Data& mOut;
  const char* mRunStart = nullptr;
  const char* mRunEnd = nullptr;
};

}  // namespace resip
