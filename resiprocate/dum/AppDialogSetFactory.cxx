/*
 * Makes a plain AppDialogSet on the heap for each incoming request, whatever the request holds.
 */
#include "dum/AppDialogSetFactory.hxx"

#include "dum/AppDialogSet.hxx"

namespace resip {

AppDialogSet* AppDialogSetFactory::createAppDialogSet(DialogUsageManager& dum,
                                                      const SipMessage& /*request*/) {
  return new AppDialogSet(dum);
}

}  // namespace resip
