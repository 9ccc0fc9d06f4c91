/*
 * Builds default settings records for the host and changes their fields one call at a time through
 * a flat C interface. A builder hands out a heap record and the setters fill it; nothing here
 * applies the values or keeps the pointer. Most setters pass their own name, the record and a
 * field pointer to a shared template that ends in update, which skips a null record and stops
 * exceptions from the change. Account and video setters also flag the field as chosen, while the
 * other records hold plain values. Nothing locks a record, so two threads must not fill one at
 * once.
 */
#include "velto/SettingsApi.h"

#include <exception>
#include <string>

#include "velto/AccData.h"
#include "velto/DestData.h"
#include "velto/IniData.h"
#include "velto/LogLine.h"
#include "velto/MsgData.h"
#include "velto/SubscrData.h"
#include "velto/VdoData.h"

namespace Velto {
namespace {

// Subscr_GetBLF fills in this pair. The second text is a subtype alone, without "application/" in
// front, because it goes into the mimeSubtype field.
constexpr const char* kBlfEventType = "dialog";
constexpr const char* kBlfMimeSubtype = "dialog-info+xml";
// Inclusive bound for setEnumerated: modes 0 to 3 are stored, 4 and above are refused.
constexpr uint8_t kHighestUpgradeToVideoMode = 3;

// Building a std::string from a null pointer is undefined, so null becomes an empty string. For
// the text setters this means that null clears the field rather than leaving it alone.
std::string textOrEmpty(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

bool isFilled(const char* text) {
  return text != nullptr && *text != '\0';
}

// Called from catch blocks inside noexcept functions, where a second exception would end the
// process. Writing the log line may itself need memory, so a failure there is dropped.
void reportFailure(const char* function, const char* error) noexcept {
  try {
    VELTO_LOG_ERROR(<< function << " failed: " << error);
  } catch (...) {
  }
}

// The host cannot take an exception: a builder that runs out of memory
// answers null.
template <typename Record>
Record* build(const char* function) noexcept {
  try {
    // Ownership of the raw pointer passes to the caller; no copy of it stays here.
    return new Record();
  } catch (const std::exception& e) {
    reportFailure(function, e.what());
  }
  // Reached after a logged failure. The setters ignore a null record, so a host that carries on
  // with this result changes nothing.
  return nullptr;
}

// Applies change to the record unless the record is null. A change that runs
// out of memory leaves the field as it was and is logged.
template <typename Record, typename Change>
void update(const char* function, Record* record, Change&& change) noexcept {
  if (record == nullptr) {
    return;
  }
  // The change runs before update returns, so the callers' lambdas can capture their arguments by
  // reference. Keep it that way: a change that was stored or posted to another thread would refer
  // to parameters that are gone.
  try {
    change(*record);
  } catch (const std::exception& e) {
    reportFailure(function, e.what());
  } catch (...) {
    reportFailure(function, "unknown error");
  }
}

// T is deduced from both the field and the value, so the two types must match exactly or the call
// does not compile. The on/off setters therefore pass enabled != 0, which is a bool; a host value
// of 2 is stored as true just as 1 is.
template <typename Record, typename T>
void setField(const char* function, Record* record, T Record::*field, T value) {
  update(function, record, [&](Record& r) { r.*field = std::move(value); });
}

// The new string is complete before the assignment starts, so running out of memory during the
// copy keeps the old text. The record holds its own copy, and the host may free its buffer once
// the call returns.
template <typename Record>
void setText(const char* function, Record* record, std::string Record::*field, const char* text) {
  update(function, record, [&](Record& r) { r.*field = textOrEmpty(text); });
}

template <typename Record, typename T>
void setSettable(const char* function, Record* record, Settable<T> Record::*field, T value) {
  update(function, record, [&](Record& r) { (r.*field).set(std::move(value)); });
}

// The text is built before set is entered, so a failed copy leaves both the value and isSet
// untouched. Null counts as a choice: the field becomes empty and is flagged.
template <typename Record>
void setSettableText(const char* function, Record* record, Settable<std::string> Record::*field,
                     const char* text) {
  update(function, record, [&](Record& r) { (r.*field).set(textOrEmpty(text)); });
}

// Accepts 0..highest; anything else leaves the field and its flag alone.
template <typename T>
void setEnumerated(const char* function, AccData* acc, Settable<T> AccData::*field, uint8_t value,
                   uint8_t highest, const char* valueName) {
  // Tested ahead of the range, so a null record with a bad value logs nothing.
  if (acc == nullptr) {
    return;
  }
  // The type is unsigned, so the upper bound is the whole check. With highest 3, a value of 3 goes
  // on to the cast, while 4 is logged and dropped. The cast below checks nothing, so the
  // enumerators must run from 0 to highest without gaps.
  if (value > highest) {
    // Widened because a uint8_t streams as a character: 65 would be logged as 'A'.
    VELTO_LOG_ERROR(<< "Bad '" << valueName << "' value: '" << static_cast<unsigned>(value) << "'");
    return;
  }
  setSettable(function, acc, field, static_cast<T>(value));
}

// The map is fetched through mapOf so that one helper serves both AccData, whose maps carry a
// flag, and DestData, whose map does not. Giving a name again replaces its value instead of adding
// a second entry.
template <typename Record>
void addMapEntry(const char* function, Record* record, HeaderMap& (*mapOf)(Record&),
                 const char* name, const char* value) {
  // Must come before mapOf, or a dropped entry would still flag the map as set. An empty value is
  // dropped like a null one, so it cannot be used to remove or blank an earlier entry.
  if (!isFilled(name) || !isFilled(value)) {
    return;
  }
  update(function, record, [&](Record& r) { mapOf(r)[name] = value; });
}

// Raises the flag as a side effect of handing the map out, so call it just for writing. A call
// that merely reads would make an update believe that the host had chosen headers.
HeaderMap& accXHeaders(AccData& acc) {
  acc.xHeaders.isSet = true;
  return acc.xHeaders.value;
}

HeaderMap& accXContactUriParams(AccData& acc) {
  acc.xContactUriParams.isSet = true;
  return acc.xContactUriParams.value;
}

HeaderMap& destXHeaders(DestData& dest) {
  return dest.xHeaders;
}

// Appends to whatever the list already holds, keeping the order of the calls and repeated ids. The
// flag is raised after the push, so a failed push on an untouched list leaves isSet false. The id
// is not checked here.
void addCodec(const char* function, AccData* acc, Settable<CodecList> AccData::*list,
              uint8_t codecId) {
  update(function, acc, [&](AccData& r) {
    (r.*list).value.push_back(codecId);
    (r.*list).isSet = true;
  });
}

}  // namespace
}  // namespace Velto

using namespace Velto;

// Templates cannot have C linkage, so the shared helpers have to stay above this block.
VELTO_EXTERN_C_BEGIN

// --- IniData ---

VELTO_API IniData* Ini_GetDefault(void) {
  // Taken here, __func__ puts the name the host called into the log; inside the helper it would
  // read "build" for each record type.
  return build<IniData>(__func__);
}

VELTO_API void Ini_SetHomeFolder(IniData* ini, const char* folder) {
  setText(__func__, ini, &IniData::homeFolder, folder);
}

VELTO_API void Ini_SetBrandName(IniData* ini, const char* name) {
  setText(__func__, ini, &IniData::brandName, name);
}

// Stored without a range check, although initLogger expects clamped levels. A 9 stays 9 in the
// record, and it takes clampLogLevel to turn it into 2.
VELTO_API void Ini_SetLogLevelFile(IniData* ini, uint8_t level) {
  setField(__func__, ini, &IniData::logLevelFile, level);
}

VELTO_API void Ini_SetLogLevelIde(IniData* ini, uint8_t level) {
  setField(__func__, ini, &IniData::logLevelIde, level);
}

VELTO_API void Ini_SetTlsVerifyServer(IniData* ini, VeltoBool enabled) {
  setField(__func__, ini, &IniData::tlsVerifyServer, enabled != 0);
}

// Declared in SettingsApi.h and defined without VELTO_API, as is Acc_SetInviteWithoutOffer. Adding
// the macro would change what the library exports.
void Ini_SetCopyStrings(IniData* ini, VeltoBool enabled) {
  setField(__func__, ini, &IniData::copyStrings, enabled != 0);
}

VELTO_API void Ini_SetSingleCallMode(IniData* ini, VeltoBool enabled) {
  setField(__func__, ini, &IniData::singleCallMode, enabled != 0);
}

VELTO_API void Ini_SetVideoCallEnabled(IniData* ini, VeltoBool enabled) {
  setField(__func__, ini, &IniData::videoCallEnabled, enabled != 0);
}

VELTO_API void Ini_SetShareUdpTransport(IniData* ini, VeltoBool enabled) {
  setField(__func__, ini, &IniData::shareUdpTransport, enabled != 0);
}

VELTO_API void Ini_SetUnregOnDestroy(IniData* ini, VeltoBool enabled) {
  setField(__func__, ini, &IniData::unregOnDestroy, enabled != 0);
}

VELTO_API void Ini_SetRecordStereo(IniData* ini, VeltoBool enabled) {
  setField(__func__, ini, &IniData::recordStereo, enabled != 0);
}

VELTO_API void Ini_SetUseExternalRinger(IniData* ini, VeltoBool enabled) {
  setField(__func__, ini, &IniData::useExternalRinger, enabled != 0);
}

VELTO_API void Ini_SetDmpOnUnhandledExc(IniData* ini, VeltoBool enabled) {
  setField(__func__, ini, &IniData::dmpOnUnhandledExc, enabled != 0);
}

VELTO_API void Ini_SetUseDnsSrv(IniData* ini, VeltoBool enabled) {
  setField(__func__, ini, &IniData::useDnsSrv, enabled != 0);
}

VELTO_API void Ini_SetTranspForceIPv4(IniData* ini, VeltoBool enabled) {
  setField(__func__, ini, &IniData::transpForceIPv4, enabled != 0);
}

VELTO_API void Ini_SetAes128Sha32Enabled(IniData* ini, VeltoBool enabled) {
  setField(__func__, ini, &IniData::aes128Sha32Enabled, enabled != 0);
}

VELTO_API void Ini_SetVUmeterEnabled(IniData* ini, VeltoBool enabled) {
  setField(__func__, ini, &IniData::vuMeterEnabled, enabled != 0);
}

VELTO_API void Ini_SetRtpStartPort(IniData* ini, uint16_t port) {
  setField(__func__, ini, &IniData::rtpStartPort, port);
}

VELTO_API void Ini_AddDnsServer(IniData* ini, const char* address) {
  // Null must not reach the insert. An empty string is not filtered, unlike in the header setters.
  if (address == nullptr) {
    return;
  }
  update(__func__, ini, [&](IniData& r) { r.dnsServers.insert(address); });
}

// --- AccData ---

VELTO_API AccData* Acc_GetDefault(void) {
  return build<AccData>(__func__);
}

VELTO_API void Acc_SetSipServer(AccData* acc, const char* text) {
  setSettableText(__func__, acc, &AccData::sipServer, text);
}

VELTO_API void Acc_SetSipExtension(AccData* acc, const char* text) {
  setSettableText(__func__, acc, &AccData::sipExtension, text);
}

VELTO_API void Acc_SetSipAuthId(AccData* acc, const char* text) {
  setSettableText(__func__, acc, &AccData::sipAuthId, text);
}

VELTO_API void Acc_SetSipPassword(AccData* acc, const char* text) {
  setSettableText(__func__, acc, &AccData::sipPassword, text);
}

// Zero and negative seconds are stored and flagged like other numbers, so whoever reads the field
// has to deal with them.
VELTO_API void Acc_SetExpireTime(AccData* acc, int32_t seconds) {
  setSettable(__func__, acc, &AccData::expireTime, seconds);
}

VELTO_API void Acc_SetSipProxyServer(AccData* acc, const char* text) {
  setSettableText(__func__, acc, &AccData::sipProxyServer, text);
}

VELTO_API void Acc_SetStunServer(AccData* acc, const char* text) {
  setSettableText(__func__, acc, &AccData::stunServer, text);
}

VELTO_API void Acc_SetTurnServer(AccData* acc, const char* text) {
  setSettableText(__func__, acc, &AccData::turnServer, text);
}

VELTO_API void Acc_SetTurnUser(AccData* acc, const char* text) {
  setSettableText(__func__, acc, &AccData::turnUser, text);
}

VELTO_API void Acc_SetTurnPassword(AccData* acc, const char* text) {
  setSettableText(__func__, acc, &AccData::turnPassword, text);
}

VELTO_API void Acc_SetUserAgent(AccData* acc, const char* text) {
  setSettableText(__func__, acc, &AccData::userAgent, text);
}

VELTO_API void Acc_SetDisplayName(AccData* acc, const char* text) {
  setSettableText(__func__, acc, &AccData::displayName, text);
}

VELTO_API void Acc_SetInstanceId(AccData* acc, const char* text) {
  setSettableText(__func__, acc, &AccData::instanceId, text);
}

VELTO_API void Acc_SetRingToneFile(AccData* acc, const char* path) {
  setSettableText(__func__, acc, &AccData::ringToneFile, path);
}

// The named constant is the highest mode accepted, so an enumerator added after it is refused
// until this bound moves. Acc_SetTranspProtocol depends on its last constant in the same way.
VELTO_API void Acc_SetSecureMediaMode(AccData* acc, uint8_t mode) {
  setEnumerated(__func__, acc, &AccData::secureMediaMode, mode, VELTO_SECURE_MEDIA_DTLS_SRTP,
                "SecureMediaMode");
}

VELTO_API void Acc_SetUpgradeToVideoMode(AccData* acc, uint8_t mode) {
  setEnumerated(__func__, acc, &AccData::upgradeToVideoMode, mode, kHighestUpgradeToVideoMode,
                "UpgradeToVideoMode");
}

VELTO_API void Acc_SetRtcpMuxEnabled(AccData* acc, VeltoBool enabled) {
  setSettable(__func__, acc, &AccData::rtcpMuxEnabled, enabled != 0);
}

VELTO_API void Acc_SetUseSipSchemeForTls(AccData* acc, VeltoBool enabled) {
  setSettable(__func__, acc, &AccData::useSipSchemeForTls, enabled != 0);
}

VELTO_API void Acc_SetIceEnabled(AccData* acc, VeltoBool enabled) {
  setSettable(__func__, acc, &AccData::iceEnabled, enabled != 0);
}

VELTO_API void Acc_SetRewriteContactIp(AccData* acc, VeltoBool enabled) {
  setSettable(__func__, acc, &AccData::rewriteContactIp, enabled != 0);
}

VELTO_API void Acc_SetVerifyIncomingCall(AccData* acc, VeltoBool enabled) {
  setSettable(__func__, acc, &AccData::verifyIncomingCall, enabled != 0);
}

VELTO_API void Acc_SetForceSipProxy(AccData* acc, VeltoBool enabled) {
  setSettable(__func__, acc, &AccData::forceSipProxy, enabled != 0);
}

void Acc_SetInviteWithoutOffer(AccData* acc, VeltoBool enabled) {
  setSettable(__func__, acc, &AccData::inviteWithoutOffer, enabled != 0);
}

VELTO_API void Acc_SetKeepAliveTime(AccData* acc, int32_t seconds) {
  setSettable(__func__, acc, &AccData::keepAliveTime, seconds);
}

VELTO_API void Acc_SetTranspProtocol(AccData* acc, uint8_t protocol) {
  setEnumerated(__func__, acc, &AccData::transpProtocol, protocol, VELTO_TRANSPORT_TLS,
                "TranspProtocol");
}

VELTO_API void Acc_SetTranspPreferIPv6(AccData* acc, VeltoBool enabled) {
  setSettable(__func__, acc, &AccData::transpPreferIPv6, enabled != 0);
}

VELTO_API void Acc_SetTranspPort(AccData* acc, uint16_t port) {
  setSettable(__func__, acc, &AccData::transpPort, port);
}

VELTO_API void Acc_SetTranspTlsCaCert(AccData* acc, const char* path) {
  setSettableText(__func__, acc, &AccData::transpTlsCaCert, path);
}

VELTO_API void Acc_SetTranspBindAddr(AccData* acc, const char* address) {
  setSettableText(__func__, acc, &AccData::transpBindAddr, address);
}

VELTO_API void Acc_AddXHeader(AccData* acc, const char* name, const char* value) {
  addMapEntry(__func__, acc, &accXHeaders, name, value);
}

VELTO_API void Acc_AddXContactUriParam(AccData* acc, const char* name, const char* value) {
  addMapEntry(__func__, acc, &accXContactUriParams, name, value);
}

VELTO_API void Acc_AddAudioCodec(AccData* acc, uint8_t codecId) {
  addCodec(__func__, acc, &AccData::audioCodecs, codecId);
}

// Leaves an empty list that is flagged as set, which is not the same as a list the host never
// touched. Call it before adding to replace the list instead of extending it: reset, add 8, add 0
// gives {8, 0}.
VELTO_API void Acc_ResetAudioCodecs(AccData* acc) {
  setSettable(__func__, acc, &AccData::audioCodecs, CodecList{});
}

VELTO_API void Acc_AddVideoCodec(AccData* acc, uint8_t codecId) {
  addCodec(__func__, acc, &AccData::videoCodecs, codecId);
}

VELTO_API void Acc_ResetVideoCodecs(AccData* acc) {
  setSettable(__func__, acc, &AccData::videoCodecs, CodecList{});
}

// --- DestData ---

VELTO_API DestData* Dest_GetDefault(void) {
  return build<DestData>(__func__);
}

VELTO_API void Dest_SetExtension(DestData* dest, const char* extension) {
  setText(__func__, dest, &DestData::extension, extension);
}

VELTO_API void Dest_SetAccountId(DestData* dest, uint32_t accId) {
  setField(__func__, dest, &DestData::accountId, accId);
}

VELTO_API void Dest_SetVideoCall(DestData* dest, VeltoBool enabled) {
  setField(__func__, dest, &DestData::videoCall, enabled != 0);
}

VELTO_API void Dest_SetInviteTimeout(DestData* dest, uint16_t seconds) {
  setField(__func__, dest, &DestData::inviteTimeout, seconds);
}

VELTO_API void Dest_AddXHeader(DestData* dest, const char* name, const char* value) {
  addMapEntry(__func__, dest, &destXHeaders, name, value);
}

VELTO_API void Dest_SetDisplayName(DestData* dest, const char* displayName) {
  setText(__func__, dest, &DestData::displayName, displayName);
}

// --- VdoData ---

VELTO_API VdoData* Vdo_GetDefault(void) {
  return build<VdoData>(__func__);
}

VELTO_API void Vdo_SetNoCameraImgPath(VdoData* vdo, const char* path) {
  setSettableText(__func__, vdo, &VdoData::noCameraImgPath, path);
}

// Like the size, frame rate and rotation setters below, this stores the number unchecked and flags
// its own field alone. Setting a width without a height leaves height.isSet false.
VELTO_API void Vdo_SetBitrate(VdoData* vdo, int32_t kbitPerSecond) {
  setSettable(__func__, vdo, &VdoData::bitrate, kbitPerSecond);
}

VELTO_API void Vdo_SetWidth(VdoData* vdo, int32_t pixels) {
  setSettable(__func__, vdo, &VdoData::width, pixels);
}

VELTO_API void Vdo_SetHeight(VdoData* vdo, int32_t pixels) {
  setSettable(__func__, vdo, &VdoData::height, pixels);
}

VELTO_API void Vdo_SetFramerate(VdoData* vdo, int32_t framesPerSecond) {
  setSettable(__func__, vdo, &VdoData::framerate, framesPerSecond);
}

VELTO_API void Vdo_SetRotation(VdoData* vdo, int32_t degrees) {
  setSettable(__func__, vdo, &VdoData::rotation, degrees);
}

// --- SubscrData ---

VELTO_API SubscrData* Subscr_GetDefault(void) {
  return build<SubscrData>(__func__);
}

VELTO_API SubscrData* Subscr_GetBLF(void) {
  SubscrData* subscr = build<SubscrData>(__func__);
  // Relies on update to skip the null that build returns on failure, so that null goes back to the
  // host. The extension and account are still to be set by the caller.
  update(__func__, subscr, [](SubscrData& r) {
    r.eventType = kBlfEventType;
    r.mimeSubtype = kBlfMimeSubtype;
  });
  return subscr;
}

VELTO_API void Subscr_SetExtension(SubscrData* subscr, const char* extension) {
  setText(__func__, subscr, &SubscrData::extension, extension);
}

VELTO_API void Subscr_SetAccountId(SubscrData* subscr, uint32_t accId) {
  setField(__func__, subscr, &SubscrData::accountId, accId);
}

VELTO_API void Subscr_SetEventType(SubscrData* subscr, const char* eventType) {
  setText(__func__, subscr, &SubscrData::eventType, eventType);
}

VELTO_API void Subscr_SetMimeSubtype(SubscrData* subscr, const char* mimeSubtype) {
  setText(__func__, subscr, &SubscrData::mimeSubtype, mimeSubtype);
}

// The field is plain, unlike the account's expire time, so a reader cannot tell the default from
// the same number set by the host.
VELTO_API void Subscr_SetExpireTime(SubscrData* subscr, int32_t seconds) {
  setField(__func__, subscr, &SubscrData::expireTime, seconds);
}

VELTO_API void Subscr_SetBody(SubscrData* subscr, const char* body) {
  setText(__func__, subscr, &SubscrData::body, body);
}

// --- MsgData ---

VELTO_API MsgData* Msg_GetDefault(void) {
  return build<MsgData>(__func__);
}

VELTO_API void Msg_SetExtension(MsgData* msg, const char* extension) {
  setText(__func__, msg, &MsgData::extension, extension);
}

VELTO_API void Msg_SetAccountId(MsgData* msg, uint32_t accId) {
  setField(__func__, msg, &MsgData::accountId, accId);
}

// The copy ends at the first zero byte, so a body holding "ab", a zero and "cd" is stored as "ab".
VELTO_API void Msg_SetBody(MsgData* msg, const char* body) {
  setText(__func__, msg, &MsgData::body, body);
}

// Body and content type are stored independently: neither setter touches the other's field, and
// the two may be called in either order.
VELTO_API void Msg_SetContentType(MsgData* msg, const char* contentType) {
  setText(__func__, msg, &MsgData::contentType, contentType);
}

VELTO_EXTERN_C_END
