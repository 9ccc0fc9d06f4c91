/*
 * Answers queries about a receiver from values fixed at construction and forwards its events to an
 * observer. SetObserver fills the slot, and the notify methods reach the observer through that
 * slot and not through a pointer of their own.
 */
#include "rtp_receiver_impl.h"

#include <utility>

namespace libwebrtc {

RtpReceiverImpl::RtpReceiverImpl(const string& id, RTCMediaType media_type,
                                 scoped_refptr<RTCMediaTrack> track)
    : id_(id), media_type_(media_type), track_(std::move(track)) {}

string RtpReceiverImpl::id() const {
  return id_;
}

RTCMediaType RtpReceiverImpl::media_type() const {
  return media_type_;
}

scoped_refptr<RTCMediaTrack> RtpReceiverImpl::track() const {
  return track_;
}

void RtpReceiverImpl::SetObserver(RTCRtpReceiverObserver* observer) {
  observer_.set(observer);
}

void RtpReceiverImpl::notifyFirstPacketReceived() {
  observer_.notify([](RTCRtpReceiverObserver& observer) { observer.OnFirstPacketReceived(); });
}

void RtpReceiverImpl::notifyDtmfReceived(int code) {
  // The code is captured by value, so the callback holds its own copy.
  observer_.notify([code](RTCRtpReceiverObserver& observer) { observer.OnDtmfReceived(code); });
}

}  // namespace libwebrtc
