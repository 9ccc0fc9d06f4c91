// The module's transfers: blind and attended transfer of a call, and its
// reactions to a transfer's outcome and to a call that takes over from
// another (a peer's REFER, an INVITE with Replaces).

#include <string>
#include <utility>

#include "stack/NameAddr.hxx"
#include "velto/CallControl.h"
#include "velto/DestData.h"
#include "velto/LogLine.h"
#include "velto/VeltoModule.h"

namespace Velto {

namespace {

// A ringing incoming call is redirected, a connected or held one referred.
bool transferableBlind(const CallRecord& call) {
  return (call.state == kCallIncoming && call.incoming) || call.state == kCallConnected ||
         call.state == kCallHeld;
}

}  // namespace

// The target is resolved against the call's own account.
ErrorCode VeltoModule::transferBlind(uint32_t callId, const char* toExt) {
  if (toExt == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    VELTO_LOG_INFO(<< "transferBlind callId:" << callId << " toExt:" << toExt);
    CallRecord* call = registry->findCall(callId);
    if (call == nullptr) {
      return VELTO_ERR_CALL_NOT_FOUND;
    }
    if (call->transferPending) {
      return VELTO_ERR_REFER_PENDING;
    }
    if (!transferableBlind(*call)) {
      return VELTO_ERR_TRANSFER_BAD_STATE;
    }
    DestData dest;
    dest.extension = toExt;
    dest.accountId = call->accId;
    resip::NameAddr target;
    const ErrorCode resolved = registry->makeCallDestination(dest, target, false);
    if (resolved != VELTO_SUCCESS) {
      return resolved;
    }
    call->transferPending = true;
    callControl->transferBlind(callId, target);
    return VELTO_SUCCESS;
  });
}

// Both calls await the outcome, which call control reports for fromCallId.
ErrorCode VeltoModule::transferAttended(uint32_t fromCallId, uint32_t toCallId) {
  if (fromCallId == toCallId) {
    return VELTO_ERR_TRANSFER_SAME_CALL;
  }
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    VELTO_LOG_INFO(<< "transferAttended fromCallId:" << fromCallId << " toCallId:" << toCallId);
    for (const uint32_t callId : {fromCallId, toCallId}) {
      const CallRecord* call = registry->findCall(callId);
      if (call == nullptr) {
        return VELTO_ERR_CALL_NOT_FOUND;
      }
      if (call->transferPending) {
        return VELTO_ERR_REFER_PENDING;
      }
    }
    registry->markAttendedTransfer(fromCallId, toCallId);
    callControl->transferAttended(fromCallId, toCallId);
    return VELTO_SUCCESS;
  });
}

// The transfer is over whatever its outcome; a call handed on to its target
// ends here.
void VeltoModule::onCallTransferred(uint32_t callId, uint32_t statusCode) {
  withCallRecord(callId, [&](CallRecord&) VLTO_REQUIRES(mutex) {
    registry->endTransfer(callId);
    if (statusCode == 0) {
      bye(callId);
    }
  });
}

// The new call ends the old one once it is connected.
void VeltoModule::onCallRedirected(uint32_t origCallId, uint32_t relatedCallId,
                                   std::string&& sipMessage) {
  withCallRecord(origCallId, [&](CallRecord&) VLTO_REQUIRES(mutex) {
    registry->addRelatedCall(origCallId, relatedCallId);
    registry->setCallSipMessage(origCallId, std::move(sipMessage));
  });
}

}  // namespace Velto
