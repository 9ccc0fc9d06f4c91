/*
 * Resolves a target through DNS and asks the transport selector for the local address towards each
 * result until one answers. process starts the lookup on its first call and then works through the
 * targets; while the DNS is pending it returns false, and handle resumes it later. report posts
 * the completion with the address found, which also marks the work as done.
 */
#include "stack/DetermineSourceInterface.hxx"

#include <exception>
#include <ostream>

#include "rutil/Logger.hxx"
#include "stack/DnsInterface.hxx"
#include "stack/DnsResult.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionController.hxx"
#include "stack/TuSelector.hxx"

namespace resip {

namespace {

// Only scheme, host, port and parameters of the target count.
std::unique_ptr<SipMessage> placeholderRegister(const Uri& target) {
  auto request = std::make_unique<SipMessage>();
  request->header(h_RequestLine) = RequestLine(REGISTER);
  Uri& uri = request->header(h_RequestLine).uri();
  uri = target;
  uri.user().clear();
  uri.password().clear();
  // The empty Via gives the request a top Via, as a real request has.
  request->header(h_Vias).push_back(Via());
  return request;
}

}  // namespace

DetermineSourceInterface::DetermineSourceInterface(
    TransactionController& controller, std::unique_ptr<SourceInterfaceCompletion> completion)
    : mController(controller), mCompletion(std::move(completion)) {}

DetermineSourceInterface::~DetermineSourceInterface() {
  if (mResult != nullptr) {
    mResult->destroy();
  }
}

std::ostream& DetermineSourceInterface::encode(std::ostream& str) const {
  return str << "DetermineSourceInterface: ";
}

bool DetermineSourceInterface::process() {
  // A null completion means that the answer was already posted, so a late call has nothing left to
  // do.
  if (!mCompletion) {
    return true;
  }
  try {
    if (mResult == nullptr) {
      startLookup();
    }
    return tryTargets();
  } catch (const BaseException& e) {
    ErrLog(<< "Failed to determine src interface: " << e);
  } catch (const std::exception& e) {
    ErrLog(<< "Failed to determine src interface: " << e.what());
  }
  // An exception ends the lookup as well: true tells the caller not to wait for more.
  return true;
}

void DetermineSourceInterface::handle(DnsResult* result) {
  DebugLog(<< "handle dns result:" << result);
  if (process()) {
    // This may end the object's life, so nothing may touch a member after it.
    mController.endSourceLookup(*this);
  }
}

void DetermineSourceInterface::startLookup() {
  mRequest = placeholderRegister(mCompletion->sourceTarget());
  DnsInterface& dns = mController.transportSelector().dnsInterface();
  // Stored before the lookup starts, so that a callback arriving during the lookup finds it and
  // does not start another.
  mResult = dns.createDnsResult(this);
  DebugLog(<< "create dns result:" << mResult);
  dns.lookup(mResult, TransportSelector::nextHopUri(*mRequest));
}

// A numeric target is available at once; a name comes back through handle.
bool DetermineSourceInterface::tryTargets() {
  DnsResult::Type state = mResult->available();
  DebugLog(<< "process dns result:" << mResult << " type:" << static_cast<int>(state));
  for (; state == DnsResult::Available; state = mResult->available()) {
    const Tuple target = mResult->next();
    InfoLog(<< "determine src for target: " << target);
    try {
      report(mController.transportSelector().determineSourceInterfaceWithRetry(
          *mRequest, target, mCompletion->sourceTransportKey()));
      return true;
    } catch (const Transport::Exception&) {
      // A target without a usable source is passed over and the loop goes on to the next; other
      // exceptions leave for process and end the lookup.
      ErrLog(<< "Failed to determine src interface");
    }
  }
  return state != DnsResult::Pending;
}

void DetermineSourceInterface::report(const Tuple& source) {
  mCompletion->setSource(source.presentationFormat());
  WarningLog(<< "Success: " << source);
  Message& answer = mCompletion->message();
  // The completion and the message are one object: ownership is given up here so that the queue's
  // pointer is its only owner.
  mCompletion.release();
  mController.tuSelector().add(std::unique_ptr<Message>(&answer),
                               TimeLimitFifo<Message>::InternalElement);
}

}  // namespace resip
