/*
 * Implements a sender whose id, media type and DTMF sender are fixed, while its track and key
 * frame requester can change under mutex_. A track passes the kind check before set_track stores
 * it. Key frame requests go to whatever function setKeyFrameRequester last installed.
 */
#include "rtp_sender_impl.h"

#include <utility>

#include "base/ref_counted_object.h"
#include "dtmf_sender_impl.h"

namespace libwebrtc {

namespace {

// A null track fits either media type, which lets set_track(nullptr) detach the current one.
bool trackFits(const scoped_refptr<RTCMediaTrack>& track, RTCMediaType media_type) {
  if (!track) {
    return true;
  }
  const std::string kind = track->kind().std_string();
  return (kind == "audio" && media_type == RTCMediaType::kAudio) ||
         (kind == "video" && media_type == RTCMediaType::kVideo);
}

}  // namespace

// The track is stored here without the trackFits check, so the caller must pass one of the
// matching kind or null.
RtpSenderImpl::RtpSenderImpl(const string& id, RTCMediaType media_type,
                             scoped_refptr<RTCMediaTrack> track)
    : id_(id),
      media_type_(media_type),
      dtmf_sender_(media_type == RTCMediaType::kAudio ? makeRefCounted<DtmfSenderImpl>() : nullptr),
      track_(std::move(track)) {}

string RtpSenderImpl::id() const {
  return id_;
}

RTCMediaType RtpSenderImpl::media_type() const {
  return media_type_;
}

scoped_refptr<RTCMediaTrack> RtpSenderImpl::track() const {
  MutexLock lock(mutex_);
  return track_;
}

bool RtpSenderImpl::set_track(scoped_refptr<RTCMediaTrack> track) {
  // media_type_ is const, so this check needs no lock, and a refused track leaves the current one
  // in place.
  if (!trackFits(track, media_type_)) {
    return false;
  }
  MutexLock lock(mutex_);
  track_ = std::move(track);
  return true;
}

scoped_refptr<RTCDtmfSender> RtpSenderImpl::dtmf_sender() const {
  return dtmf_sender_;
}

void RtpSenderImpl::RequestKeyFrame() {
  // Called under the lock: the requester is cleared under it before its
  // channel goes, and only posts to that channel.
  MutexLock lock(mutex_);
  // Calling an empty std::function would throw.
  if (key_frame_requester_) {
    key_frame_requester_();
  }
}

void RtpSenderImpl::setKeyFrameRequester(std::function<void()> requester) {
  // Waits for a RequestKeyFrame in progress, so the old requester is no longer running once this
  // returns.
  MutexLock lock(mutex_);
  key_frame_requester_ = std::move(requester);
}

}  // namespace libwebrtc
