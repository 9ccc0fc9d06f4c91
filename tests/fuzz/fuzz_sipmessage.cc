// Network input for the SIP message layer: whole datagrams, the same bytes as
// a stream split at an input-chosen point, and lazy access to every header
// and body. A message that parsed must encode to bytes that parse again.
#include <cstddef>
#include <cstdint>

#include "rutil/Logger.hxx"
#include "stack/Helper.hxx"
#include "stack/ReceivedMessageCheck.hxx"
#include "stack/RequestPreParse.hxx"
#include "stack/SipMessage.hxx"
#include "stack/SipStreamParser.hxx"
#include "stack/StatelessAnswer.hxx"

namespace {

template <class F>
void tolerateParseErrors(F&& access) {
  try {
    access();
  } catch (const resip::BaseException&) {
  }
}

void touch(const resip::SipMessage& msg) {
  using namespace resip;
  tolerateParseErrors([&] { msg.parseAllHeaders(); });
  tolerateParseErrors([&] { msg.getTransactionId(); });
  tolerateParseErrors([&] { msg.brief(); });
  tolerateParseErrors([&] {
    if (msg.exists(h_Vias)) {
      msg.header(h_Vias).front().param(p_branch).getTransactionId();
    }
  });
  tolerateParseErrors([&] {
    if (msg.exists(h_To)) {
      msg.header(h_To).uri().getAor();
    }
  });
  tolerateParseErrors([&] {
    if (Contents* body = msg.getContents()) {
      body->checkParsed();
      body->getBodyData();
    }
  });
}

// Changes a header so that the message is encoded from its parsed form; the
// result must parse again.
void reencode(resip::SipMessage& msg) {
  using namespace resip;
  try {
    if (msg.exists(h_CSeq)) {
      msg.header(h_CSeq).sequence() += 1;
    }
    if (msg.exists(h_To)) {
      msg.header(h_To).param(p_tag) = "fuzz";
    }
  } catch (const BaseException&) {
    return;  // a malformed value cannot be changed
  }
  Data encoded = msg.toData();
  if (SipMessage::make(encoded, true) == nullptr) {
    __builtin_trap();
  }
}

void receiveFrame(const resip::Data& frame) {
  if (auto msg = resip::SipMessage::make(frame, true)) {
    touch(*msg);
  }
}

// What a transport does with the bytes: check them, or salvage a request to
// answer, and build the answer.
void checkAsReceived(const resip::Data& input) {
  using namespace resip;
  std::unique_ptr<SipMessage> msg = SipMessage::make(input, true);
  const bool parsed = msg != nullptr;
  if (!parsed) {
    msg = ReceivedMessageCheck::salvageRequest(input);
  }
  tolerateParseErrors([&] {
    if (msg == nullptr || !msg->exists(h_Vias)) {
      return;
    }
    msg->header(h_Vias).front().checkParsed();
    const ReceivedMessageCheck::Verdict verdict =
        parsed ? ReceivedMessageCheck::check(*msg)
               : ReceivedMessageCheck::Verdict{ReceivedMessageCheck::Answer, 400, "Unparsable"};
    if (verdict.outcome == ReceivedMessageCheck::Answer) {
      std::unique_ptr<SipMessage> answer =
          StatelessAnswer::make(*msg, verdict.statusCode, verdict.reason);
      if (SipMessage::make(answer->toData(), true) == nullptr) {
        __builtin_trap();
      }
    }
  });
}

// What the overload gate does with the bytes: the pre-parse stays within
// them, and the refusal it builds frames as a message.
void preParse(const resip::Data& input) {
  using namespace resip;
  RequestPreParse request;
  if (!request.read(std::string_view(input.data(), input.size()))) {
    return;
  }
  const Tuple source("127.0.0.1", 5060, V4, UDP);
  request.datagramTarget(source);
  const Data refusal =
      request.makeResponse(503, "Service Unavailable", source, "t1", "Retry-After: 1\r\n");
  std::unique_ptr<SipMessage> answer = SipMessage::make(refusal, true);
  if (answer == nullptr || !answer->isResponse()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  resip::stackLogLevel = resip::Log::None;
  resip::Data input(resip::Data::Share, reinterpret_cast<const char*>(data),
                    static_cast<resip::Data::size_type>(size));

  if (auto msg = resip::SipMessage::make(input, true)) {
    touch(*msg);
    if (msg->toData() != resip::SipMessage::make(input, true)->toData()) {
      __builtin_trap();
    }
    reencode(*msg);
  }

  checkAsReceived(input);
  preParse(input);

  resip::SipStreamParser stream(4096, 4096);
  size_t split = size > 0 ? data[0] % (size + 1) : 0;
  resip::Data frame;
  stream.addBytes(input.data(), split);
  while (stream.nextFrame(frame)) {
    receiveFrame(frame);
  }
  stream.addBytes(input.data() + split, size - split);
  while (stream.nextFrame(frame)) {
    receiveFrame(frame);
  }
  return 0;
}
