/*
 * Queues message bodies and sends each one as a copy of the template with its own body and CSeq.
 * The front of mQueue is the page being sent and stays there until its final answer, so that a
 * challenged page can be built again from it. The answer then raises mCSeq and goes to the
 * handler.
 */
#include "dum/ClientPagerMessage.hxx"

#include "dum/ClientPagerMessageHandler.hxx"
#include "dum/DialogSet.hxx"
#include "dum/StoredRequest.hxx"
#include "rutil/Logger.hxx"
#include "stack/Contents.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

ClientPagerMessage::ClientPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet,
                                       std::shared_ptr<SipMessage> pageTemplate)
    : NonDialogUsage(dum, dialogSet),
      mTemplate(std::move(pageTemplate)),
      mCSeq(mTemplate->header(h_CSeq).sequence()) {}

ClientPagerMessage::~ClientPagerMessage() = default;

void ClientPagerMessage::page(std::unique_ptr<Contents> contents,
                              DialogUsageManager::EncryptionLevel level) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Keeps null out of the queue, since sendFront and the retry after a challenge dereference its
  // front.
  if (!contents) {
    return;
  }
  if (level != DialogUsageManager::None) {
    WarningLog(<< "Pages cannot be signed or encrypted here; sending it as it is");
  }
  mQueue.push_back(std::move(contents));
  if (!mInFlight) {
    sendFront();
  }
}

std::unique_ptr<SipMessage> ClientPagerMessage::makePage(const Contents& contents) {
  std::unique_ptr<SipMessage> request = StoredRequest::copy(*mTemplate);
  request->header(h_CSeq).sequence() = mCSeq;
  request->setContents(&contents);
  return request;
}

void ClientPagerMessage::sendFront() {
  if (mQueue.empty()) {
    return;
  }
  mInFlight = true;
  send(makePage(*mQueue.front()));
}

void ClientPagerMessage::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (msg.isRequest() || !mInFlight) {
    return;
  }
  const int code = msg.header(h_StatusLine).statusCode();
  if (code < 200) {
    return;
  }
  if (code == 401 || code == 407) {
    std::unique_ptr<SipMessage> retry = makePage(*mQueue.front());
    // answerChallenge may change the CSeq of the retry, so it is read back and the next page
    // counts on from it. If the challenge is not answered, the 401 or 407 is reported as a failure
    // below.
    if (mDialogSet.answerChallenge(msg, *retry)) {
      mCSeq = retry->header(h_CSeq).sequence();
      send(std::move(retry));
      return;
    }
  }
  ++mCSeq;
  mInFlight = false;
  // Taken out of the queue so that onFailure can hand the body back; after a success it is freed
  // on return.
  std::unique_ptr<Contents> sent = std::move(mQueue.front());
  mQueue.pop_front();
  ClientPagerMessageHandler* handler = mDum.getClientPagerMessageHandler();
  if (handler != nullptr) {
    if (code < 300) {
      handler->onSuccess(getHandle(), msg);
    } else {
      handler->onFailure(getHandle(), msg, std::move(sent));
    }
  }
  if (!isDestroyed()) {
    sendFront();
  }
}

void ClientPagerMessage::dispatch(const DumTimeout& /*timer*/) {}

void ClientPagerMessage::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mQueue.clear();
  destroy();
}

}  // namespace resip
