#ifndef LIBWEBRTC_SRC_STATS_MEDIA_STATS_IMPL_H_
#define LIBWEBRTC_SRC_STATS_MEDIA_STATS_IMPL_H_

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "rtc_media_stats.h"
#include "rtc_stats_member.h"

namespace libwebrtc {

// One named value of a report. Immutable once made.
class StatsMemberImpl : public RTCStatsMember {
 public:
  StatsMemberImpl(std::string name, Type type, nlohmann::ordered_json value);

  string GetName() const override { return name_; }
  Type GetType() const override { return type_; }
  bool IsDefined() const override { return true; }
  bool IsString() const override { return type_ == kString; }
  // A string as it is, any other value as its JSON text.
  string ValueToString() const override;
  string ValueToJson() const override;

  const nlohmann::ordered_json& value() const { return value_; }

 private:
  const string name_;
  const Type type_;
  const nlohmann::ordered_json value_;
};

// One statistics report, built member by member, then read-only. A value
// that is not a finite number (a ratio over a count still 0) is left out:
// JSON has no NaN or infinity, and the reader takes a missing member for
// one not measured yet.
class MediaStatsImpl : public MediaRTCStats {
 public:
  MediaStatsImpl(std::string id, std::string type, int64_t timestamp_us);

  MediaStatsImpl& add(const std::string& name, const std::string& value);
  MediaStatsImpl& add(const std::string& name, const char* value);
  MediaStatsImpl& add(const std::string& name, bool value);
  MediaStatsImpl& add(const std::string& name, uint32_t value);
  MediaStatsImpl& add(const std::string& name, int32_t value);
  MediaStatsImpl& add(const std::string& name, uint64_t value);
  MediaStatsImpl& add(const std::string& name, int64_t value);
  MediaStatsImpl& add(const std::string& name, double value);

  string id() const override { return id_; }
  string type() const override { return type_; }
  int64_t timestamp_us() const override { return timestamp_us_; }
  vector<scoped_refptr<RTCStatsMember>> Members() const override;
  // {"type":..., "id":..., "timestamp": milliseconds, then the members in
  // the order they were added}.
  string ToJson() const override;

 private:
  MediaStatsImpl& addMember(const std::string& name, RTCStatsMember::Type type,
                            nlohmann::ordered_json value);

  const string id_;
  const string type_;
  const int64_t timestamp_us_;
  std::vector<scoped_refptr<StatsMemberImpl>> members_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_STATS_MEDIA_STATS_IMPL_H_
