#pragma once

#include <iosfwd>
#include <memory>

#include "dum/DumCommand.hxx"
#include "stack/SourceInterfaceCompletion.hxx"
#include "stack/Uri.hxx"

namespace resip {

class DialogUsageManager;
class UserProfile;

// Asks the stack (SipStack::determineSourceInterface) for the local address
// through which an account's transport reaches the account's server, and
// comes back with it to the dialog usage manager, which executes it on its
// own thread. No answer comes when no target can be reached. It does nothing
// itself; the asker's subclass carries the reaction.
class DetermineSrcInterfaceCmd : public DumCommandAdapter, public SourceInterfaceCompletion {
 public:
  // The profile is read here, on the asking thread: the target is its
  // outbound proxy when it has one, else its default From URI. dum (not
  // owned) outlives the command; transportKey names the account's transport.
  DetermineSrcInterfaceCmd(DialogUsageManager& dum, std::shared_ptr<UserProfile> profile,
                           TransportKey transportKey);

  const std::shared_ptr<UserProfile>& getProfile() const { return mProfile; }
  // The address found (no port); empty before the answer.
  const Data& getSource() const { return mSource; }

  void executeCommand() override {}
  std::ostream& encode(std::ostream& str) const override { return str; }

  // SourceInterfaceCompletion
  const Uri& sourceTarget() const override { return mTarget; }
  TransportKey sourceTransportKey() const override { return mTransportKey; }
  void setSource(const Data& source) override { mSource = source; }
  Message& message() override { return *this; }

 private:
  std::shared_ptr<UserProfile> mProfile;
  TransportKey mTransportKey;
  Uri mTarget;
  Data mSource;
};

}  // namespace resip
