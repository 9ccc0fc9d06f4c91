/*
 * Keeps media constraints as pairs of text in two separate maps, one mandatory and one optional.
 * Each public method takes the same mutex for its whole run, so adding and reading may happen on
 * different threads. Both getters share one lookup, and the two maps never fall back on each
 * other.
 */
#include "media_constraints_impl.h"

#include "base/ref_counted_object.h"

namespace libwebrtc {

const char* const RTCMediaConstraints::kOfferToReceiveAudio = "OfferToReceiveAudio";
const char* const RTCMediaConstraints::kOfferToReceiveVideo = "OfferToReceiveVideo";
const char* const RTCMediaConstraints::kIceRestart = "IceRestart";

scoped_refptr<RTCMediaConstraints> RTCMediaConstraints::Create() {
  return makeRefCounted<MediaConstraintsImpl>();
}

void MediaConstraintsImpl::AddMandatoryConstraint(const string& key, const string& value) {
  MutexLock lock(mutex_);
  // Adding a key again replaces its earlier value.
  mandatory_[key.std_string()] = value.std_string();
}

void MediaConstraintsImpl::AddOptionalConstraint(const string& key, const string& value) {
  MutexLock lock(mutex_);
  optional_[key.std_string()] = value.std_string();
}

bool MediaConstraintsImpl::GetMandatoryConstraint(const string& key, string& value) const {
  MutexLock lock(mutex_);
  return find(mandatory_, key, value);
}

bool MediaConstraintsImpl::GetOptionalConstraint(const string& key, string& value) const {
  MutexLock lock(mutex_);
  return find(optional_, key, value);
}

// Runs under the caller's lock. On a missing key it returns false and leaves `value` as it was, so
// a caller may preset a default.
bool MediaConstraintsImpl::find(const Constraints& constraints, const string& key,
                                string& value) const {
  auto found = constraints.find(key.std_string());
  if (found == constraints.end()) {
    return false;
  }
  value = found->second;
  return true;
}

}  // namespace libwebrtc
