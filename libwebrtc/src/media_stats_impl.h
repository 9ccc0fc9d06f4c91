/*
 * Declares a statistics report and its members, both holding their values ready for reading. A
 * report is filled through the chained `add` calls and then handed out through the read-only
 * interface. Members keep text plus a type tag rather than the original value, so one class serves
 * every type.
 */
#ifndef LIBWEBRTC_SRC_MEDIA_STATS_IMPL_H_
#define LIBWEBRTC_SRC_MEDIA_STATS_IMPL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "rtc_media_stats.h"
#include "rtc_stats_member.h"

namespace libwebrtc {

// One named value of a report. Immutable once made.
class StatsMemberImpl : public RTCStatsMember {
 public:
  // `text` must already be in its final form for `type`: it is stored without any check, and for
  // types other than strings it goes into the JSON as it stands.
  StatsMemberImpl(std::string name, Type type, std::string text);

  string GetName() const override { return name_; }
  Type GetType() const override { return type_; }
  // A member is made only together with a value, so there is no undefined state.
  bool IsDefined() const override { return true; }
  bool IsString() const override { return type_ == kString; }
  string ValueToString() const override { return text_; }
  string ValueToJson() const override;

 private:
  const string name_;
  const Type type_;
  const string text_;
};

// One statistics report, built member by member, then read-only.
class MediaStatsImpl : public MediaRTCStats {
 public:
  MediaStatsImpl(std::string id, std::string type, int64_t timestamp_us);

  // The overload chosen fixes the type tag readers see, so the static type of the argument
  // matters: a uint32_t and an int64_t of the same value are reported differently.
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
  // The returned references point at the same member objects the report holds, not at duplicates
  // of them.
  vector<scoped_refptr<RTCStatsMember>> Members() const override { return members_; }
  string ToJson() const override;

 private:
  const string id_;
  const string type_;
  const int64_t timestamp_us_;
  // Not guarded by a lock, so the adding must be over before another thread reads the report.
  std::vector<scoped_refptr<RTCStatsMember>> members_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_MEDIA_STATS_IMPL_H_
