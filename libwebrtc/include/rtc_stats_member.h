#ifndef LIBWEBRTC_RTC_STATS_MEMBER_H_
#define LIBWEBRTC_RTC_STATS_MEMBER_H_

#include "rtc_ref_count.h"
#include "rtc_types.h"

namespace libwebrtc {

// One named value of a statistics report.
class RTCStatsMember : public RefCountInterface {
 public:
  enum Type : int {
    kBool = 0,
    kInt32 = 1,
    kUint32 = 2,
    kInt64 = 3,
    kUint64 = 4,
    kDouble = 5,
    kString = 6,
    kSequenceString = 7,
  };

  virtual string GetName() const = 0;
  virtual Type GetType() const = 0;
  // False when the report has no value for the member.
  virtual bool IsDefined() const = 0;
  virtual bool IsString() const = 0;
  // The value as text: a string as it is (unquoted), a number in decimal,
  // a bool as "true" or "false", a sequence as a JSON array. Empty when
  // the member is not defined.
  virtual string ValueToString() const = 0;
  // The value as JSON (strings quoted and escaped).
  virtual string ValueToJson() const = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_STATS_MEMBER_H_
