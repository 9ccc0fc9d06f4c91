/*
 * Holds a statistics report as an ordered list of named, typed values and renders it as JSON. The
 * public add() overloads choose the type tag, store through addMember and return the report so
 * that calls can be chained. Members() and ToJson() then read the same list. No lock protects it,
 * so building must be finished before another thread reads the report.
 */
#include "stats/media_stats_impl.h"

#include <cmath>
#include <utility>

#include "base/ref_counted_object.h"

namespace libwebrtc {

namespace {

// Texts from a peer's SDP (codec names, format parameters) may hold bytes
// that are not UTF-8; they are written with the replacement character
// rather than failing the report.
std::string jsonText(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

StatsMemberImpl::StatsMemberImpl(std::string name, Type type, nlohmann::ordered_json value)
    : name_(name), type_(type), value_(std::move(value)) {}

string StatsMemberImpl::ValueToString() const {
  // Dumping a string would add quotes and escapes, so its bytes are returned unchanged here;
  // ValueToJson gives the quoted form.
  return value_.is_string() ? value_.get_ref<const std::string&>() : jsonText(value_);
}

string StatsMemberImpl::ValueToJson() const {
  return jsonText(value_);
}

MediaStatsImpl::MediaStatsImpl(std::string id, std::string type, int64_t timestamp_us)
    : id_(id), type_(type), timestamp_us_(timestamp_us) {}

MediaStatsImpl& MediaStatsImpl::addMember(const std::string& name, RTCStatsMember::Type type,
                                          nlohmann::ordered_json value) {
  // Appends without looking for an existing member of the same name.
  members_.push_back(makeRefCounted<StatsMemberImpl>(name, type, std::move(value)));
  return *this;
}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, const std::string& value) {
  return addMember(name, RTCStatsMember::kString, value);
}

// Without this overload a string literal would go to the bool one, since pointer to bool is a
// built-in conversion and is preferred over constructing a std::string.
MediaStatsImpl& MediaStatsImpl::add(const std::string& name, const char* value) {
  return add(name, std::string(value));
}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, bool value) {
  return addMember(name, RTCStatsMember::kBool, value);
}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, uint32_t value) {
  return addMember(name, RTCStatsMember::kUint32, value);
}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, int32_t value) {
  return addMember(name, RTCStatsMember::kInt32, value);
}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, uint64_t value) {
  return addMember(name, RTCStatsMember::kUint64, value);
}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, int64_t value) {
  return addMember(name, RTCStatsMember::kInt64, value);
}

MediaStatsImpl& MediaStatsImpl::add(const std::string& name, double value) {
  if (!std::isfinite(value)) {
    return *this;
  }
  return addMember(name, RTCStatsMember::kDouble, value);
}

vector<scoped_refptr<RTCStatsMember>> MediaStatsImpl::Members() const {
  // Converts the references to the interface type; the returned vector shares the member objects
  // with the report.
  return std::vector<scoped_refptr<RTCStatsMember>>(members_.begin(), members_.end());
}

string MediaStatsImpl::ToJson() const {
  // Microseconds are divided as a double to keep the fraction: 1500 becomes 1.5 milliseconds.
  nlohmann::ordered_json json = {{"type", type_.std_string()},
                                 {"id", id_.std_string()},
                                 {"timestamp", static_cast<double>(timestamp_us_) / 1000.0}};
  for (const auto& member : members_) {
    // Assignment by key means a repeated name keeps its first position but takes the last value,
    // and a member called "type", "id" or "timestamp" would replace the field set above.
    json[member->GetName().std_string()] = member->value();
  }
  return jsonText(json);
}

}  // namespace libwebrtc
