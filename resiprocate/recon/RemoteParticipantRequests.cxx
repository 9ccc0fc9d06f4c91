// Requests inside a call leg's dialog other than INVITE and REFER: INFO
// (RFC 2976) carrying DTMF, a hook flash or media control, both ways;
// MESSAGE (RFC 3428) both ways; and the digest nonce of the call's last
// challenge.
//
// Threads: SIP processing thread only.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>

#include "dum/InviteSession.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/RemoteParticipant.hxx"
#include "rutil/BaseException.hxx"
#include "rutil/Logger.hxx"
#include "rutil/ParseBuffer.hxx"
#include "stack/Contents.hxx"
#include "stack/GenericContents.hxx"
#include "stack/MediaControlContents.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

namespace {

// The signal of a hook flash in insertDtmfAsInfo, and its RFC 4733 event.
constexpr char kHookFlashSignal = 16;
constexpr int kFlashEvent = 16;
// RFC 4733 section 2.3.1: events are timed in the clock of the RTP stream,
// 8000 Hz for telephone-event.
constexpr int kTelephoneEventTicksPerMs = 8;

// A DTMF key or flash an INFO carries: its RFC 4733 event code (0-9, 10 *,
// 11 #, 12-15 A-D, 16 flash) and duration.
struct InfoDtmf {
  int event;
  // Zero when the body gives no duration: a dtmf-relay without a Duration line, or a hook-flash.
  int durationMs;
};

// The event code of a dtmf-relay Signal: a key (0-9, *, #, A-D) or the
// event code itself in decimal (0-16); -1 for anything else.
int signalEvent(const resip::Data& signal) {
  // One character is read as a key: "5" gives 5, "*" gives 10, and "b" is raised to "B" and gives
  // 13. A single digit means the same as a key or as an event code, so the two readings cannot
  // clash.
  if (signal.size() == 1) {
    const char key = static_cast<char>(std::toupper(static_cast<unsigned char>(signal[0])));
    if (key >= '0' && key <= '9') {
      return key - '0';
    }
    if (key >= 'A' && key <= 'D') {
      return 12 + (key - 'A');
    }
    if (key == '*' || key == '#') {
      return key == '*' ? 10 : 11;
    }
    return -1;
  }
  // Two digits can only be an event code: "11" gives 11, "16" the flash, "17" gives -1. A leading
  // zero is accepted, so "05" is 5.
  if (signal.size() == 2 && std::isdigit(static_cast<unsigned char>(signal[0])) &&
      std::isdigit(static_cast<unsigned char>(signal[1]))) {
    const int event = (signal[0] - '0') * 10 + (signal[1] - '0');
    return event <= kFlashEvent ? event : -1;
  }
  return -1;
}

// application/dtmf-relay: "Signal=" and "Duration=" lines.
std::optional<InfoDtmf> dtmfRelayOf(const resip::Data& body) {
  // Stays -1 until a Signal line yields a code. If Signal occurs twice the last one counts, even
  // when it is unreadable and sets -1 again.
  int event = -1;
  int durationMs = 0;
  resip::ParseBuffer pb(body);
  while (!pb.eof()) {
    // Also passes over the CR and LF at which the previous value stopped, and over blank lines.
    const char* start = pb.skipWhitespace();
    pb.skipToOneOf("=\r\n");
    resip::Data key = pb.data(start);
    key.trim();
    // A line without "=" is skipped whole. The eof test before skipChar matters because
    // ParseBuffer throws when asked to skip past the end.
    if (pb.eof() || *pb.position() != '=') {
      pb.skipToOneOf("\n");
      if (!pb.eof()) {
        pb.skipChar();
      }
      continue;
    }
    pb.skipChar('=');
    start = pb.position();
    pb.skipToOneOf("\r\n");
    resip::Data value = pb.data(start);
    value.trim();
    if (resip::isEqualNoCase(key, "Signal")) {
      event = signalEvent(value);
    } else if (resip::isEqualNoCase(key, "Duration")) {
      // Capped while still an unsigned long; without the cap a number above INT_MAX could turn
      // negative in the cast.
      durationMs = static_cast<int>(std::min<unsigned long>(value.convertUnsignedLong(), INT_MAX));
    }
  }
  if (event < 0) {
    return std::nullopt;
  }
  return InfoDtmf{event, durationMs};
}

// telephone-event: the RFC 4733 payload (event, E/R/volume, duration).
std::optional<InfoDtmf> telephoneEventOf(const resip::Data& body) {
  if (body.size() < 4) {
    return std::nullopt;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
  if (bytes[0] > kFlashEvent) {
    return std::nullopt;
  }
  // The duration is 16 bits, high byte first: bytes 0x05 0x00 make 1280 ticks, which at 8 per ms
  // is 160 ms. Byte 1 is not used, and the division rounds down.
  const int ticks = (bytes[2] << 8) | bytes[3];
  return InfoDtmf{bytes[0], ticks / kTelephoneEventTicksPerMs};
}

// The DTMF key or flash of an INFO's body; none for other bodies.
std::optional<InfoDtmf> dtmfOfInfo(const resip::SipMessage& info) {
  const resip::Contents* body = info.getContents();
  if (body == nullptr) {
    return std::nullopt;
  }
  const resip::Mime& type = body->getType();
  const bool application = resip::isEqualNoCase(type.type(), "application");
  if (application && resip::isEqualNoCase(type.subType(), "dtmf-relay")) {
    return dtmfRelayOf(body->getBodyData());
  }
  // The type alone says flash; the body is not read.
  if (application && resip::isEqualNoCase(type.subType(), "hook-flash")) {
    return InfoDtmf{kFlashEvent, 0};
  }
  if ((application || resip::isEqualNoCase(type.type(), "audio")) &&
      resip::isEqualNoCase(type.subType(), "telephone-event")) {
    return telephoneEventOf(body->getBodyData());
  }
  return std::nullopt;
}

}  // namespace

// --- INFO ---

void RemoteParticipant::info(const resip::Contents& body) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  try {
    // An INFO that cannot go out now is dropped with a warning, not queued, and the caller gets no
    // result to check.
    if (!canReOffer()) {
      WarningLog(<< "RemoteParticipant::info error: request pending");
      return;
    }
    mInviteSessionHandle->info(body);
  } catch (const resip::BaseException& e) {
    WarningLog(<< "RemoteParticipant::info exception: " << e);
  } catch (...) {
    WarningLog(<< "RemoteParticipant::info unknown exception");
  }
}

