#ifndef VELTO_VLTO_RTC_BLOCKING_CALLS_DISALLOWED_SCOPE_H_
#define VELTO_VLTO_RTC_BLOCKING_CALLS_DISALLOWED_SCOPE_H_

namespace vlto_rtc {

class Thread;

// Marks the calling pthread's Thread as one that should not block (a Join
// then logs a warning) for the lifetime of the scope.
class BlockingCallsDisallowedScope {
 public:
  BlockingCallsDisallowedScope();
  ~BlockingCallsDisallowedScope();
  BlockingCallsDisallowedScope(const BlockingCallsDisallowedScope&) = delete;
  BlockingCallsDisallowedScope& operator=(const BlockingCallsDisallowedScope&) = delete;

 private:
  Thread* const thread_;  // The calling pthread's Thread; outlives the scope.
  const bool previous_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_BLOCKING_CALLS_DISALLOWED_SCOPE_H_
