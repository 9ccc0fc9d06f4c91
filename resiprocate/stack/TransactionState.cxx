/*
 * Runs the SIP client and server transactions of RFC 3261 as state machines on the stack thread.
 * Messages from the wire, from transaction users and from timers are matched by key to an entry in
 * the controller's client or server table, and deliver passes them to that entry's machine as an
 * Input. A machine sends through the transport selector, keeps the encoded bytes for
 * retransmission and posts results to its transaction user. Ending is in two steps: terminate only
 * marks the state, and deliver or removeIfTerminated erases the entry afterwards. A client
 * transaction whose target fails can hand its request and DNS result to a successor under a new
 * key.
 */
#include "stack/TransactionState.hxx"

#include <algorithm>

#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"
#include "rutil/Timer.hxx"
#include "stack/CloseAllTcpTlsConn.hxx"
#include "stack/CloseTcpConnTransport.hxx"
#include "stack/ConnectionCorrupted.hxx"
#include "stack/ConnectionTerminated.hxx"
#include "stack/DetermineSourceInterface.hxx"
#include "stack/DnsInterface.hxx"
#include "stack/DnsResult.hxx"
#include "stack/Helper.hxx"
#include "stack/KeepAlivePong.hxx"
#include "stack/RemoveTransport.hxx"
#include "stack/ResponseHead.hxx"
#include "stack/SendKeepAliveCmd.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionController.hxx"
#include "stack/TransactionTerminated.hxx"
#include "stack/TransactionUser.hxx"
#include "stack/Transport.hxx"
#include "stack/TransportFailure.hxx"
#include "stack/TuSelector.hxx"

