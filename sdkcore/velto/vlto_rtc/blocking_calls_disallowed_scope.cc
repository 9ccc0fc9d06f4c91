/*
 * Saves the flag that setAllowBlockingCalls returns and puts it back on exit, so nested scopes
 * unwind correctly. The calling pthread must have a current Thread.
 */
#include "velto/vlto_rtc/blocking_calls_disallowed_scope.h"

#include "velto/vlto_rtc/thread.h"

namespace vlto_rtc {

BlockingCallsDisallowedScope::BlockingCallsDisallowedScope()
    : thread_(Thread::Current()), previous_(thread_->setAllowBlockingCalls(false)) {}

BlockingCallsDisallowedScope::~BlockingCallsDisallowedScope() {
  thread_->setAllowBlockingCalls(previous_);
}

}  // namespace vlto_rtc
