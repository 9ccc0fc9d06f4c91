/*
 * Connects one sender and receiver pair to a channel of the media engine. Settings and statistics
 * requests go down to the engine, which calls back here for the tracks' current state and hands
 * over the audio sent and received. Packet and DTMF events are moved to the signaling thread
 * before the receiver hears of them.
 */
#include "audio_transceiver_media.h"

#include <utility>

#include "audio_track_impl.h"

namespace libwebrtc {

namespace {

// The receiver's track is the remote AudioTrackImpl the connection made.
scoped_refptr<AudioTrackImpl> remoteTrackOf(const scoped_refptr<RtpReceiverImpl>& receiver) {
  // Null when the track is of another type, which is why users of remote_track_ test it first.
  return scoped_refptr<AudioTrackImpl>(dynamic_cast<AudioTrackImpl*>(receiver->track().get()));
}

}  // namespace

AudioTransceiverMedia::AudioTransceiverMedia(std::shared_ptr<MediaEngine> engine,
                                             std::shared_ptr<TaskQueue> signaling_thread,
                                             uint32_t call_id, uint32_t ssrc,
                                             const std::string& cname,
                                             scoped_refptr<RtpSenderImpl> sender,
                                             scoped_refptr<RtpReceiverImpl> receiver)
    : engine_(std::move(engine)),
      signaling_thread_(std::move(signaling_thread)),
      sender_(std::move(sender)),
      receiver_(std::move(receiver)),
      remote_track_(remoteTrackOf(receiver_)),
      channel_(ssrc, cname, this, sender_->dtmfSenderImpl()) {
  // Registered last, when the members are complete, because the engine may call back from then on.
  // The initializers above read sender_ and receiver_, as the parameters have been moved from.
  engine_->addChannel(call_id, &channel_, this);
}

AudioTransceiverMedia::~AudioTransceiverMedia() {
  // The engine holds plain pointers to channel_ and this object, so they are withdrawn before the
  // members go.
  engine_->removeChannel(&channel_);
}

void AudioTransceiverMedia::configure(const AudioChannelParameters& parameters,
                                      RtpPacketSink* sink) {
  // Digits need both a sending direction and a payload type of 0 or above.
  sender_->dtmfSenderImpl()->setCanSend(parameters.sending &&
                                        parameters.send_telephone_event_payload_type >= 0);
  engine_->configureChannel(&channel_, parameters, sink, [] {});
}

void AudioTransceiverMedia::collectStats(std::function<void(const AudioChannelStats&)> done) {
  engine_->collectStats(&channel_, std::move(done));
}

bool AudioTransceiverMedia::sendEnabled() {
  const auto track = sender_->track();
  return track && track->enabled();
}

double AudioTransceiverMedia::receiveVolume() {
  // Without a remote track the volume is 1.0, the same as a new track's.
  return remote_track_ ? remote_track_->volume() : 1.0;
}

bool AudioTransceiverMedia::processesMicrophone() {
  const auto track = sender_->track();
  const auto* local = dynamic_cast<AudioTrackImpl*>(track.get());
  return local != nullptr && local->processesMicrophone();
}

void AudioTransceiverMedia::onSentAudio(const int16_t* samples, size_t count, int sample_rate) {
  // The sender is asked for its track on each frame, so a change of track takes effect with the
  // next one.
  const auto track = sender_->track();
  if (auto* local = dynamic_cast<AudioTrackImpl*>(track.get())) {
    local->onAudio(samples, count, sample_rate);
  }
}

void AudioTransceiverMedia::onReceivedAudio(const int16_t* samples, size_t count, int sample_rate) {
  if (remote_track_) {
    remote_track_->onAudio(samples, count, sample_rate);
  }
}

void AudioTransceiverMedia::onFirstPacketReceived() {
  // The task holds its own reference to the receiver and not to this object, which may be gone
  // when it runs.
  signaling_thread_->post([receiver = receiver_] { receiver->notifyFirstPacketReceived(); });
}

void AudioTransceiverMedia::onDtmfReceived(int code) {
  signaling_thread_->post([receiver = receiver_, code] { receiver->notifyDtmfReceived(code); });
}

}  // namespace libwebrtc
