/*
 * Raises the counter on construction and lowers it on destruction, with release order.
 */
#include "velto/vlto_rtc/scoped_increment.h"

namespace vlto_rtc {

ScopedIncrement::ScopedIncrement(std::atomic<int>* counter) : counter_(counter) {
  counter_->fetch_add(1);
}

ScopedIncrement::~ScopedIncrement() {
  counter_->fetch_sub(1, std::memory_order_release);
}

}  // namespace vlto_rtc
