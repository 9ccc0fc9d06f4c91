#pragma once

#include <cstdint>
#include <iosfwd>

#include "stack/ApplicationMessage.hxx"
#include "stack/Tuple.hxx"

namespace resip {

// A timer of the keep-alive manager: time to ping a flow, or the end of the
// wait for its pong. The id names the association it was armed for, so a
// timer of a flow that was dropped and added again is ignored.
class KeepAliveTimeout : public ApplicationMessage {
 public:
  enum Type { Ping, PongWait };

  KeepAliveTimeout(Type type, const Tuple& target, uint64_t id, uint64_t pongWaitId = 0)
      : mType(type), mTarget(target), mId(id), mPongWaitId(pongWaitId) {}

  Type type() const { return mType; }
  const Tuple& target() const { return mTarget; }
  uint64_t id() const { return mId; }
  // Names the ping whose pong a PongWait waits for.
  uint64_t pongWaitId() const { return mPongWaitId; }

  Message* clone() const override { return new KeepAliveTimeout(*this); }
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  Type mType;
  Tuple mTarget;
  uint64_t mId;
  uint64_t mPongWaitId;
};

}  // namespace resip
