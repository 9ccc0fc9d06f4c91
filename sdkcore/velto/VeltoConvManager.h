#ifndef VELTO_VELTOCONVMANAGER_H
#define VELTO_VELTOCONVMANAGER_H

// The module's conversation manager: call control with the module's media
// back end, whose event hooks become events of the module's callback thread,
// and the requests of the module's call operations.
//
// Threads: constructed, started (initMedia) and destroyed on the host thread
// that initialises or uninitialises the module, while no SIP processing
// thread runs. The hooks run on the SIP processing thread, except
// onFirstRtpPacketReceived and onDtmfEvent for DTMF in RTP (a media library
// thread) and onPlayingInternalTone (the thread asking for the tone: a host
// thread or the callback thread); every hook only reads what construction
// fixed and posts (an event, or a command to call control). The CallControl
// requests run where the module calls them (host threads and the callback
// thread, under the module mutex). The audio devices are listed and asked
// about on host threads and selected on the SIP processing thread, their
// state under deviceMutex.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "recon/ConversationManager.hxx"
#include "velto/CallControl.h"
#include "velto/ErrorCode.h"
#include "velto/vlto_rtc/location.h"
#include "velto/vlto_rtc/mutex.h"
#include "velto/vlto_rtc/thread_annotations.h"

namespace recon {
class LibWebRTCMediaStackAdapter;
}

namespace resip {
class Contents;
class Data;
class NameAddr;
class SipMessage;
class Uri;
}  // namespace resip

namespace Velto {

class EventPoster;
struct IniData;

class VeltoConvMgr : public recon::ConversationManager, public CallControl {
 public:
  // `module` (not owned) takes the events and outlives the manager. With
  // useExternalRinger the host plays the ring tone of incoming calls itself:
  // it hears ringer events instead. Makes the media back end without
  // touching the media library.
  VeltoConvMgr(EventPoster& module, bool useExternalRinger);
  // Shuts the media back end down (the media library ends with it) when
  // initMedia started it, and releases it.
  ~VeltoConvMgr() override;

  VeltoConvMgr(const VeltoConvMgr&) = delete;
  VeltoConvMgr& operator=(const VeltoConvMgr&) = delete;

  // Starts the media library with the settings' platform handles, the SIP
  // stack's log level, the stereo-recording, AES-128/SHA-32 and VU-meter
  // switches and the cleaned application name. Once, right after
  // construction. Throws std::runtime_error when the media library does not
  // start.
  void initMedia(const IniData& settings);

  // The whole message as encoded for the wire: start line, headers, the
  // empty line and the body.
  static std::string sipMessageText(const resip::SipMessage& msg);
  // "\"name\" <scheme:user@host:port>", or the bare URI without a display
  // name. A name with "%" is URL-decoded; the user's "@" only with a user,
  // the port only when not 0, an IPv6 host bracketed. URI parameters and
  // headers are left out.
  static std::string formatPartyText(const resip::Data& displayName, const resip::Uri& uri);
  // Party texts of the message's From and To; a header that is missing or
  // cannot be parsed gives an empty text.
  static void getFromToText(const resip::SipMessage& msg, std::string& from, std::string& to);

  // CallControl
  uint32_t placeCall(const resip::NameAddr& target, bool withVideo, uint32_t accId,
                     CallControl::HeaderList headers, const std::string& displayName) override;
  void startInviteTimeout(uint32_t callId, uint32_t seconds) override;
  void alertCall(uint32_t callId, bool earlyMedia) override;
  bool canAcceptIncomingCall(uint32_t callId) override;
  void answerCall(uint32_t callId, bool withVideo) override;
  void rejectCall(uint32_t callId, int statusCode) override;
  void holdCall(uint32_t callId, bool hold) override;
  void muteMicrophone(uint32_t callId, bool mute) override;
  void recordCall(uint32_t callId, const std::string& path) override;
  void stopRecording(uint32_t callId) override;
  void endCall(uint32_t callId) override;
  std::future<std::string> callStats(uint32_t callId) override;
  void renegotiateCall(uint32_t callId) override;
  void switchAudioTo(uint32_t callId) override;
  uint32_t playTone(uint32_t callId, int tone, int durationMs) override;
  uint32_t playFile(uint32_t callId, const std::string& path, bool loop) override;
  void conferenceCalls() override;
  void transferBlind(uint32_t callId, const resip::NameAddr& target) override;
  void transferAttended(uint32_t callId, uint32_t toCallId) override;
  void sendDtmf(uint32_t callId, const std::string& digits, int durationMs, int gapMs,
                bool byInfo) override;
  std::future<std::string> callNonce(uint32_t callId) override;
  uint32_t sendMessage(const resip::NameAddr& target, uint32_t accId, const std::string& body,
                       const std::string& contentType, CallControl::HeaderList headers) override;
  // PlaybackControl
  void playInternalTone(InternalTone tone, uint32_t* playerSlot, bool start,
                        const std::string& ringToneFile) override;
  void stopPlayback(uint32_t playerId) override;
  // VideoControl
  void muteCamera(uint32_t callId, bool mute) override;
  void setCallRenderer(uint32_t callId, recon::IRtcRenderer* renderer, bool isWindow,
                       bool wait) override;
  void upgradeCall(uint32_t callId, bool withVideo) override;
  void answerVideoUpgrade(uint32_t callId, bool withVideo) override;
  std::future<bool> callVideoState(uint32_t callId) override;

