#include "stack/TransactionState.hxx"

#include <algorithm>

#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"
#include "stack/CloseAllTcpTlsConn.hxx"
#include "stack/CloseTcpConnTransport.hxx"
#include "stack/ConnectionCorrupted.hxx"
#include "stack/ConnectionTerminated.hxx"
#include "stack/DnsInterface.hxx"
#include "stack/DnsResult.hxx"
#include "stack/Helper.hxx"
#include "stack/KeepAlivePong.hxx"
#include "stack/RemoveTransport.hxx"
#include "stack/SendKeepAliveCmd.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TimerMessage.hxx"
#include "stack/TransactionController.hxx"
#include "stack/TransactionTerminated.hxx"
#include "stack/TransactionUser.hxx"
#include "stack/TransportFailure.hxx"
#include "stack/TuSelector.hxx"

namespace resip {

namespace {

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
    return uint64_t{response.header(h_RetryAfter).value()} * 1000;
  }
  return DnsResult::kDefaultBlacklistMs;
}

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
    if (std::unique_ptr<Message> completion = close->takeCompletion()) {
      controller.tuSelector().add(std::move(completion), TimeLimitFifo<Message>::InternalElement);
    }
    return true;
  }
  if (auto* remove = dynamic_cast<RemoveTransport*>(msg.get())) {
    msg.release();
    controller.transportSelector().removeTransport(remove->getTransportKey(),
                                                   std::unique_ptr<RemoveTransport>(remove));
    return true;
  }
  return false;
}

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
  void proceed() {
    switch (mResult->available()) {
      case DnsResult::Pending:
        return;
      case DnsResult::Available: {
        Tuple destination;
        Data bytes;
        mController.transportSelector().transmit(*mMsg, mResult->next(), destination, bytes,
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

TransactionState::TransactionState(TransactionController& controller, Machine machine,
                                   const Data& key, TransactionUser* tu)
    : mController(controller),
      mMachine(machine),
      mState(machine == ClientInvite ? Calling : (machine == ServerInvite ? Proceeding : Trying)),
      mKey(key),
      mTuKey(key),
      mTu(tu) {}

TransactionState::~TransactionState() {
  if (mDnsResult != nullptr) {
    mDnsResult->destroy();
  }
}

Data TransactionState::transactionKey(const SipMessage& msg) {
  const Data& tid = msg.getTransactionId();
  if (tid.empty()) {
    return Data::Empty;
  }
  return msg.method() == CANCEL ? tid + "|cancel" : tid;
}

void TransactionState::process(TransactionController& controller,
                               std::unique_ptr<TransactionMessage> msg) {
  if (auto* sip = dynamic_cast<SipMessage*>(msg.get())) {
    std::unique_ptr<SipMessage> owned(sip);
    msg.release();
    const bool external = owned->isExternal();
    try {
      if (external) {
        processFromWire(controller, std::move(owned));
      } else {
        processFromTu(controller, std::move(owned));
      }
    } catch (const BaseException& e) {
      InfoLog(<< "Dropped a message the transaction layer cannot handle: " << e);
    }
    return;
  }
  if (const auto* timer = dynamic_cast<const TimerMessage*>(msg.get())) {
    const bool client = timer->isClientTransaction();
    auto& transactions = client ? controller.clientTransactions() : controller.serverTransactions();
    const auto it = transactions.find(timer->getTransactionId());
    if (it != transactions.end()) {
      it->second->processTimer(*timer);
      removeIfTerminated(controller, timer->getTransactionId(), client);
    }
    return;
  }
  if (const auto* failure = dynamic_cast<const TransportFailure*>(msg.get())) {
    for (bool client : {true, false}) {
      auto& transactions =
          client ? controller.clientTransactions() : controller.serverTransactions();
      const auto it = transactions.find(failure->getTransactionId());
      if (it != transactions.end()) {
        it->second->processTransportFailure(*failure);
        removeIfTerminated(controller, failure->getTransactionId(), client);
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

void TransactionState::removeIfTerminated(TransactionController& controller, const Data& key,
                                          bool client) {
  auto& transactions = client ? controller.clientTransactions() : controller.serverTransactions();
  const auto it = transactions.find(key);
  if (it == transactions.end() || it->second->mState != Terminated) {
    return;
  }
  const TransactionState& ended = *it->second;
  if (ended.mTuKey != ended.mKey) {
    auto& failedOver = controller.failedOverKeys();
    const auto alias = failedOver.find(ended.mTuKey);
    if (alias != failedOver.end() && alias->second == ended.mKey) {
      failedOver.erase(alias);
    }
  }
  TransactionUser* tu = ended.mTu;
  if (!ended.mSuperseded && tu != nullptr && tu->isRegisteredForTransactionTermination()) {
    tu->post(std::make_unique<TransactionTerminated>(ended.mTuKey, client, tu));
  }
  transactions.erase(it);
}

void TransactionState::processFromTu(TransactionController& controller,
                                     std::unique_ptr<SipMessage> msg) {
  if (msg->isResponse()) {
    const Data key = transactionKey(*msg);
    auto& servers = controller.serverTransactions();
    const auto it = servers.find(key);
    if (it == servers.end()) {
      sendStateless(controller, std::move(msg));
      return;
    }
    it->second->processTuResponse(std::move(msg));
    removeIfTerminated(controller, key, false);
    return;
  }
  if (msg->method() == ACK) {
    sendStateless(controller, std::move(msg));  // the ACK of a 2xx belongs to no transaction
    return;
  }
  if (!msg->exists(h_Vias) || msg->header(h_Vias).empty()) {
    msg->header(h_Vias).push_back(Via());
  }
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
  const Data key = transactionKey(*msg);
  if (key.empty() || clients.count(key) != 0) {
    WarningLog(<< "Dropped a request whose transaction exists already: " << msg->brief());
    return;
  }
  const Tuple* sameDestinationAs = nullptr;
  if (msg->method() == CANCEL) {
    // RFC 3261 section 9.1: a CANCEL goes where its INVITE went.
    const auto invite = clients.find(msg->getTransactionId());
    if (invite != clients.end()) {
      sameDestinationAs = &invite->second->mDestination;
    }
  }
  const Machine machine = msg->method() == INVITE ? ClientInvite : ClientNonInvite;
  auto transaction =
      std::make_unique<TransactionState>(controller, machine, key, msg->getTransactionUser());
  TransactionState& started = *transaction;
  clients[key] = std::move(transaction);
  started.startClient(std::move(msg), sameDestinationAs);
  removeIfTerminated(controller, key, true);
}

void TransactionState::processFromWire(TransactionController& controller,
                                       std::unique_ptr<SipMessage> msg) {
  const Data key = transactionKey(*msg);
  if (key.empty()) {
    InfoLog(<< "Dropped a message without transaction id: " << msg->brief());
    return;
  }
  if (msg->isResponse()) {
    auto& clients = controller.clientTransactions();
    const auto it = clients.find(key);
    if (it == clients.end()) {
      processStrayResponse(controller, std::move(msg));
      return;
    }
    it->second->processClientResponse(std::move(msg));
    removeIfTerminated(controller, key, true);
    return;
  }
  auto& servers = controller.serverTransactions();
  const auto it = servers.find(key);
  if (it != servers.end()) {
    it->second->processServerRetransmission(std::move(msg));
    removeIfTerminated(controller, key, false);
  } else if (msg->method() == ACK) {
    controller.tuSelector().add(std::move(msg), TimeLimitFifo<Message>::InternalElement);
  } else if (msg->method() == CANCEL) {
    processCancel(controller, std::move(msg));
  } else if (controller.isShuttingDown()) {
    refuseNewRequest(controller, std::move(msg));
  } else {
    processNewRequest(controller, std::move(msg));
  }
}

void TransactionState::processNewRequest(TransactionController& controller,
                                         std::unique_ptr<SipMessage> request) {
  const Data key = transactionKey(*request);
  const Machine machine = request->method() == INVITE ? ServerInvite : ServerNonInvite;
  TransactionUser* tu = controller.tuSelector().selectTransactionUser(*request);
  auto transaction = std::make_unique<TransactionState>(controller, machine, key, tu);
  TransactionState& started = *transaction;
  controller.serverTransactions()[key] = std::move(transaction);
  started.startServer(*request);
  request->setTransactionUser(tu);
  controller.tuSelector().add(std::move(request), TimeLimitFifo<Message>::InternalElement);
}

void TransactionState::processCancel(TransactionController& controller,
                                     std::unique_ptr<SipMessage> cancel) {
  const Data key = transactionKey(*cancel);
  auto& servers = controller.serverTransactions();
  const auto invite = servers.find(cancel->getTransactionId());
  const bool found = invite != servers.end() && invite->second->mMachine == ServerInvite;
  TransactionUser* tu = found ? invite->second->mTu : nullptr;
  auto transaction = std::make_unique<TransactionState>(controller, ServerNonInvite, key, tu);
  TransactionState& started = *transaction;
  servers[key] = std::move(transaction);
  started.startServer(*cancel);
  // RFC 3261 section 9.2: the CANCEL is answered at once; the INVITE's TU
  // then ends the INVITE with 487.
  started.processTuResponse(Helper::makeResponse(*cancel, found ? 200 : 481));
  if (found) {
    cancel->setTransactionUser(tu);
    controller.tuSelector().add(std::move(cancel), TimeLimitFifo<Message>::InternalElement);
  }
  removeIfTerminated(controller, key, false);
}

void TransactionState::refuseNewRequest(TransactionController& controller,
                                        std::unique_ptr<SipMessage> msg) {
  std::unique_ptr<SipMessage> refusal = Helper::makeResponse(*msg, 503);
  if (msg->isExternal()) {
    sendStateless(controller, std::move(refusal));
    return;
  }
  InfoLog(<< "Stack is shutting down; refused " << msg->brief());
  refusal->setTransactionUser(msg->getTransactionUser());
  controller.tuSelector().add(std::move(refusal), TimeLimitFifo<Message>::InternalElement);
}

void TransactionState::abandonAll(TransactionController& controller) {
  controller.statelessSends().clear();
  for (bool client : {true, false}) {
    auto& transactions = client ? controller.clientTransactions() : controller.serverTransactions();
    std::vector<Data> keys;
    for (auto& [key, transaction] : transactions) {
      const bool waiting = client && transaction->mState != Completed &&
                           transaction->mState != Accepted && !transaction->mSuperseded;
      const bool unanswered =
          !client && (transaction->mState == Trying || transaction->mState == Proceeding);
      if (waiting) {
        transaction->failToTu(503);
      } else if (unanswered) {
        // The peer is not left waiting for an answer that will not come.
        transaction->sendToWire(*Helper::makeResponse(*transaction->mRequest, 503),
                                transaction->mTarget);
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
    controller.tuSelector().add(std::move(response), TimeLimitFifo<Message>::InternalElement);
    return;
  }
  DebugLog(<< "Dropped a stray response: " << response->brief());
}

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
    Data bytes;
    controller.transportSelector().transmit(*msg, responseTarget(*msg), destination, bytes,
                                            Data::Empty);
    return;
  }
  const uint64_t id = controller.nextStatelessSendId();
  auto send = std::make_unique<StatelessSend>(controller, std::move(msg), id);
  StatelessSend& started = *send;
  controller.statelessSends()[id] = std::move(send);
  started.start();
}

void TransactionState::startClient(std::unique_ptr<SipMessage> request,
                                   const Tuple* sameDestinationAs) {
  mRequest = std::move(request);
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

void TransactionState::handle(DnsResult* /*result*/) {
  if (mState == Terminated || mDnsResult == nullptr) {
    return;
  }
  sendToNextTarget();
  const Data key(mKey);  // the transaction may end here
  removeIfTerminated(mController, key, true);
}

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
  if (!via.sentHost().empty() && toTransportType(via.transport()) != mTarget.getType()) {
    via.sentHost() = Data::Empty;
    via.sentPort() = 0;
  }
}

bool TransactionState::canFailOver() const {
  if (mDnsResult == nullptr || mDnsResult->isNumericTarget()) {
    return false;
  }
  // An INVITE answered provisionally has reached its server: no fail-over.
  return mMachine == ClientInvite ? mState == Calling : (mState == Trying || mState == Proceeding);
}

void TransactionState::failOver(uint64_t blacklistMs, std::unique_ptr<SipMessage> failure) {
  InfoLog(<< "Failing over " << mKey << " from " << mTarget);
  mDnsResult->blacklistLast(blacklistMs);
  auto retry = std::make_unique<SipMessage>(*mRequest);
  retry->header(h_Vias).front().param(p_branch).reset(Random::getRandomHex(8));
  const Data key = transactionKey(*retry);
  auto transaction = std::make_unique<TransactionState>(mController, mMachine, key, mTu);
  TransactionState& next = *transaction;
  next.mTuKey = mTuKey;
  next.mFailure = std::move(failure);
  next.mRequest = std::move(retry);
  next.mDnsResult = mDnsResult;
  mDnsResult->setSink(&next);
  mDnsResult = nullptr;
  mSuperseded = true;
  if (mState != Completed) {
    terminate();
  }
  mController.clientTransactions()[key] = std::move(transaction);
  mController.failedOverKeys()[mTuKey] = key;
  next.sendToNextTarget();
  removeIfTerminated(mController, key, true);
}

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

void TransactionState::processClientResponse(std::unique_ptr<SipMessage> response) {
  const int code = statusOf(*response);
  const bool active = mState == Calling || mState == Trying || mState == Proceeding;
  if (mMachine == ClientNonInvite) {
    if (!active) {
      return;  // Completed: retransmissions are absorbed
    }
    if (code < 200) {
      mState = Proceeding;
      sendToTu(std::move(response));
      return;
    }
    if (code == 503 && canFailOver()) {
      const uint64_t blacklistMs = retryAfterMs(*response);
      failOver(blacklistMs, std::move(response));
      return;
    }
    mState = Completed;
    sendToTu(std::move(response));
    addTimer(TransactionTimer::TimerK, isReliable() ? 0 : TransactionTimer::T4);
    return;
  }
  if (code < 200) {
    if (active) {
      mState = Proceeding;
      sendToTu(std::move(response));
    }
  } else if (code < 300) {
    if (active) {
      mState = Accepted;
      addTimer(TransactionTimer::TimerM, sixtyFourT1());
      sendToTu(std::move(response));
    } else if (mState == Accepted) {
      sendToTu(std::move(response));  // the TU ACKs every 2xx (RFC 6026)
    }
  } else {
    processClientInviteFinal(std::move(response));
  }
}

void TransactionState::processClientInviteFinal(std::unique_ptr<SipMessage> response) {
  if (mState == Calling || mState == Proceeding) {
    const bool failingOver = statusOf(*response) == 503 && canFailOver();
    sendFailureAck(*response);
    mState = Completed;
    addTimer(TransactionTimer::TimerD, isReliable() ? 0 : TransactionTimer::TD);
    if (failingOver) {
      // This one stays to absorb retransmissions of the 503.
      const uint64_t blacklistMs = retryAfterMs(*response);
      failOver(blacklistMs, std::move(response));
      return;
    }
    sendToTu(std::move(response));
  } else if (mState == Completed && !mAckBytes.empty()) {
    mController.transportSelector().retransmit(mDestination, mAckBytes, Data::Empty);
  }
}

void TransactionState::sendFailureAck(const SipMessage& response) {
  std::unique_ptr<SipMessage> ack = Helper::makeFailureAck(*mRequest, response);
  Tuple ackDestination;
  mController.transportSelector().transmit(*ack, mDestination, ackDestination, mAckBytes,
                                           Data::Empty);
}

void TransactionState::startServer(const SipMessage& request) {
  mRequest = std::make_unique<SipMessage>(request);
  mTarget = request.getSource();
  const Via& via = request.header(h_Vias).front();
  // RFC 3261 section 18.2.2 and RFC 3581: over a stream the response takes
  // the request's connection; over UDP it goes to the source address, and to
  // the source port only when the client asked for rport.
  if (!resip::isReliable(mTarget.getType()) && !via.exists(p_rport)) {
    mTarget.setPort(via.sentPort() != 0 ? via.sentPort() : 5060);
  }
  if (mMachine == ServerInvite) {
    sendToWire(*Helper::makeResponse(request, 100), mTarget);
  }
}

void TransactionState::processServerRetransmission(std::unique_ptr<SipMessage> request) {
  if (request->method() == ACK) {
    if (mMachine == ServerInvite && mState == Completed) {
      mState = Confirmed;
      addTimer(TransactionTimer::TimerI, isReliable() ? 0 : TransactionTimer::T4);
    } else if (mState == Accepted) {
      request->setTransactionUser(mTu);
      mController.tuSelector().add(std::move(request), TimeLimitFifo<Message>::InternalElement);
    }
    return;
  }
  const bool answered = mState == Completed || (mState == Proceeding && !mLastBytes.empty());
  if (answered) {
    resend();
  }
}

void TransactionState::processTuResponse(std::unique_ptr<SipMessage> response) {
  const int code = statusOf(*response);
  const bool open = mState == Trying || mState == Proceeding;
  if (mMachine == ServerNonInvite) {
    if (!open) {
      DebugLog(<< "Dropped a response for a finished transaction: " << response->brief());
      return;
    }
    sendToWire(*response, mTarget);
    if (code < 200) {
      mState = Proceeding;
    } else {
      mState = Completed;
      addTimer(TransactionTimer::TimerJ, isReliable() ? 0 : sixtyFourT1());
    }
    return;
  }
  if (mState == Accepted && code / 100 == 2) {
    sendToWire(*response, mTarget);  // the TU retransmits its 2xx (RFC 6026)
    return;
  }
  if (mState != Proceeding) {
    DebugLog(<< "Dropped a response for a finished transaction: " << response->brief());
    return;
  }
  sendToWire(*response, mTarget);
  if (code < 200) {
    return;
  }
  if (code < 300) {
    mState = Accepted;
    addTimer(TransactionTimer::TimerL, sixtyFourT1());
    return;
  }
  mState = Completed;
  if (!isReliable()) {
    addTimer(TransactionTimer::TimerG, TransactionTimer::T1);
  }
  addTimer(TransactionTimer::TimerH, sixtyFourT1());
}

void TransactionState::processTimer(const TimerMessage& timer) {
  const uint32_t doubled = std::min(2 * timer.getDuration(), TransactionTimer::T2);
  switch (timer.getType()) {
    case TransactionTimer::TimerA:
      if (mState == Calling) {
        resend();
        addTimer(TransactionTimer::TimerA, 2 * timer.getDuration());
      }
      break;
    case TransactionTimer::TimerB:
      if (mState == Calling) {
        timeOut();
      }
      break;
    case TransactionTimer::TimerE1:
    case TransactionTimer::TimerE2:
      if (mState == Trying || mState == Proceeding) {
        resend();
        addTimer(TransactionTimer::TimerE2, mState == Trying ? doubled : TransactionTimer::T2);
      }
      break;
    case TransactionTimer::TimerF:
      if (mState == Trying || mState == Proceeding) {
        timeOut();
      }
      break;
    case TransactionTimer::TimerG:
      if (mState == Completed) {
        resend();
        addTimer(TransactionTimer::TimerG, doubled);
      }
      break;
    case TransactionTimer::TimerH:
      if (mState == Completed) {
        InfoLog(<< "No ACK for the final response of " << mKey);
        terminate();
      }
      break;
    case TransactionTimer::TimerD:
    case TransactionTimer::TimerJ:
    case TransactionTimer::TimerK:
      if (mState == Completed) {
        terminate();
      }
      break;
    case TransactionTimer::TimerI:
      if (mState == Confirmed) {
        terminate();
      }
      break;
    case TransactionTimer::TimerL:
    case TransactionTimer::TimerM:
      if (mState == Accepted) {
        terminate();
      }
      break;
  }
}

void TransactionState::processTransportFailure(const TransportFailure& failure) {
  InfoLog(<< "Transport failure for " << mKey << " reason=" << failure.getFailureReason());
  const bool clientWaiting = (mMachine == ClientInvite || mMachine == ClientNonInvite) &&
                             (mState == Calling || mState == Trying || mState == Proceeding);
  if (clientWaiting && canFailOver()) {
    failOver(DnsResult::kDefaultBlacklistMs, Helper::makeResponse(*mRequest, 503));
  } else if (clientWaiting) {
    failToTu(503);
  } else {
    terminate();
  }
}

void TransactionState::timeOut() {
  if (canFailOver()) {
    failOver(DnsResult::kDefaultBlacklistMs, Helper::makeResponse(*mRequest, 408));
  } else {
    failToTu(408);
  }
}

void TransactionState::failToTu(int responseCode) {
  if (mRequest) {
    sendToTu(Helper::makeResponse(*mRequest, responseCode));
  }
  terminate();
}

void TransactionState::sendToTu(std::unique_ptr<SipMessage> msg) {
  msg->setTransactionUser(mTu);
  mController.tuSelector().add(std::move(msg), TimeLimitFifo<Message>::InternalElement);
}

bool TransactionState::sendToWire(SipMessage& msg, const Tuple& target) {
  return mController.transportSelector().transmit(msg, target, mDestination, mLastBytes, mKey);
}

void TransactionState::resend() {
  mController.transportSelector().retransmit(mDestination, mLastBytes, mKey);
}

void TransactionState::addTimer(TransactionTimer::Type type, uint32_t ms) {
  mController.timerQueue().add(TransactionTimer(mKey, type, ms), ms);
}

bool TransactionState::isReliable() const {
  return resip::isReliable(mTarget.getType());
}

void TransactionState::terminate() {
  mState = Terminated;
}

}  // namespace resip
