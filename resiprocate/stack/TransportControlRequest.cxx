/*
 * Delivers a completion at most once, since moving it out leaves the request without one.
 */
#include "stack/TransportControlRequest.hxx"

#include "stack/TuSelector.hxx"

namespace resip {

void TransportControlRequest::postResult(TuSelector& tuSelector) {
  if (mCompletion) {
    tuSelector.add(std::move(mCompletion), TimeLimitFifo<Message>::InternalElement);
  }
}

}  // namespace resip
