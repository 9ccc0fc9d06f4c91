#pragma once

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "stack/Contents.hxx"
#include "stack/SdpContents.hxx"

namespace sdptest {

// SDP lines, each ended by CRLF.
inline std::string lines(std::initializer_list<const char*> items) {
  std::string text;
  for (const char* item : items) {
    text += item;
    text += "\r\n";
  }
  return text;
}

// What a value prints.
template <typename T>
std::string dump(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// A received body, as a message's body factory builds it.
inline std::unique_ptr<resip::SdpContents> received(const std::string& text) {
  std::unique_ptr<resip::Contents> body =
      resip::Contents::createContents(resip::SdpContents::getStaticType(), resip::Data(text));
  return std::unique_ptr<resip::SdpContents>(dynamic_cast<resip::SdpContents*>(body.release()));
}

}  // namespace sdptest