  // Cameras (host threads, module mutex held): the count, -1004 for a null
  // pointer; name and id of camera index, each cut to its buffer and
  // zero-terminated, -1004 for a null buffer or one shorter than 2, -1070
  // for an unknown index.
  ErrorCode getVideoDevices(int32_t* count);
  ErrorCode getVideoDevice(uint16_t index, char* name, uint32_t nameLength, char* id,
                           uint32_t idLength);
  // The capture parameters of the next camera capture: -1 keeps a number
  // and the rotation, a null path keeps the image, an empty one drops it.
  // -1070 for a camera index the library does not list (the reserved
  // reopen index excepted).
  ErrorCode setVideoDeviceParams(int deviceIndex, int width, int height, int frameRate,
                                 int bitrateKbps, const char* noCameraImagePath, int rotation);

  // recon::ConversationManager hooks
  bool onPlayingInternalTone(int tone, bool start) override;
  void onInviteTimeout(recon::ParticipantHandle handle) override;
  void onVideoUpgraded(recon::ParticipantHandle handle, bool withVideo, bool flag) override;
  void onVuMeterTimer() override;
  void onIncomingParticipant(recon::ParticipantHandle handle, const resip::SipMessage& msg,
                             bool autoAnswer,
                             recon::ConversationProfile& conversationProfile) override;
  void onFirstRtpPacketReceived(recon::ParticipantHandle handle) override;
  void onUpgradeToVideoRequested(recon::ParticipantHandle handle, bool flag) override;
  void onParticipantTerminated(recon::ParticipantHandle handle, unsigned statusCode,
                               const resip::SipMessage* msg) override;
  void onParticipantDestroyed(recon::ParticipantHandle handle) override;
  void onParticipantProceeding(recon::ParticipantHandle handle,
                               const resip::SipMessage& msg) override;
  void onParticipantAlerting(recon::ParticipantHandle handle,
                             const resip::SipMessage& msg) override;
  void onParticipantConnected(recon::ParticipantHandle handle, const resip::SipMessage& msg,
                              bool withVideo) override;
  void onParticipantConnectedConfirmed(recon::ParticipantHandle handle,
                                       const resip::SipMessage& msg, bool withVideo) override;
  void onDtmfEvent(recon::ParticipantHandle handle, int tone, int durationMs, bool up) override;
  void onCallSwitched(recon::ParticipantHandle handle) override;
  void onHoldStateChanged(recon::ParticipantHandle handle, bool localHold, bool remoteHold,
                          int code) override;
  void onPlayerState(uint32_t playerId, int state) override;
  // The host has no say on a REFER outside any dialog that no call takes:
  // it is declined (603) at once rather than left waiting.
  void onRequestOutgoingParticipant(recon::ParticipantHandle handle, const resip::SipMessage& refer,
                                    recon::ConversationProfile& conversationProfile) override;
  void onReceivedRequestNotify(uint32_t accountId, const resip::SipMessage& notify) override;
  void onPagerMessageSentState(recon::PagerMessageId id, bool success,
                               const std::string& response) override;
  void onPagerMessageReceived(recon::PagerMessageId id, uint32_t accountId,
                              const resip::SipMessage& message) override;
  void onRelatedConversation(const resip::SipMessage& msg, recon::ParticipantHandle relatedHandle,
                             recon::ParticipantHandle handle) override;
  void onParticipantRedirectSuccess(recon::ParticipantHandle handle) override;
  void onParticipantRedirectFailure(recon::ParticipantHandle handle, unsigned statusCode) override;
  // A MESSAGE inside a call is only logged; the peer had its 200.
  bool onReceiveIMFromParticipant(recon::ParticipantHandle handle,
                                  const resip::SipMessage& msg) override;
  void onParticipantSendIMFailure(recon::ParticipantHandle handle,
                                  const resip::SipMessage& response,
                                  std::unique_ptr<resip::Contents> body) override;

