/*
 * Declares the constraint store behind the public interface: two maps of standard strings guarded
 * by one mutex, with the interface's own string type converted at the boundary.
 */
#ifndef LIBWEBRTC_SRC_MEDIA_CONSTRAINTS_IMPL_H_
#define LIBWEBRTC_SRC_MEDIA_CONSTRAINTS_IMPL_H_

#include <map>
#include <string>

#include "base/mutex.h"
#include "rtc_media_constraints.h"

namespace libwebrtc {

class MediaConstraintsImpl : public RTCMediaConstraints {
 public:
  void AddMandatoryConstraint(const string& key, const string& value) override;
  void AddOptionalConstraint(const string& key, const string& value) override;
  bool GetMandatoryConstraint(const string& key, string& value) const override;
  bool GetOptionalConstraint(const string& key, string& value) const override;

 private:
  using Constraints = std::map<std::string, std::string>;
  // Takes the map as a parameter so both getters share it. It must not lock, since they already
  // hold the mutex.
  bool find(const Constraints& constraints, const string& key, string& value) const
      WEBRTC_REQUIRES(mutex_);

  // Mutable because the const getters lock it too.
  mutable Mutex mutex_;
  Constraints mandatory_ WEBRTC_GUARDED_BY(mutex_);
  Constraints optional_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_MEDIA_CONSTRAINTS_IMPL_H_
