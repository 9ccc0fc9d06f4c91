/*
 * Keeps the state of one transceiver: a fixed sender and receiver, plus a mid, directions and
 * codec preferences that change under mutex_. The wanted direction comes from
 * SetDirectionWithError and the negotiated one from setCurrentDirection. StopStandard moves both
 * to kStopped, after which neither setter changes them. Methods that can refuse return the reason
 * as text, and an empty string means success.
 */
#include "rtp_transceiver_impl.h"

#include <utility>

namespace libwebrtc {

RtpTransceiverImpl::RtpTransceiverImpl(RTCMediaType media_type, scoped_refptr<RTCRtpSender> sender,
                                       scoped_refptr<RTCRtpReceiver> receiver,
                                       RTCRtpTransceiverDirection direction)
    : media_type_(media_type),
      sender_(std::move(sender)),
      receiver_(std::move(receiver)),
      direction_(direction) {}

RTCMediaType RtpTransceiverImpl::media_type() const {
  return media_type_;
}

string RtpTransceiverImpl::mid() const {
  MutexLock lock(mutex_);
  return mid_;
}

RTCRtpTransceiverDirection RtpTransceiverImpl::direction() const {
  MutexLock lock(mutex_);
  return direction_;
}

string RtpTransceiverImpl::SetDirectionWithError(RTCRtpTransceiverDirection direction) {
  MutexLock lock(mutex_);
  // Tested first, so a stopped transceiver gives this answer whichever direction is asked for.
  if (direction_ == RTCRtpTransceiverDirection::kStopped) {
    return "The transceiver is stopped";
  }
  // Accepting kStopped here would change direction_ alone and leave current_direction_ behind.
  if (direction == RTCRtpTransceiverDirection::kStopped) {
    return "A transceiver is stopped with StopStandard, not by its direction";
  }
  direction_ = direction;
  return string();
}

RTCRtpTransceiverDirection RtpTransceiverImpl::current_direction() const {
  MutexLock lock(mutex_);
  return current_direction_;
}

scoped_refptr<RTCRtpSender> RtpTransceiverImpl::sender() const {
  return sender_;
}

scoped_refptr<RTCRtpReceiver> RtpTransceiverImpl::receiver() const {
  return receiver_;
}

string RtpTransceiverImpl::SetCodecPreferences(const vector<string>& codec_names) {
  // The whole list is checked before anything is stored, so one empty name leaves the previous
  // preferences intact. An empty list passes and replaces them.
  for (const string& name : codec_names) {
    if (name.empty()) {
      return "Empty codec name in the preferences";
    }
  }
  MutexLock lock(mutex_);
  codec_preferences_ = codec_names;
  return string();
}

vector<string> RtpTransceiverImpl::codec_preferences() const {
  MutexLock lock(mutex_);
  return codec_preferences_;
}

void RtpTransceiverImpl::setMid(const string& mid) {
  MutexLock lock(mutex_);
  mid_ = mid;
}

void RtpTransceiverImpl::setCurrentDirection(RTCRtpTransceiverDirection direction) {
  MutexLock lock(mutex_);
  // A negotiation result that arrives after StopStandard must not bring the transceiver back.
  if (current_direction_ != RTCRtpTransceiverDirection::kStopped) {
    current_direction_ = direction;
  }
}

void RtpTransceiverImpl::StopStandard() {
  // One lock covers both writes, so no setter can slip in between them.
  MutexLock lock(mutex_);
  direction_ = RTCRtpTransceiverDirection::kStopped;
  current_direction_ = RTCRtpTransceiverDirection::kStopped;
}

}  // namespace libwebrtc