  // Audio devices (VeltoConvManagerDevices.cpp) --------------------------
  // Host threads: counts, and the name and id of device `index`, each cut
  // to its buffer and NUL-terminated; -1004 for a null buffer or one below
  // 2 bytes, -1070 for an index the media library does not know.
  ErrorCode getPlayoutDevices(int32_t* count);
  ErrorCode getRecordingDevices(int32_t* count);
  ErrorCode getPlayoutDevice(uint16_t index, char* name, uint32_t nameSize, char* id,
                             uint32_t idSize);
  ErrorCode getRecordingDevice(uint16_t index, char* name, uint32_t nameSize, char* id,
                               uint32_t idSize);
  // Host threads: whether id is the selected playout or recording device.
  bool isDeviceSelected(const std::string& id);
  // Host threads: select device `index` (-1: follow the system default) on
  // the SIP processing thread and wait for its answer (0 or -1070).
  ErrorCode postSetPlayoutDevice(int16_t index);
  ErrorCode postSetRecordingDevice(int16_t index);
  // SIP processing thread: the selection itself.
  ErrorCode setPlayoutDevice(int16_t index);
  ErrorCode SetRecordingDevice(int16_t index);
  // SIP processing thread: a device notice (burstEnd 0), 100 ms after the
  // media library gave it, or its settle step (burstEnd 1) 100 ms later.
  // Once every notice of a burst has settled, the selection falls back to
  // the system default where needed and the host hears message 70 once.
  void onAudioDevicesChanged(int burstEnd) override;
  // SIP processing thread: a new system default, as a notice of its own.
  void onAudioDevicesDefChanged(bool isMicrophone, const std::string& deviceId,
                                bool delayed) override;

 private:
  enum class DeviceKind { Playout, Recording };
  // One direction of the audio devices: the host's choice and the system's
  // default as last reported.
  struct DeviceSide {
    int16_t index = -1;  // -1: follows the system default
    std::string selectedGuid;
    std::string defaultGuid;
    bool defaultChanged = false;  // since the last burst ended
  };

  // The kind-neutral work of the device operations above.
  ErrorCode getDevices(DeviceKind kind, int32_t* count);
  ErrorCode getDevice(DeviceKind kind, uint16_t index, char* name, uint32_t nameSize, char* id,
                      uint32_t idSize);
  ErrorCode postSetDevice(DeviceKind kind, int16_t index);
  ErrorCode setDevice(DeviceKind kind, int16_t index);
  DeviceSide& sideOf(DeviceKind kind) VLTO_REQUIRES(deviceMutex);
  // Reads the system defaults into both sides (initMedia).
  void takeDefaultDevices();
  // The end of a burst: a side whose device is gone, or that follows a
  // default that changed, selects the system default again.
  void applyDeviceChange() VLTO_REQUIRES(deviceMutex);
  bool needsDefault(DeviceKind kind) VLTO_REQUIRES(deviceMutex);

  // Message 43 for a provisional response.
  void sendCallProceedingCallback(recon::ParticipantHandle handle, const resip::SipMessage& msg);
  // Message 41 for an answered call, from whichever side.
  void handleConnected(recon::ParticipantHandle handle, const resip::SipMessage& msg,
                       bool withVideo);
  // Makes the media back end and hands it to the base, which owns it.
  recon::LibWebRTCMediaStackAdapter* installMediaAdapter();
  // Posts record under id to the module's callback thread.
  template <typename Record>
  void post(const vlto_rtc::Location& postedFrom, uint32_t id, Record record);

  EventPoster& module;
  const bool useExternalRinger;
  // The base's media back end, typed; the base owns it until the destructor
  // takes it back.
  recon::LibWebRTCMediaStackAdapter* const mediaAdapter;
  // Whether initMedia touched the media library (then it must be shut down).
  bool mediaStarted = false;

  // The device selection: read on host threads, written on the SIP
  // processing thread (and by initMedia before it runs).
  vlto_rtc::Mutex deviceMutex;
  DeviceSide playoutSide VLTO_GUARDED_BY(deviceMutex);
  DeviceSide recordingSide VLTO_GUARDED_BY(deviceMutex);
  // Device notices whose settle step has not run yet.
  int32_t pendingDeviceNotices VLTO_GUARDED_BY(deviceMutex) = 0;
};

}  // namespace Velto

#endif