// Both forms go out through info(), so a key pressed while canReOffer() is false is dropped there.
void RemoteParticipant::insertDtmfAsInfo(char signal, int durationMs) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (signal == kHookFlashSignal) {
    info(resip::GenericContents("Signal=hf\r\n", resip::Mime("application", "hook-flash")));
    return;
  }
  char text[30];
  std::snprintf(text, sizeof(text), "Signal=%c\r\nDuration=%d\r\n", signal, durationMs);
  info(resip::GenericContents(text, resip::Mime("application", "dtmf-relay")));
}

// Answers the request once on each return path: 200 when DTMF or media control was handled, 488
// otherwise. A DTMF body that cannot be read comes back empty from dtmfOfInfo and so ends in 488
// like an unknown type.
void RemoteParticipant::onInfo(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onInfo: handle=" << mHandle << ", " << msg.brief());
  if (reportedHandle() == 0) {
    WarningLog(<< "INFO message received, but mHandle not set, rejecting");
    h->rejectNIT(488);
    return;
  }
  if (const std::optional<InfoDtmf> dtmf = dtmfOfInfo(msg)) {
    mConversationManager.onDtmfEvent(reportedHandle(), dtmf->event, dtmf->durationMs, true);
    h->acceptNIT(200);
    return;
  }
  if (const auto* control = dynamic_cast<const resip::MediaControlContents*>(msg.getContents())) {
    bool handled = false;
    // A parse error must not leave the INFO unanswered: handled stays false, and control falls
    // through to the 488 below.
    try {
      handled = onMediaControlEvent(*control);
    } catch (const resip::BaseException& e) {
      WarningLog(<< "unreadable media control in " << msg.brief() << ": " << e);
    }
    if (handled) {
      h->acceptNIT(200);
      return;
    }
  }
  WarningLog(<< "INFO message without recognized payload content-type, rejecting");
  h->rejectNIT(488);
}

void RemoteParticipant::onInfoSuccess(resip::InviteSessionHandle, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  WarningLog(<< "(unhandled) onInfoSuccess: handle=" << mHandle << ", " << msg.brief());
}

void RemoteParticipant::onInfoFailure(resip::InviteSessionHandle, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  WarningLog(<< "(unhandled) onInfoFailure: handle=" << mHandle << ", " << msg.brief());
}

bool RemoteParticipant::onMediaControlEvent(const resip::MediaControlContents&) {
  InfoLog(<< "onMediaControlEvent: not implemented yet");
  return false;
}

// --- MESSAGE ---

void RemoteParticipant::sendInstantMessage(std::unique_ptr<resip::Contents> body) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Checked before the dereferences below, which need both a valid session handle and a body.
  if (mState == Terminating || !mInviteSessionHandle.isValid() || body == nullptr) {
    return;
  }
  try {
    mInviteSessionHandle->message(*body);
  } catch (const resip::BaseException& e) {
    WarningLog(<< "RemoteParticipant::sendInstantMessage exception: " << e);
  } catch (...) {
    WarningLog(<< "RemoteParticipant::sendInstantMessage unknown exception");
  }
}

void RemoteParticipant::onMessage(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onMessage: handle=" << mHandle << ", " << msg.brief());
  // Taken whatever the host makes of it (RFC 3428 section 7).
  h->acceptNIT(200);
  // Without a reported handle the host is not told of the text, though the sender already has its
  // 200; onInfo rejects in the same state.
  if (reportedHandle() != 0) {
    mConversationManager.onReceiveIMFromParticipant(reportedHandle(), msg);
  }
}

void RemoteParticipant::onMessageSuccess(resip::InviteSessionHandle, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onMessageSuccess: handle=" << mHandle << ", " << msg.brief());
}

void RemoteParticipant::onMessageFailure(resip::InviteSessionHandle h,
                                         const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onMessageFailure: handle=" << mHandle << ", " << msg.brief());
  if (reportedHandle() == 0) {
    return;
  }
  // msg is the failure response, so the text that failed has to come from the request that was
  // sent. It is cloned because the host is handed ownership while the sent message stays shared.
  const std::shared_ptr<resip::SipMessage> sent = h->getLastSentNITRequest();
  std::unique_ptr<resip::Contents> body;
  if (sent != nullptr && sent->getContents() != nullptr) {
    body = sent->getContents()->clone();
  }
  mConversationManager.onParticipantSendIMFailure(reportedHandle(), msg, std::move(body));
}

// --- Digest nonce ---

bool RemoteParticipant::onInboundAuthMessage(const resip::CallID& callId,
                                             const resip::Data& nonce) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // An empty own Call-ID matches nothing; without this test a message with an empty Call-ID would
  // match a participant that has none yet.
  if (mCallId.value().empty() || callId.value() != mCallId.value()) {
    return false;
  }
  InfoLog(<< "onInboundAuthMessage got nonce:" << nonce);
  // Each matching message overwrites the nonce before it. Returning true tells the caller that the
  // message belongs to this call.
  mNonce = nonce;
  return true;
}

}  // namespace recon
