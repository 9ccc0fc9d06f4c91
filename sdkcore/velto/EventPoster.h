#ifndef VELTO_EVENTPOSTER_H
#define VELTO_EVENTPOSTER_H

#include <cstdint>

namespace vlto_rtc {
class Location;
class MessageData;
}  // namespace vlto_rtc

namespace Velto {

// Where producers of events hand them over: the module posts each one to its
// callback thread for its callback handler, which owns the record from then
// on and runs the module's reaction before the host hears of it.
//
// Threads: any producer's thread (SIP processing, media library, host,
// callback); it only posts and never takes the module mutex.
class EventPoster {
 public:
  // Takes data over (a vlto_rtc::TypedMessageData of the record that the
  // CallbackMsgId `id` names); drops it when no callback thread runs.
  virtual void postEvent(const vlto_rtc::Location& postedFrom, uint32_t id,
                         vlto_rtc::MessageData* data) = 0;

 protected:
  ~EventPoster() = default;
};

}  // namespace Velto

#endif
