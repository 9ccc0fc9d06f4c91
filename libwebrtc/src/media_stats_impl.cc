/*
 * Builds statistics reports and writes them as JSON. Each `add` overload turns its value into text
 * at once and stores it with a type tag, so reading a member later does no number formatting.
 * `ToJson` then joins the type, id and timestamp with the members in the order they were added,
 * relying on `ValueToJson` for quoting.
 */
#include "media_stats_impl.h"

#include <cstdio>
#include <utility>

#include "ref_counted_object.h"

namespace libwebrtc {

namespace {

// Wraps text in quotes and escapes what JSON forbids inside them: a quote, a backslash and control
// characters below 0x20. Bytes from 0x80 up pass unchanged, so UTF-8 text stays intact.
std::string quoted(const std::string& text) {
  std::string json = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      // The cast matters where char is signed: without it, bytes of 0x80 and up would be negative
      // and count as control characters.
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

// Shortest text that reads back as the same double, as JSON numbers are.
std::string numberText(double value) {
  char text[32];
  // Seventeen significant digits identify any finite double, so this text is the fallback when
  // nothing shorter reads back equal.
  std::snprintf(text, sizeof(text), "%.17g", value);
  for (int precision = 1; precision < 17; ++precision) {
    char shorter[32];
    // For 0.25, one digit gives 0.2, which differs, and two digits give 0.25, which is returned.
    // 1000 comes out as 1e+03, also a valid JSON number.
    std::snprintf(shorter, sizeof(shorter), "%.*g", precision, value);
    if (std::stod(shorter) == value) {
      return shorter;
    }
  }
  return text;
}

}  // namespace

StatsMemberImpl::StatsMemberImpl(std::string name, Type type, std::string text)
    : name_(name), type_(type), text_(text) {}

// Only strings need quoting; the text of numbers and booleans is already valid JSON.
string StatsMemberImpl::ValueToJson() const {
  return type_ == kString ? string(quoted(text_.std_string())) : text_;
}

MediaStatsImpl::MediaStatsImpl(std::string id, std::string type, int64_t timestamp_us)
    : id_(id), type_(type), timestamp_us_(timestamp_us) {}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, const std::string& value) {
  members_.push_back(makeRefCounted<StatsMemberImpl>(name, RTCStatsMember::kString, value));
  return *this;
}

// Without this overload a string literal would choose the bool one, because pointer to bool is a
// built-in conversion and beats the one to std::string.
MediaStatsImpl& MediaStatsImpl::add(const std::string& name, const char* value) {
  return add(name, std::string(value));
}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, bool value) {
  members_.push_back(
      makeRefCounted<StatsMemberImpl>(name, RTCStatsMember::kBool, value ? "true" : "false"));
  return *this;
}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, uint32_t value) {
  members_.push_back(
      makeRefCounted<StatsMemberImpl>(name, RTCStatsMember::kUint32, std::to_string(value)));
  return *this;
}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, int32_t value) {
  members_.push_back(
      makeRefCounted<StatsMemberImpl>(name, RTCStatsMember::kInt32, std::to_string(value)));
  return *this;
}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, uint64_t value) {
  members_.push_back(
      makeRefCounted<StatsMemberImpl>(name, RTCStatsMember::kUint64, std::to_string(value)));
  return *this;
}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, int64_t value) {
  members_.push_back(
      makeRefCounted<StatsMemberImpl>(name, RTCStatsMember::kInt64, std::to_string(value)));
  return *this;
}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, double value) {
  members_.push_back(
      makeRefCounted<StatsMemberImpl>(name, RTCStatsMember::kDouble, numberText(value)));
  return *this;
}

// The timestamp is written in milliseconds with its fraction kept: 1234567 microseconds become
// 1234.567. Names are not checked for duplicates, so a name added twice appears twice.
string MediaStatsImpl::ToJson() const {
  std::string json = "{\"type\":" + quoted(type_.std_string()) +
                     ",\"id\":" + quoted(id_.std_string()) +
                     ",\"timestamp\":" + numberText(static_cast<double>(timestamp_us_) / 1000.0);
  for (const auto& member : members_) {
    json += "," + quoted(member->GetName().std_string()) + ":" + member->ValueToJson().std_string();
  }
  return json + "}";
}

}  // namespace libwebrtc
