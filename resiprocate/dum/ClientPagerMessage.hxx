#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "dum/DialogUsageManager.hxx"
#include "dum/NonDialogUsage.hxx"

namespace resip {

class Contents;

// Sends pages (MESSAGE requests, RFC 3428) to one target, one at a time:
// pages given while one is in flight wait in order. Each page is a copy of
// the request template with its body; headers the application adds to the
// template go out with every page. Results go to the
// ClientPagerMessageHandler; the usage lasts until end.
class ClientPagerMessage : public NonDialogUsage {
 public:
  ClientPagerMessageHandle getHandle() { return ClientPagerMessageHandle(mHam, getId()); }

  // The request template.
  SipMessage& getMessageRequest() { return *mTemplate; }
  // Queues a page; level other than None is not available and sends the
  // page unprotected, with a log line.
  void page(std::unique_ptr<Contents> contents,
            DialogUsageManager::EncryptionLevel level = DialogUsageManager::None);
  // Pages in flight or waiting.
  size_t msgQueued() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return mQueue.size();
  }

  // Drops waiting pages and ends the usage.
  void end() override;
  void dispatch(const SipMessage& msg) override;
  void dispatch(const DumTimeout& timer) override;

 protected:
  friend class DialogUsageManager;
  ClientPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet,
                     std::shared_ptr<SipMessage> pageTemplate);
  ~ClientPagerMessage() override;

 private:
  std::unique_ptr<SipMessage> makePage(const Contents& contents) VLTO_RUN_ON(ownerThread());
  void sendFront() VLTO_RUN_ON(ownerThread());

  const std::shared_ptr<SipMessage> mTemplate;
  uint32_t mCSeq VLTO_GUARDED_BY(ownerThread());
  // The page in flight first.
  std::deque<std::unique_ptr<Contents>> mQueue VLTO_GUARDED_BY(ownerThread());
  bool mInFlight VLTO_GUARDED_BY(ownerThread()) = false;
};

}  // namespace resip
