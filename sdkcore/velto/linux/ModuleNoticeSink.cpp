/*
 * Wraps each address notice in a newly allocated message and posts it to the module's callback
 * thread, together with the location the caller passed in.
 */
#include "velto/linux/ModuleNoticeSink.h"

#include <utility>

#include "velto/CallbackData.h"
#include "velto/VeltoModule.h"
#include "velto/vlto_rtc/typed_message_data.h"

namespace Velto {

void ModuleNoticeSink::onNetNotice(const vlto_rtc::Location& postedFrom, bool added) {
  NetMonitorData notice;
  notice.added = added;
  module.postEvent(postedFrom, kEventNetworkNotice,
                   new vlto_rtc::TypedMessageData<NetMonitorData>(std::move(notice)));
}

}  // namespace Velto
