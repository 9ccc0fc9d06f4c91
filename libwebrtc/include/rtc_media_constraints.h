#ifndef LIBWEBRTC_RTC_MEDIA_CONSTRAINTS_H_
#define LIBWEBRTC_RTC_MEDIA_CONSTRAINTS_H_

#include "rtc_export.h"
#include "rtc_ref_count.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"

namespace libwebrtc {

// Key/value options of a peer connection or of one offer or answer.
class RTCMediaConstraints : public RefCountInterface {
 public:
  // Keys the offer and answer operations read; values "true" or "false".
  LIBWEBRTC_API static const char* const kOfferToReceiveAudio;  // "OfferToReceiveAudio"
  LIBWEBRTC_API static const char* const kOfferToReceiveVideo;  // "OfferToReceiveVideo"
  LIBWEBRTC_API static const char* const kIceRestart;           // "IceRestart"

  LIBWEBRTC_API static scoped_refptr<RTCMediaConstraints> Create();

  // Adding a key again replaces its value.
  virtual void AddMandatoryConstraint(const string& key, const string& value) = 0;
  virtual void AddOptionalConstraint(const string& key, const string& value) = 0;
  // True and the value when the key was added; false and value untouched otherwise.
  virtual bool GetMandatoryConstraint(const string& key, string& value) const = 0;
  virtual bool GetOptionalConstraint(const string& key, string& value) const = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_MEDIA_CONSTRAINTS_H_
