#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "dum/DialogSetId.hxx"
#include "stack/Uri.hxx"

namespace resip {

class DialogSet;
class SipMessage;

// Follows redirects of our INVITEs (RFC 3261 section 8.1.3.4): the Contacts
// of every 3xx join the targets of the dialog set, which are tried one
// after the other, highest q first (equal q in the order received), each
// once, at most kMaxTargets per dialog set. A target that fails moves on to
// the next one. The RedirectHandler hears of each 3xx and may stop before
// each new target. Owned by the dialog usage manager; its thread only.
class RedirectManager {
 public:
  static constexpr size_t kMaxTargets = 20;

  virtual ~RedirectManager();

  // response (3xx-6xx) failed request, the dialog set's INVITE. True when
  // a target is left and the handler agrees: request then has it as its
  // Request-URI and the caller sends it again.
  virtual bool handle(DialogSet& dialogSet, SipMessage& request, const SipMessage& response);
  // The dialog set's INVITE is over: its targets are forgotten.
  void removeDialogSet(const DialogSetId& id);

 private:
  struct Target {
    Uri uri;
    uint32_t q;
  };
  struct TargetSet {
    std::vector<Target> pending;
    std::vector<Uri> tried;
  };

  static void addContacts(TargetSet& targets, const SipMessage& response);
  static bool known(const TargetSet& targets, const Uri& uri);

  std::unordered_map<DialogSetId, TargetSet> mTargets;
};

}  // namespace resip