namespace resip {

namespace {

// How long a peer turned away under overload is asked to wait.
constexpr uint32_t kOverloadRetryAfterSecs = 1;

// A To tag is there only once a dialog exists, so a request without one counts as new work that
// overload may shed.
bool isInDialog(const SipMessage& request) {
  return request.exists(h_To) && request.header(h_To).exists(p_tag);
}

uint32_t sixtyFourT1() {
  return 64 * TransactionTimer::T1;
}

int statusOf(const SipMessage& response) {
  return response.header(h_StatusLine).statusCode();
}

// How long a server that answered 503 is left alone: its Retry-After, else
// as long as one that did not answer.
uint64_t retryAfterMs(const SipMessage& response) {
  if (response.exists(h_RetryAfter)) {
    // Widened before the multiplication: a Retry-After of 120 gives 120000 ms, and 5000000 gives
    // 5000000000, which 32 bits could not hold.
    return uint64_t{response.header(h_RetryAfter).value()} * 1000;
  }
  return DnsResult::kDefaultBlacklistMs;
}

template <class Header>
void copyIfPresent(const SipMessage& from, SipMessage& to, const Header& header) {
  if (from.exists(header)) {
    to.header(header) = from.header(header);
  }
}

// The stack's failure response to a request of its own transaction user.
// Where the request holds a value that does not parse (a To that cannot
// take its tag), the response carries its values as they are, so that the
// transaction user still hears of its request.
std::unique_ptr<SipMessage> failureFor(const SipMessage& request, int code) {
  try {
    return Helper::makeResponse(request, code);
  } catch (const BaseException& e) {
    InfoLog(<< "A failure response without To tag: " << e);
  }
  auto response = std::make_unique<SipMessage>();
  StatusLine& status = response->header(h_StatusLine);
  status.statusCode() = code;
  Helper::getResponseCodeReason(code, status.reason());
  copyIfPresent(request, *response, h_Vias);
  copyIfPresent(request, *response, h_To);
  copyIfPresent(request, *response, h_From);
  copyIfPresent(request, *response, h_CallId);
  copyIfPresent(request, *response, h_CSeq);
  return response;
}

// A request whose method does not parse counts as no ACK, so the caller still reports its failure
// to the transaction user.
bool isAck(const SipMessage& request) {
  try {
    return request.method() == ACK;
  } catch (const BaseException&) {
    return false;
  }
}

// Takes the brackets off an IPv6 literal: "[x]" gives "x". A lone "[" is too short to match and
// stays as it is.
Data unbracketed(const Data& host) {
  if (host.size() >= 2 && host[0] == '[' && host[host.size() - 1] == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

// The transport-control requests of other threads.
bool processTransportRequest(TransactionController& controller,
                             std::unique_ptr<TransactionMessage>& msg) {
  if (const auto* ping = dynamic_cast<const SendKeepAliveCmd*>(msg.get())) {
    controller.transportSelector().sendKeepAlive(ping->getDestination());
    return true;
  }
  if (dynamic_cast<const CloseAllTcpTlsConn*>(msg.get()) != nullptr) {
    controller.transportSelector().closeAllTcpTlsConn();
    return true;
  }
  if (auto* close = dynamic_cast<CloseTcpConnTransport*>(msg.get())) {
    controller.transportSelector().closeTcpConnTransport(close->getTransportKey());
    // The request stays owned by msg here and is destroyed by the caller once its result is
    // posted.
    close->postResult(controller.tuSelector());
    return true;
  }
  if (auto* determine = dynamic_cast<DetermineSourceInterface*>(msg.get())) {
    // The lookup takes the object over before msg lets go of it; the two are never both left to
    // delete it. If process returns true the lookup is finished and is destroyed at the end of
    // this block, otherwise the controller keeps it until it ends itself.
    std::unique_ptr<DetermineSourceInterface> lookup(determine);
    msg.release();
    if (!lookup->process()) {
      controller.keepSourceLookup(std::move(lookup));
    }
    return true;
  }
  if (auto* remove = dynamic_cast<RemoveTransport*>(msg.get())) {
    // The raw pointer stays valid after the release, and the unique_ptr made in the call below
    // becomes the one owner. Without the release, msg would delete the request a second time.
    msg.release();
    controller.transportSelector().removeTransport(remove->getTransportKey(),
                                                   std::unique_ptr<RemoveTransport>(remove));
    return true;
  }
  return false;
}

// Returns false when msg is not a Notice, so that the caller can try one notice type after
// another.
template <class Notice>
bool broadcastNotice(TransactionController& controller, const TransactionMessage& msg) {
  const auto* notice = dynamic_cast<const Notice*>(&msg);
  if (notice == nullptr) {
    return false;
  }
  if constexpr (std::is_same_v<Notice, ConnectionTerminated>) {
    // The flow's routing sockets and cached source may be stale now.
    controller.transportSelector().dropTransportKey(notice->getFlow().getTransportKey());
    controller.tuSelector().broadcastConnectionTerminated(*notice);
  } else if constexpr (std::is_same_v<Notice, ConnectionCorrupted>) {
    controller.tuSelector().broadcastConnectionCorrupted(*notice);
  } else {
    controller.tuSelector().broadcastKeepAlivePong(*notice);
  }
  return true;
}

// A request outside any transaction goes to the first target of its next
// hop once the DNS has one; then this ends itself. Owned by the controller,
// so a stack that ends first takes it along.
class StatelessSend : public DnsResultSink {
 public:
  StatelessSend(TransactionController& controller, std::unique_ptr<SipMessage> msg, uint64_t id)
      : mController(controller), mMsg(std::move(msg)), mId(id) {}
  ~StatelessSend() override {
    if (mResult != nullptr) {
      mResult->destroy();
    }
  }
  StatelessSend(const StatelessSend&) = delete;
  StatelessSend& operator=(const StatelessSend&) = delete;

  // May end this before it returns.
  void start() {
    DnsInterface& dns = mController.transportSelector().dnsInterface();
    mResult = dns.createDnsResult(this);
    dns.lookup(mResult, TransportSelector::nextHopUri(*mMsg));
    proceed();
  }
  void handle(DnsResult* /*result*/) override { proceed(); }

 private:
  // Makes one attempt at the first target only. Unless the lookup is still pending, the erase at
  // the end destroys this object, so nothing after it may use a member, nor may a caller after
  // proceed returns.
  void proceed() {
    switch (mResult->available()) {
      case DnsResult::Pending:
        return;
      case DnsResult::Available: {
        Tuple destination;
        mController.transportSelector().transmitOnce(*mMsg, mResult->next(), destination,
                                                     Data::Empty);
        break;
      }
      default:
        InfoLog(<< "No target for " << mMsg->brief());
        break;
    }
    mController.statelessSends().erase(mId);  // deletes this
  }

  TransactionController& mController;
  std::unique_ptr<SipMessage> mMsg;
  uint64_t mId;
  DnsResult* mResult = nullptr;
};

}  // namespace

// A client INVITE starts in Calling and a server INVITE in Proceeding; both non-INVITE machines
// start in Trying. A server INVITE repeated before any response therefore reaches resend, which
// does nothing while mLastBytes is empty.
TransactionState::TransactionState(TransactionController& controller, Machine machine,
                                   const Data& key, TransactionUser* tu)
    : mController(controller),
      mMachine(machine),
      mState(machine == ClientInvite ? Calling : (machine == ServerInvite ? Proceeding : Trying)),
      mKey(key),
      mTu(tu) {}

// failOver sets mDnsResult to null when it hands the result to the successor, so the result is
// destroyed by its last holder only.
TransactionState::~TransactionState() {
  if (mDnsResult != nullptr) {
    mDnsResult->destroy();
  }
}

// A CANCEL carries the branch of the INVITE it cancels, so the suffix keeps the two apart in one
// table: id "abc" gives "abc" for the INVITE and "abc|cancel" for its CANCEL. An ACK keeps the
// plain id and so finds its INVITE. An empty id gives an empty key, which callers take as no
// transaction.
Data TransactionState::transactionKey(const SipMessage& msg) {
  const Data& tid = msg.getTransactionId();
  if (tid.empty()) {
    return Data::Empty;
  }
  return msg.method() == CANCEL ? tid + "|cancel" : tid;
}

// Spares the copy of the id for a lookup. The result points into msg and must not be used once msg
// is gone. For a CANCEL the key is built anew and has its own storage, which processCancel relies
// on: it still uses the key after it has given the message away.
Data TransactionState::sharedTransactionKey(const SipMessage& msg) {
  const Data& tid = msg.getTransactionId();
  if (tid.empty() || msg.method() == CANCEL) {
    return transactionKey(msg);
  }
  return Data(Data::Share, tid);
}

void TransactionState::process(TransactionController& controller,
                               std::unique_ptr<TransactionMessage> msg) {
  if (SipMessage* sip = msg->asSipMessage()) {
    std::unique_ptr<SipMessage> owned(sip);
    msg.release();
    // processFromTu takes owned by reference and processFromWire by value. After an exception
    // owned is thus still set only if the transaction user's message had not been moved on, and
    // the handler can answer it with a 503.
    try {
      if (owned->isExternal()) {
        processFromWire(controller, std::move(owned));
      } else {
        processFromTu(controller, owned);
      }
    } catch (const BaseException& e) {
      InfoLog(<< "Dropped a message the transaction layer cannot handle: " << e);
      // Only a message of the transaction user is still here: a request
      // it sent is not lost without a word.
      if (owned && owned->isRequest() && !isAck(*owned)) {
        refuseTuRequest(controller, std::move(owned));
      }
    }
    return;
  }
  if (const auto* failure = dynamic_cast<const TransportFailure*>(msg.get())) {
    InfoLog(<< "Transport failure for " << failure->getTransactionId()
            << " reason=" << failure->getFailureReason());
    // The failure names only the transaction id, not the side, so both tables are tried, the
    // clients first.
    for (bool client : {true, false}) {
      Transactions& candidates = transactions(controller, client);
      const auto entry = candidates.find(failure->getTransactionId());
      if (entry != candidates.end()) {
        deliver(controller, entry, Input(Input::TransportError));
        return;
      }
    }
    return;
  }
  if (processTransportRequest(controller, msg)) {
    return;
  }
  if (broadcastNotice<ConnectionTerminated>(controller, *msg) ||
      broadcastNotice<ConnectionCorrupted>(controller, *msg) ||
      broadcastNotice<KeepAlivePong>(controller, *msg)) {
    return;
  }
  InfoLog(<< "Transaction layer ignores " << msg->brief());
}

// Timers are not cancelled when a transaction ends or changes state. One whose transaction has
// gone finds no entry here and is dropped, and a machine ignores timers that its present state
// does not use.
void TransactionState::processTimer(TransactionController& controller,
                                    const TransactionTimer& timer) {
  const bool client = TransactionTimer::isClientTimer(timer.getType());
  Transactions& candidates = transactions(controller, client);
  const auto entry = candidates.find(timer.getTransactionId());
  if (entry != candidates.end()) {
    deliver(controller, entry, Input(timer.getType(), timer.getDuration()));
  }
}

TransactionState::Transactions& TransactionState::transactions(TransactionController& controller,
                                                               bool client) {
  return client ? controller.clientTransactions() : controller.serverTransactions();
}

// The reference stays good while the table changes, as the transaction itself does not move, but
// the iterator may not. After a fail-over the entry is therefore looked up again before it is
// removed.
void TransactionState::deliver(TransactionController& controller, Transactions::iterator entry,
                               Input input) {
  TransactionState& transaction = *entry->second;
  Transactions& siblings = transactions(controller, transaction.isClient());
  // Dispatch never removes its own transaction, and changes the table
  // only when it fails over: that adds the successor, and may remove it
  // again, either of which can move entries.
  transaction.dispatch(input);
  if (transaction.mState != Terminated) {
    return;
  }
  if (transaction.mSuperseded) {
    entry = siblings.find(transaction.mKey);
  }
  remove(controller, siblings, entry);
}

// For the paths that do not go through deliver. It looks the key up afresh, so it may be called
// when the transaction has already gone.
void TransactionState::removeIfTerminated(TransactionController& controller, const Data& key,
                                          bool client) {
  Transactions& candidates = transactions(controller, client);
  const auto entry = candidates.find(key);
  if (entry != candidates.end() && entry->second->mState == Terminated) {
    remove(controller, candidates, entry);
  }
}

void TransactionState::remove(TransactionController& controller, Transactions& transactions,
                              Transactions::iterator entry) {
  const TransactionState& ended = *entry->second;
  const bool client = ended.isClient();
  // The alias is dropped only if it still names this transaction. When a failed over to b and b to
  // c, the alias of a names c by the time b is removed, so it stays and a CANCEL for a still finds
  // c.
  if (!ended.mTuKey.empty()) {
    auto& failedOver = controller.failedOverKeys();
    const auto alias = failedOver.find(ended.mTuKey);
    if (alias != failedOver.end() && alias->second == ended.mKey) {
      failedOver.erase(alias);
    }
  }
  TransactionUser* tu = ended.mTu;
  // A superseded transaction ends silently, because its successor still works on the same request;
  // the notice comes when the successor ends, under the key the transaction user knows.
  if (!ended.mSuperseded && tu != nullptr && tu->isRegisteredForTransactionTermination()) {
    controller.postToTu(std::make_unique<TransactionTerminated>(ended.tuKey(), client, tu));
  }
  // Destroys the transaction, so everything needed from ended is read above.
  transactions.erase(entry);
}

void TransactionState::processFromTu(TransactionController& controller,
                                     std::unique_ptr<SipMessage>& msg) {
  if (msg->isResponse()) {
    Transactions& servers = controller.serverTransactions();
    // The shared key lives only until the end of this statement, before msg is moved.
    const auto entry = servers.find(sharedTransactionKey(*msg));
    if (entry == servers.end()) {
      sendStateless(controller, std::move(msg));
      return;
    }
    deliver(controller, entry, Input(Input::TuResponse, std::move(msg)));
    return;
  }
  if (msg->method() == ACK) {
    sendStateless(controller, std::move(msg));  // the ACK of a 2xx belongs to no transaction
    return;
  }
  // matchViaTransport and failOver take the front Via without asking, so the list must not be
  // empty.
  if (!msg->exists(h_Vias) || msg->header(h_Vias).empty()) {
    msg->header(h_Vias).push_back(Via());
  }
  // A CANCEL is let through during shutdown so that INVITEs under way can still be ended; ACKs
  // have already left above.
  if (controller.isShuttingDown() && msg->method() != CANCEL) {
    refuseNewRequest(controller, std::move(msg));
    return;
  }
  auto& clients = controller.clientTransactions();
  if (msg->method() == CANCEL) {
    // The INVITE may have failed over: the CANCEL carries its current branch.
    const auto alias = controller.failedOverKeys().find(msg->getTransactionId());
    if (alias != controller.failedOverKeys().end()) {
      msg->header(h_Vias).front().param(p_branch).value() = alias->second;
    }
  }
  // Computed after the branch was rewritten. Otherwise the CANCEL would keep the key of the
  // transaction that was replaced, and the search for its INVITE below would miss the successor.
  const Data key = transactionKey(*msg);
  // Assigning to an existing entry below would destroy the transaction that is still running under
  // that key.
  if (key.empty() || clients.count(key) != 0) {
    WarningLog(<< "Dropped a request whose transaction exists already: " << msg->brief());
    return;
  }
  const Tuple* sameDestinationAs = nullptr;
  if (msg->method() == CANCEL) {
    // RFC 3261 section 9.1: a CANCEL goes where its INVITE went.
    const auto invite = clients.find(msg->getTransactionId());
    if (invite != clients.end()) {
      // This points into the transaction, not into the table entry, so the insertion of the
      // CANCEL's own entry below leaves it valid.
      sameDestinationAs = &invite->second->mDestination;
    }
  }
  const Machine machine = msg->method() == INVITE ? ClientInvite : ClientNonInvite;
  auto transaction =
      std::make_unique<TransactionState>(controller, machine, key, msg->getTransactionUser());
  TransactionState& started = *transaction;
  // The entry must be in the table before startClient runs, because starting can already end the
  // transaction, and removeIfTerminated below finds it by key.
  clients[key] = std::move(transaction);
  try {
    started.startClient(std::move(msg), sameDestinationAs);
  } catch (const BaseException& e) {
    InfoLog(<< "Cannot send " << key << ": " << e);
    // startClient takes the request into mRequest before anything that can throw, so failToTu has
    // it to answer with.
    started.failToTu(503);
  }
  removeIfTerminated(controller, key, true);
}

void TransactionState::processFromWire(TransactionController& controller,
                                       std::unique_ptr<SipMessage> msg) {
  // Shares msg's transaction id: msg outlives every use of key here.
  const Data key = sharedTransactionKey(*msg);
  if (key.empty()) {
    InfoLog(<< "Dropped a message without transaction id: " << msg->brief());
    return;
  }
  if (msg->isResponse()) {
    Transactions& clients = controller.clientTransactions();
    const auto entry = clients.find(key);
    if (entry == clients.end()) {
      processStrayResponse(controller, std::move(msg));
      return;
    }
    deliver(controller, entry, Input(Input::Response, std::move(msg)));
    return;
  }
  // The order of these tests matters. Retransmissions and the ACK of a failure response find their
  // transaction first; an ACK that finds none goes to the transaction user; a CANCEL is handled
  // before the shutdown test so that it is still answered while new requests are refused.
  Transactions& servers = controller.serverTransactions();
  if (const auto entry = servers.find(key); entry != servers.end()) {
    deliver(controller, entry, Input(Input::Request, std::move(msg)));
  } else if (msg->method() == ACK) {
    controller.postToTu(std::move(msg));
  } else if (msg->method() == CANCEL) {
    processCancel(controller, std::move(msg), key);
  } else if (controller.isShuttingDown()) {
    refuseNewRequest(controller, std::move(msg));
  } else {
    processNewRequest(controller, std::move(msg), key);
  }
}

void TransactionState::processNewRequest(TransactionController& controller,
                                         std::unique_ptr<SipMessage> request, const Data& key) {
  const Machine machine = request->method() == INVITE ? ServerInvite : ServerNonInvite;
  TransactionUser* tu = controller.tuSelector().selectTransactionUser(*request);
  auto transaction = std::make_unique<TransactionState>(controller, machine, key, tu);
  TransactionState& started = *transaction;
  // Run before the entry is added: if reading the Via throws, the new transaction is destroyed and
  // the table is unchanged.
  started.startServer(*request);  // a request that cannot be answered ends here
  const auto entry = controller.serverTransactions().emplace(key, std::move(transaction)).first;
  if (!isInDialog(*request) && controller.overloadGate().isOverloaded(request->getArrivalMs())) {
    // RFC 3261 section 21.5.4: new work is shed, while requests within
    // dialogs (a BYE) still end the work under way. A request the
    // transports' gate could not pre-parse gets here; its transaction
    // absorbs its retransmissions (and takes the ACK of an INVITE).
    std::unique_ptr<SipMessage> busy = Helper::makeResponse(*request, 503);
    busy->header(h_RetryAfter).value() = kOverloadRetryAfterSecs;
    // The refusal takes the same way as a response of the transaction user, which itself never
    // sees the request.
    deliver(controller, entry, Input(Input::TuResponse, std::move(busy)));
    return;
  }
  request->setTransactionUser(tu);
  controller.postToTu(std::move(request));
}

void TransactionState::processCancel(TransactionController& controller,
                                     std::unique_ptr<SipMessage> cancel, const Data& key) {
  auto& servers = controller.serverTransactions();
  const auto invite = servers.find(cancel->getTransactionId());
  // Both facts are taken from the iterator now, because adding the CANCEL's own entry below can
  // move entries and make it invalid.
  const bool found = invite != servers.end() && invite->second->mMachine == ServerInvite;
  TransactionUser* tu = found ? invite->second->mTu : nullptr;
  auto transaction = std::make_unique<TransactionState>(controller, ServerNonInvite, key, tu);
  TransactionState& started = *transaction;
  started.startServer(*cancel);
  servers[key] = std::move(transaction);
  // RFC 3261 section 9.2: the CANCEL is answered at once; the INVITE's TU
  // then ends the INVITE with 487.
  Input answer(Input::TuResponse, Helper::makeResponse(*cancel, found ? 200 : 481));
  // Dispatched directly rather than through deliver, so the removal is done at the end. Over a
  // stream the answer ends the CANCEL's transaction at once; over UDP the entry stays to answer
  // retransmitted CANCELs.
  started.dispatch(answer);
  if (found) {
    cancel->setTransactionUser(tu);
    controller.postToTu(std::move(cancel));
  }
  removeIfTerminated(controller, key, false);
}

// A request from the wire gets its 503 without a transaction, so a retransmission of it is simply
// refused again. One from a transaction user is answered within the stack.
void TransactionState::refuseNewRequest(TransactionController& controller,
                                        std::unique_ptr<SipMessage> msg) {
  if (msg->isExternal()) {
    sendStateless(controller, Helper::makeResponse(*msg, 503));
    return;
  }
  InfoLog(<< "Stack is shutting down; refused " << msg->brief());
  refuseTuRequest(controller, std::move(msg));
}

void TransactionState::refuseTuRequest(TransactionController& controller,
                                       std::unique_ptr<SipMessage> request) {
  std::unique_ptr<SipMessage> refusal = failureFor(*request, 503);
  refusal->setTransactionUser(request->getTransactionUser());
  controller.postToTu(std::move(refusal));
}

// Run when the shutdown deadline has passed. The loop over a table only marks transactions and
// collects their keys, since removing entries would disturb the iteration. It calls failToTu
// directly and not timeOut, as a fail-over would add a new entry to the table being walked.
void TransactionState::abandonAll(TransactionController& controller) {
  controller.statelessSends().clear();
  for (bool client : {true, false}) {
    auto& transactions = client ? controller.clientTransactions() : controller.serverTransactions();
    std::vector<Data> keys;
    for (auto& [key, transaction] : transactions) {
      // These are the clients whose user has not had a final response. Completed and Accepted ones
      // have delivered it, and a superseded one leaves that to its successor.
      const bool waiting = client && transaction->mState != Completed &&
                           transaction->mState != Accepted && !transaction->mSuperseded;
      // mRequestBytes is emptied when the final response is sent, so bytes still there mean that
      // the peer has no final answer yet.
      const bool unanswered = !client && !transaction->mRequestBytes.empty();
      if (waiting) {
        transaction->failToTu(503);
      } else if (unanswered) {
        // The peer is not left waiting for an answer that will not come.
        transaction->mLastBytes = transaction->ownResponse(503);
        transaction->resend();
        transaction->terminate();
      } else {
        transaction->terminate();
      }
      keys.push_back(key);
    }
    for (const Data& key : keys) {
      removeIfTerminated(controller, key, client);
    }
  }
}

void TransactionState::processStrayResponse(TransactionController& controller,
                                            std::unique_ptr<SipMessage> response) {
  // A retransmitted 2xx of an INVITE whose transaction has ended: the TU
  // must ACK it again.
  if (response->method() == INVITE && statusOf(*response) / 100 == 2) {
    controller.postToTu(std::move(response));
    return;
  }
  DebugLog(<< "Dropped a stray response: " << response->brief());
}

// Finds the way back from the Via alone, for responses that have no transaction. A received
// parameter goes before the sent-by host, and a filled rport before the sent-by port. With sent-by
// port 5070 and rport 40000 the port is 40000; with an empty rport it is 5070; with neither it is
// 5061 for TLS and 5060 otherwise.
Tuple TransactionState::responseTarget(const SipMessage& msg) {
  const Via& via = msg.header(h_Vias).front();
  TransportType type = toTransportType(via.transport());
  if (type == UNKNOWN_TRANSPORT) {
    type = UDP;
  }
  const Data host = via.exists(p_received) ? via.param(p_received) : via.sentHost();
  int port = via.sentPort() != 0 ? via.sentPort() : (type == TLS ? 5061 : 5060);
  if (via.exists(p_rport) && via.param(p_rport).port() != 0) {
    port = static_cast<int>(via.param(p_rport).port());
  }
  return Tuple(unbracketed(host), port, type);
}

void TransactionState::sendStateless(TransactionController& controller,
                                     std::unique_ptr<SipMessage> msg) {
  if (msg->isResponse()) {
    Tuple destination;
    controller.transportSelector().transmitOnce(*msg, responseTarget(*msg), destination,
                                                Data::Empty);
    return;
  }
  const uint64_t id = controller.nextStatelessSendId();
  auto send = std::make_unique<StatelessSend>(controller, std::move(msg), id);
  StatelessSend& started = *send;
  // Stored before start, which may finish at once and erase the entry by its id; started must not
  // be used after that call.
  controller.statelessSends()[id] = std::move(send);
  started.start();
}

void TransactionState::startClient(std::unique_ptr<SipMessage> request,
                                   const Tuple* sameDestinationAs) {
  // Kept first, so that each later failure can be answered from it.
  mRequest = std::move(request);
  // No DNS result is made on this path, so canFailOver is false and the CANCEL stays with the
  // destination of its INVITE.
  if (sameDestinationAs != nullptr) {
    mTarget = *sameDestinationAs;
    if (!sendToWire(*mRequest, mTarget)) {
      failToTu(503);
      return;
    }
    startClientTimers();
    return;
  }
  DnsInterface& dns = mController.transportSelector().dnsInterface();
  mDnsResult = dns.createDnsResult(this);
  dns.lookup(mDnsResult, TransportSelector::nextHopUri(*mRequest));
  sendToNextTarget();
}

// The DNS has more for a lookup that was pending. This call does not come through deliver, so it
// has to remove the transaction itself if no target could be used.
void TransactionState::handle(DnsResult* /*result*/) {
  if (mState == Terminated || mDnsResult == nullptr) {
    return;
  }
  sendToNextTarget();
  const Data key(mKey);  // the transaction may end here
  removeIfTerminated(mController, key, true);
}

// Goes through the targets until one takes the request. If the first of two cannot be sent to, it
// is blacklisted and the loop turns to the second; timers start only after a send that worked.
// When none is left, the user gets the failure that caused the last fail-over, if there was one,
// else a 503.
void TransactionState::sendToNextTarget() {
  for (;;) {
    switch (mDnsResult->available()) {
      case DnsResult::Pending:
        return;  // handle() goes on
      case DnsResult::Available:
        mTarget = mDnsResult->next();
        matchViaTransport();
        if (sendToWire(*mRequest, mTarget)) {
          startClientTimers();
          return;
        }
        mDnsResult->blacklistLast();
        break;
      default:
        InfoLog(<< "No target left for " << mRequest->brief());
        if (mFailure) {
          sendToTu(std::move(mFailure));
          terminate();
        } else {
          failToTu(503);
        }
        return;
    }
  }
}

void TransactionState::matchViaTransport() {
  // The next target may take another transport than the Via filled for the
  // last one: the transport fills it again.
  Via& via = mRequest->header(h_Vias).front();
  // A Via filled for UDP is emptied when the next target uses TCP, and kept when the transport is
  // the same. An empty host means that it has not been filled yet.
  if (!via.sentHost().empty() && toTransportType(via.transport()) != mTarget.getType()) {
    via.sentHost() = Data::Empty;
    via.sentPort() = 0;
  }
}

// False for a CANCEL bound to its INVITE's destination, for a transaction that has already handed
// its DNS result over, and for a numeric target, where the lookup offers no alternative. A
// non-INVITE may still fail over after a provisional response.
bool TransactionState::canFailOver() const {
  if (mDnsResult == nullptr || mDnsResult->isNumericTarget()) {
    return false;
  }
  // An INVITE answered provisionally has reached its server: no fail-over.
  return mMachine == ClientInvite ? mState == Calling : (mState == Trying || mState == Proceeding);
}

// Moves the request to a successor that tries the next target. The caller must be done with
// mRequest, which is null from here on. The failure is kept in the successor, to be reported if no
// target is left. This transaction is marked superseded, and deliver removes it once it has
// terminated.
void TransactionState::failOver(uint64_t blacklistMs, std::unique_ptr<SipMessage> failure) {
  InfoLog(<< "Failing over " << mKey << " from " << mTarget);
  mDnsResult->blacklistLast(blacklistMs);
  // This transaction ends, or stays only to absorb a 503 it acknowledged.
  std::unique_ptr<SipMessage> retry = std::move(mRequest);
  // The new branch gives the retry a key of its own, so late responses from the old server do not
  // match it.
  retry->header(h_Vias).front().param(p_branch).reset(Random::getRandomHex(8));
  const Data key = transactionKey(*retry);
  auto transaction = std::make_unique<TransactionState>(mController, mMachine, key, mTu);
  TransactionState& next = *transaction;
  next.mTuKey = tuKey();
  next.mFailure = std::move(failure);
  next.mRequest = std::move(retry);
  next.mDnsResult = mDnsResult;
  // The sink is changed before the pointer is cleared: from now on DNS answers go to the
  // successor, and only the successor destroys the result.
  mDnsResult->setSink(&next);
  mDnsResult = nullptr;
  mSuperseded = true;
  // After a 503 to an INVITE over UDP the state is Completed, and the transaction stays so that it
  // can repeat its ACK.
  if (mState != Completed) {
    terminate();
  }
  mController.clientTransactions()[key] = std::move(transaction);
  // Overwrites the entry of an earlier fail-over, so the user's key leads straight to the newest
  // transaction.
  mController.failedOverKeys()[next.mTuKey] = key;
  next.sendToNextTarget();
  removeIfTerminated(mController, key, true);
}

// Retransmission timers are for unreliable transports only; the time-out at 64*T1 runs on all of
// them. With T1 at 500 ms that is 32 s.
void TransactionState::startClientTimers() {
  if (mMachine == ClientInvite) {
    if (!isReliable()) {
      addTimer(TransactionTimer::TimerA, TransactionTimer::T1);
    }
    addTimer(TransactionTimer::TimerB, sixtyFourT1());
  } else {
    if (!isReliable()) {
      addTimer(TransactionTimer::TimerE1, TransactionTimer::T1);
    }
    addTimer(TransactionTimer::TimerF, sixtyFourT1());
  }
}

// The kind is tested first because msg is null for timers and transport errors. For the same
// reason code may be called only on an input that carries a response.
bool TransactionState::Input::isAck() const {
  return kind == Request && msg->method() == ACK;
}

int TransactionState::Input::code() const {
  return statusOf(*msg);
}

// The input is passed by non-const reference so that a machine can move the message out of it.
void TransactionState::dispatch(Input& input) {
  switch (mMachine) {
    case ClientInvite:
      processClientInvite(input);
      break;
    case ClientNonInvite:
      processClientNonInvite(input);
      break;
    case ServerInvite:
      processServerInvite(input);
      break;
    case ServerNonInvite:
      processServerNonInvite(input);
      break;
  }
}

// RFC 3261 figure 5, with the Accepted state of RFC 6026 figure 3.
void TransactionState::processClientInvite(Input& input) {
  switch (mState) {
    case Calling:
      if (input.isTimer(TransactionTimer::TimerA)) {
        resend();
        // The wait doubles without a cap: 500, 1000, 2000 ms and so on from a T1 of 500 ms. It
        // ends when a response leaves Calling or Timer B fires.
        addTimer(TransactionTimer::TimerA, 2 * input.durationMs);
        return;
      }
      if (input.isTimer(TransactionTimer::TimerB)) {
        timeOut();
        return;
      }
      [[fallthrough]];
    // Timers A and B are ignored here, so after a provisional response the INVITE is no longer
    // repeated and may ring for as long as it takes.
    case Proceeding:
      if (input.kind == Input::Response) {
        receiveInviteResponse(std::move(input.msg));
      } else if (input.kind == Input::TransportError) {
        failTransport();
      }
      return;
    case Completed:
      // The ACK answers every retransmission of the final response.
      if (input.kind == Input::Response && input.code() >= 300 && !mAckBytes.empty()) {
        mController.transportSelector().retransmit(mDestination, mAckBytes, Data::Empty);
      } else if (input.isTimer(TransactionTimer::TimerD) || input.kind == Input::TransportError) {
        terminate();
      }
      return;
    case Accepted:
      // The transaction user ACKs every 2xx itself (RFC 6026 section 7.2).
      if (input.kind == Input::Response && input.code() / 100 == 2) {
        sendToTu(std::move(input.msg));
      } else if (input.isTimer(TransactionTimer::TimerM) || input.kind == Input::TransportError) {
        terminate();
      }
      return;
    default:
      return;
  }
}

// RFC 3261 figure 6.
void TransactionState::processClientNonInvite(Input& input) {
  switch (mState) {
    case Trying:
    case Proceeding:
      if (input.isTimer(TransactionTimer::TimerE1) || input.isTimer(TransactionTimer::TimerE2)) {
        resend();
        // In Trying the wait doubles up to T2: from 500 ms with T2 at 4 s it runs 1000, 2000,
        // 4000, 4000. After a provisional response it is T2 at once.
        const uint32_t next = mState == Trying
                                  ? std::min(2 * input.durationMs, TransactionTimer::T2.load())
                                  : TransactionTimer::T2.load();
        addTimer(TransactionTimer::TimerE2, next);
      } else if (input.isTimer(TransactionTimer::TimerF)) {
        timeOut();
      } else if (input.kind == Input::TransportError) {
        failTransport();
      } else if (input.kind == Input::Response) {
        receiveNonInviteResponse(std::move(input.msg));
      }
      return;
    case Completed:
      // Retransmitted responses are absorbed.
      if (input.isTimer(TransactionTimer::TimerK) || input.kind == Input::TransportError) {
        terminate();
      }
      return;
    default:
      return;
  }
}

// RFC 3261 figure 7, with the Accepted state of RFC 6026 figure 5.
void TransactionState::processServerInvite(Input& input) {
  if (input.kind == Input::TransportError) {
    terminate();
    return;
  }
  switch (mState) {
    case Proceeding:
      if (input.kind == Input::Request && !input.isAck()) {
        resend();  // the last provisional response
      } else if (input.kind == Input::TuResponse) {
        respondToInvite(std::move(input.msg));
      } else if (input.isTimer(TransactionTimer::TimerTrying)) {
        // The 100 is sent only if the transaction user has sent nothing in the first 200 ms;
        // otherwise it would replace a provisional response kept for retransmission.
        if (mLastBytes.empty()) {
          mLastBytes = ownResponse(100);
          resend();
        }
        checkTuOverdue();  // arms TimerTu: an answer within 200 ms needs none
      } else if (input.isTimer(TransactionTimer::TimerTu)) {
        checkTuOverdue();
      }
      return;
    case Completed:
      if (input.isAck()) {
        // The state is set before awaitRetransmissions, which over a stream changes it to
        // Terminated; the other way round the end would be undone.
        mState = Confirmed;
        mLastBytes = Data();
        awaitRetransmissions(TransactionTimer::TimerI, TransactionTimer::T4);
      } else if (input.kind == Input::Request) {
        // The INVITE was repeated, so the peer may have missed the final response.
        resend();
      } else if (input.isTimer(TransactionTimer::TimerG)) {
        resend();
        addTimer(TransactionTimer::TimerG,
                 std::min(2 * input.durationMs, TransactionTimer::T2.load()));
      } else if (input.isTimer(TransactionTimer::TimerH)) {
        InfoLog(<< "No ACK for the final response of " << mKey);
        // Timer H ends the wait for an ACK, and with it the repeats by Timer G, which would
        // otherwise go on.
        terminate();
      } else if (input.kind == Input::TuResponse) {
        dropLateResponse(*input.msg);
      }
      return;
    case Confirmed:
      // Retransmitted ACKs are absorbed.
      if (input.isTimer(TransactionTimer::TimerI)) {
        terminate();
      } else if (input.kind == Input::TuResponse) {
        dropLateResponse(*input.msg);
      }
      return;
    case Accepted:
      // Retransmitted INVITEs are absorbed; the ACK of the 2xx and the
      // transaction user's retransmissions of it pass.
      if (input.isAck()) {
        sendToTu(std::move(input.msg));
      } else if (input.kind == Input::TuResponse && input.code() / 100 == 2) {
        sendOnceToWire(*input.msg);
      } else if (input.isTimer(TransactionTimer::TimerL)) {
        terminate();
      } else if (input.kind == Input::TuResponse) {
        dropLateResponse(*input.msg);
      }
      return;
    default:
      return;
  }
}

// RFC 3261 figure 8.
void TransactionState::processServerNonInvite(Input& input) {
  if (input.kind == Input::TransportError) {
    terminate();
    return;
  }
  switch (mState) {
    case Trying:
    case Proceeding:
      // In Trying nothing was sent yet: a retransmission is absorbed.
      if (input.kind == Input::Request && !input.isAck() && mState == Proceeding) {
        resend();
      } else if (input.kind == Input::TuResponse) {
        respondToNonInvite(std::move(input.msg));
      } else if (input.isTimer(TransactionTimer::TimerTu)) {
        checkTuOverdue();
      }
      return;
    case Completed:
      if (input.kind == Input::Request && !input.isAck()) {
        resend();
      } else if (input.isTimer(TransactionTimer::TimerJ)) {
        terminate();
      } else if (input.kind == Input::TuResponse) {
        dropLateResponse(*input.msg);
      }
      return;
    default:
      return;
  }
}

void TransactionState::receiveInviteResponse(std::unique_ptr<SipMessage> response) {
  const int code = statusOf(*response);
  if (code < 200) {
    mState = Proceeding;
    sendToTu(std::move(response));
  } else if (code < 300) {
    // Timer M holds the transaction for 64*T1 on every transport, so that further 2xx responses,
    // as from a forked INVITE, still find it and reach the user.
    mState = Accepted;
    addTimer(TransactionTimer::TimerM, sixtyFourT1());
    releaseRequest();
    sendToTu(std::move(response));
  } else {
    completeInvite(std::move(response));
  }
}

void TransactionState::completeInvite(std::unique_ptr<SipMessage> response) {
  // Asked before the state changes, because canFailOver accepts an INVITE only in Calling. After a
  // provisional response a 503 therefore goes to the transaction user.
  const bool failingOver = statusOf(*response) == 503 && canFailOver();
  // Built from mRequest, so it must come before failOver or releaseRequest takes the request away.
  sendFailureAck(*response);
  mState = Completed;
  awaitRetransmissions(TransactionTimer::TimerD, TransactionTimer::TD);
  if (failingOver) {
    // This one stays to absorb retransmissions of the 503.
    const uint64_t blacklistMs = retryAfterMs(*response);
    failOver(blacklistMs, std::move(response));
    return;
  }
  releaseRequest();
  sendToTu(std::move(response));
}

// Sends the ACK to where the INVITE went and keeps its bytes in mAckBytes, apart from mLastBytes,
// for repeated final responses. The resulting destination goes to a local so that mDestination is
// unchanged.
void TransactionState::sendFailureAck(const SipMessage& response) {
  std::unique_ptr<SipMessage> ack = Helper::makeFailureAck(*mRequest, response);
  Tuple ackDestination;
  mController.transportSelector().transmit(*ack, mDestination, ackDestination, mAckBytes,
                                           Data::Empty);
}

void TransactionState::receiveNonInviteResponse(std::unique_ptr<SipMessage> response) {
  const int code = statusOf(*response);
  if (code < 200) {
    mState = Proceeding;
    sendToTu(std::move(response));
    return;
  }
  if (code == 503 && canFailOver()) {
    const uint64_t blacklistMs = retryAfterMs(*response);
    // Unlike an INVITE, this needs no ACK, so the old transaction ends here and nothing stays
    // behind to absorb the 503.
    failOver(blacklistMs, std::move(response));
    return;
  }
  mState = Completed;
  releaseRequest();
  sendToTu(std::move(response));
  awaitRetransmissions(TransactionTimer::TimerK, TransactionTimer::T4);
}

// After a final response there is nothing left to resend or fail over. With mRequest null,
// failToTu also posts nothing, so the user does not get a second final answer.
void TransactionState::releaseRequest() {
  mRequest.reset();
  mLastBytes = Data();
}

// The 408 is made while mRequest is still here. On a fail-over the user does not see it unless the
// other targets are used up too.
void TransactionState::timeOut() {
  if (canFailOver()) {
    failOver(DnsResult::kDefaultBlacklistMs, Helper::makeResponse(*mRequest, 408));
  } else {
    failToTu(408);
  }
}

void TransactionState::failTransport() {
  if (canFailOver()) {
    failOver(DnsResult::kDefaultBlacklistMs, Helper::makeResponse(*mRequest, 503));
  } else {
    failToTu(503);
  }
}

void TransactionState::startServer(const SipMessage& request) {
  const Data& bytes = request.getReceivedBytes();
  // A copy of its own, because the request goes on to the transaction user while ownResponse may
  // need the bytes later.
  mRequestBytes = Data(bytes.data(), bytes.size());
  mTarget = request.getSource();
  const Via& via = request.header(h_Vias).front();
  // RFC 3261 section 18.2.2 and RFC 3581: over a stream the response takes
  // the request's connection; over UDP it goes to the source address, and to
  // the source port only when the client asked for rport.
  if (!resip::isReliable(mTarget.getType()) && !via.exists(p_rport)) {
    mTarget.setPort(via.sentPort() != 0 ? via.sentPort() : 5060);
  }
  mDestination = mTarget;
  if (mMachine == ServerInvite) {
    addTimer(TransactionTimer::TimerTrying, 200);
  }
  awaitTu();
}

// The request object has gone to the transaction user, so it is parsed again from the kept bytes.
// A response above 100 gets a To tag, a 100 does not. On failure the result is empty, and resend
// then sends nothing.
Data TransactionState::ownResponse(int code) const {
  // Stamped again as the transport stamped it: the response's Via carries
  // received and rport (mTarget has the source address, and the source port
  // whenever rport asks for it).
  std::unique_ptr<SipMessage> request = SipMessage::make(mRequestBytes, true);
  if (!request || !Transport::stampReceived(*request, mTarget)) {
    return Data::Empty;
  }
  try {
    return ResponseHead(*request).response(code, code > 100 ? Helper::computeTag(4) : Data::Empty);
  } catch (const BaseException& e) {
    InfoLog(<< "No " << code << " for " << mKey << ": " << e);
    return Data::Empty;
  }
}

// With T1 at 500 ms a non-INVITE gets 64 s, twice the 32 s of the client's Timer F. For an INVITE
// only the deadline moves; no timer is added for each provisional response.
void TransactionState::awaitTu() {
  if (mMachine == ServerNonInvite) {
    // Well past the client's own time-out (Timer F, 64*T1).
    addTimer(TransactionTimer::TimerTu, 128 * TransactionTimer::T1);
    return;
  }
  // Three minutes at the default T1, as long as a proxy waits for a final
  // response (Timer C, RFC 3261 section 16.6); each provisional response
  // starts it again (section 13.3.1.1). TimerTrying arms TimerTu.
  mTuDeadlineMs = Timer::getTimeMs() + 360 * TransactionTimer::T1;
}

// An INVITE's timer may fire before a deadline that has moved. With a first deadline at 180 s and
// a provisional response at 60 s, it fires at 180 s, finds the deadline at 240 s and is armed for
// the other 60 s. For a non-INVITE the timer itself is the limit, so it ends at once.
void TransactionState::checkTuOverdue() {
  const uint64_t now = Timer::getTimeMs();
  if (mMachine == ServerInvite && now < mTuDeadlineMs) {
    addTimer(TransactionTimer::TimerTu, static_cast<uint32_t>(mTuDeadlineMs - now));
    return;
  }
  InfoLog(<< "No final response from the transaction user for " << mKey);
  terminate();
}

void TransactionState::respondToInvite(std::unique_ptr<SipMessage> response) {
  const int code = statusOf(*response);
  if (code / 100 == 2) {
    // The transaction user retransmits its 2xx itself (RFC 6026).
    sendOnceToWire(*response);
    mRequestBytes = Data();
    mState = Accepted;
    addTimer(TransactionTimer::TimerL, sixtyFourT1());
    return;
  }
  sendToWire(*response, mTarget);
  if (code < 200) {
    awaitTu();
    return;
  }
  mRequestBytes = Data();
  mState = Completed;
  keepOnlyFinalBytes();
  // Over a stream the final response is sent once, yet Timer H still runs, because the ACK is
  // awaited on each transport.
  if (!isReliable()) {
    addTimer(TransactionTimer::TimerG, TransactionTimer::T1);
  }
  addTimer(TransactionTimer::TimerH, sixtyFourT1());
}

void TransactionState::respondToNonInvite(std::unique_ptr<SipMessage> response) {
  const bool final = statusOf(*response) >= 200;
  if (final && isReliable()) {
    sendOnceToWire(*response);  // the transaction ends at once (Timer J is zero)
  } else {
    // Keeps the encoded bytes in mLastBytes, so a repeated request gets the same response again.
    sendToWire(*response, mTarget);
  }
  if (!final) {
    mState = Proceeding;
    return;
  }
  mState = Completed;
  // Marks the request as answered: abandonAll will not send a 503 after this.
  mRequestBytes = Data();
  keepOnlyFinalBytes();
  awaitRetransmissions(TransactionTimer::TimerJ, sixtyFourT1());
}

void TransactionState::dropLateResponse(const SipMessage& response) {
  DebugLog(<< "Dropped a response for a finished transaction: " << response.brief());
}

void TransactionState::keepOnlyFinalBytes() {
  mLastBytes = Data(mLastBytes.data(), mLastBytes.size());  // without the encoder's spare room
}

// Skips the message when the request was released or handed over, but ends the transaction in
// either case.
void TransactionState::failToTu(int responseCode) {
  if (mRequest) {
    sendToTu(failureFor(*mRequest, responseCode));
  }
  terminate();
}

void TransactionState::sendToTu(std::unique_ptr<SipMessage> msg) {
  msg->setTransactionUser(mTu);
  mController.postToTu(std::move(msg));
}

// Besides sending, this records where the message went in mDestination and its bytes in
// mLastBytes; resend depends on both.
bool TransactionState::sendToWire(SipMessage& msg, const Tuple& target) {
  return mController.transportSelector().transmit(msg, target, mDestination, mLastBytes, mKey);
}

void TransactionState::sendOnceToWire(SipMessage& response) {
  // Clears an earlier provisional response, so that a later resend cannot repeat it after the
  // final one.
  mLastBytes = Data();
  mController.transportSelector().transmitOnce(response, mTarget, mDestination, mKey);
}

void TransactionState::resend() {
  if (mLastBytes.empty()) {
    return;
  }
  mController.transportSelector().retransmit(mDestination, mLastBytes, mKey);
}

// The timer carries the key and not a pointer, so it may outlive its transaction. It also carries
// its own duration, from which the machines work out the next, doubled wait.
void TransactionState::addTimer(TransactionTimer::Type type, uint32_t ms) {
  mController.timerQueue().add(TransactionTimer(mKey, type, ms), ms);
}

// Keeps a finished transaction for the given time to meet retransmissions. Over a stream none are
// expected and it ends at once, so callers set their state before this.
void TransactionState::awaitRetransmissions(TransactionTimer::Type type, uint32_t unreliableMs) {
  if (isReliable()) {
    terminate();
    return;
  }
  addTimer(type, unreliableMs);
}

bool TransactionState::isReliable() const {
  // Qualified because the member function of the same name hides the free one.
  return resip::isReliable(mTarget.getType());
}

// Only marks the end. The object must live on, as functions further up the call chain still use
// its members; they remove the entry when they are done.
void TransactionState::terminate() {
  mState = Terminated;
}

}  // namespace resip
