/*
 * Names the dialog usage manager as the command's recipient and stores the key.
 */
#include "dum/TransportKeyCmd.hxx"

#include "dum/DialogUsageManager.hxx"

namespace resip {

TransportKeyCmd::TransportKeyCmd(DialogUsageManager& dum, TransportKey key) : mKey(key) {
  setTransactionUser(&dum);
}

}  // namespace resip
