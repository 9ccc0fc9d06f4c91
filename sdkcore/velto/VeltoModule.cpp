#include "velto/VeltoModule.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <utility>

#include "recon/ConversationManager.hxx"
#include "recon/UserAgentMasterProfile.hxx"
#include "rutil/Logger.hxx"
#include "velto/AccData.h"
#include "velto/DataFolder.h"
#include "velto/DestData.h"
#include "velto/FileUtil.h"
#include "velto/LogLine.h"
#include "velto/MasterProfileSetup.h"
#include "velto/MsgData.h"
#include "velto/OutText.h"
#include "velto/SdkLog.h"
#include "velto/SipHeaderText.h"
#include "velto/SubscrData.h"
#include "velto/VdoData.h"
#include "velto/VeltoUserAgent.h"
#include "velto/linux/CrashDumpHandler.h"
#include "velto/vlto_rtc/location.h"
#include "velto/vlto_rtc/logging.h"
#include "velto/vlto_rtc/thread_registry.h"
#include "velto/vlto_rtc/typed_message_data.h"

namespace Velto {
namespace {

constexpr const char* kDefaultVersionName = "velto";
constexpr const char* kBuildStamp = "20260725_1601";
constexpr const char* kVersionNumber = " 1.0.41 from ";
constexpr int kVersionCode = 4;
// The SIP processing thread sleeps until a message arrives: timers, commands
// and the end of the shutdown all come as messages, so an idle module does
// not wake it. The bound only keeps the wait finite.
constexpr int kDumProcessWaitMs = 60000;

// Until the user agent and call control exist, an operation that needs them
// answers as an uninitialised module does: nothing was done.
constexpr ErrorCode kLayersMissing = VELTO_ERR_NOT_INITIALIZED;

}  // namespace

VeltoModule::VeltoModule() = default;

// At process exit a failure to stop has no one left to hear of it.
VeltoModule::~VeltoModule() {
  try {
    unInitialize();
  } catch (...) {
  }
}

// Lifecycle --------------------------------------------------------------

ErrorCode VeltoModule::initialize(IniData* settingsRecord) {
  std::unique_ptr<IniData> record(settingsRecord);
  if (record == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  OperationLock lock(*this);
  if (!lock.ownsLock() || callbackThread != nullptr) {
    return VELTO_ERR_ALREADY_INITIALIZED;
  }
  return startUp(std::move(record));
}

ErrorCode VeltoModule::startUp(std::unique_ptr<IniData> record) {
  registry = std::make_unique<Validator>();
  makeLogFileName(record->logFileName, record->brandName);
  resolveHomeFolder(record->homeFolder, record->brandName);
  settings = std::make_unique<IniData>(*record);
  startLog();
  try {
    netMonitor = createNetMonitor(*this);
    startSipSide();
    shuttingDown = false;
    startCallbackThread();
    netMonitor->setup();
  } catch (const std::exception& e) {
    VELTO_LOG_ERROR(<< "Initialize failure: " << e.what());
    tearDown();
    return VELTO_ERR_INITIALIZE_FAILURE;
  }
  installCrashDumpHandler(settings->dmpOnUnhandledExc, settings->homeFolder, kBuildStamp);
  return VELTO_SUCCESS;
}

void VeltoModule::startSipSide() {
  masterProfile = std::make_shared<recon::UserAgentMasterProfile>();
  setupMasterProfile(*masterProfile, *settings, netMonitor->getDnsServers(settings->dnsServers));
  convMgr = std::make_unique<recon::ConversationManager>();
  userAgent =
      std::make_unique<VeltoUserAgent>(*this, *convMgr, masterProfile, settings->unregOnDestroy);
  recon::UserAgent::setTlsVerifyServer(settings->tlsVerifyServer);
  userAgent->startStackThread();
  sipThread =
      std::make_unique<std::thread>([agent = userAgent.get()] { dumProcessingThread(*agent); });
  convMgr->onDumThreadStarted();
}

// A fresh handler: the host registers its callbacks after every initialise.
void VeltoModule::startCallbackThread() {
  callbackHandler = std::make_unique<CallbackMsgHandler>(*this, settings->copyStrings);
  hostTextsCopied = settings->copyStrings;
  auto thread = std::make_unique<vlto_rtc::Thread>();
  if (!thread->Start()) {
    throw std::runtime_error("callback thread could not be started");
  }
  callbackThread = std::move(thread);
  runningCallbackThread = callbackThread.get();
}

void VeltoModule::dumProcessingThread(VeltoUserAgent& agent) {
  VELTO_LOG_INFO(<< "Enter dumProcessingThread");
  while (!agent.isDumDeletable()) {
    agent.process(kDumProcessWaitMs);
  }
  VELTO_LOG_INFO(<< "Exit dumProcessingThread");
}

void VeltoModule::stopSipThreads() {
  if (sipThread != nullptr) {
    userAgent->shutdown();
    sipThread->join();
    sipThread.reset();
  }
  if (userAgent != nullptr) {
    userAgent->stopStackThread();
  }
}

// No producer outlives the callback thread: the monitor's thread, the SIP
// processing and stack threads and the user agent go first.
void VeltoModule::tearDown() {
  stopSipThreads();
  netMonitor.reset();
  userAgent.reset();
  convMgr.reset();
  // Stopped before it is forgotten: a callback that calls the module while
  // the thread ends still knows it runs there, and gives up the mutex held
  // here instead of waiting for it. What is still queued is dropped.
  if (callbackThread != nullptr) {
    callbackThread->Stop();
  }
  runningCallbackThread = nullptr;
  callbackThread.reset();
  masterProfile.reset();
  registry.reset();
}

void VeltoModule::startLog() {
  // An unresolved folder is still a folder: the file goes inside it.
  std::string folder = settings->homeFolder;
  appendSlash(folder);
  initLogger(folder + settings->logFileName, settings->brandName,
             clampLogLevel(settings->logLevelFile), clampLogLevel(settings->logLevelIde));
  resip::stackLogLevel =
      stackLogLevelFor(std::min<int32_t>(settings->logLevelFile, settings->logLevelIde));
  resip::setLogCallback(sdkLogCallback);
  vlto_rtc::setLogSink(runtimeLogSink);
  VELTO_LOG_INFO(<< "homeFolder: " << settings->homeFolder);
  // At error level, so that every level but off records the version.
  VELTO_LOG_ERROR(<< "version: " << versionLocked());
}

ErrorCode VeltoModule::unInitialize() {
  // The callback thread cannot wait for its own end.
  if (onCallbackThread()) {
    VELTO_LOG_ERROR(<< "unInitialize from a callback refused");
    return VELTO_ERR_INITIALIZE_FAILURE;
  }
  // Before the mutex: from here on the callback thread drops every event.
  shuttingDown = true;
  OperationLock lock(*this);
  if (callbackThread == nullptr) {
    return VELTO_ERR_NOT_INITIALIZED;
  }
  VELTO_LOG_INFO(<< "Uninitializing...");
  tearDown();
  removeCrashDumpHandler();
  VELTO_LOG_INFO(<< "Module unInitialized");
  shutdownLogger();
  return VELTO_SUCCESS;
}

bool VeltoModule::isInitialized() {
  OperationLock lock(*this);
  return lock.ownsLock() && callbackThread != nullptr;
}

const char* VeltoModule::homeFolder() {
  OperationLock lock(*this);
  return lock.ownsLock() && settings != nullptr ? settings->homeFolder.c_str() : "";
}

const char* VeltoModule::version() {
  if (!versionReady) {
    OperationLock lock(*this);
    if (!lock.ownsLock()) {
      return "";
    }
    versionLocked();
  }
  return versionText.c_str();
}

// Every caller holds the mutex, so the one-time build never waits for it:
// initialise logs the version while it holds the mutex.
const std::string& VeltoModule::versionLocked() {
  std::call_once(versionOnce, [this]() VLTO_REQUIRES(mutex) {
    const bool named = settings != nullptr && !settings->brandName.empty();
    versionText = (named ? settings->brandName : std::string(kDefaultVersionName)) +
                  kVersionNumber + kBuildStamp;
    versionReady = true;
  });
  return versionText;
}

int VeltoModule::versionCode() {
  return kVersionCode;
}

// The zip service is call control's; without it there is nothing to zip with.
bool VeltoModule::zipLogFile() {
  OperationLock lock(*this);
  return false;
}

void VeltoModule::onInternalEvent37() {}

int VeltoModule::reservedOperation() {
  return 0;
}

void VeltoModule::writeLog(const char* text) {
  VELTO_LOG_INFO(<< (text != nullptr ? text : ""));
}

void VeltoModule::reservedHookA() {}

void VeltoModule::reservedHookB() {}

VeltoModule::OperationLock::OperationLock(VeltoModule& module) : mutex(module.mutex) {
  if (!module.onCallbackThread()) {
    mutex.lock();
    owned = true;
    return;
  }
  while (!(owned = mutex.tryLock())) {
    if (module.shuttingDown) {
      break;
    }
    std::this_thread::sleep_for(kCallbackThreadLockPoll);
  }
}

// Analysis off: the mutex is released only when it was taken, which the
// analysis cannot follow (it counts it as always taken).
VeltoModule::OperationLock::~OperationLock() VLTO_NO_THREAD_SAFETY_ANALYSIS {
  if (owned) {
    mutex.unlock();
  }
}

// Compares thread identities only; the callback thread object is not touched.
bool VeltoModule::onCallbackThread() const {
  const vlto_rtc::Thread* running = runningCallbackThread;
  return running != nullptr && vlto_rtc::ThreadRegistry::currentThread() == running;
}

// Calls ------------------------------------------------------------------

ErrorCode VeltoModule::invite(DestData* dest, uint32_t*) {
  std::unique_ptr<DestData> record(dest);
  return whenInitialized(
      [&record] { return record == nullptr ? VELTO_ERR_ARGUMENT_NULL : kLayersMissing; });
}

ErrorCode VeltoModule::reject(uint32_t callId, uint16_t statusCode) {
  return whenInitialized([&] {
    VELTO_LOG_INFO(<< "reject callId:" << callId << " statusCode:" << statusCode);
    return kLayersMissing;
  });
}

ErrorCode VeltoModule::accept(uint32_t callId, bool withVideo) {
  return whenInitialized([&] {
    VELTO_LOG_INFO(<< "accept callId:" << callId << " withVideo:" << withVideo);
    return kLayersMissing;
  });
}

ErrorCode VeltoModule::hold(uint32_t) {
  return whenInitialized([] { return kLayersMissing; });
}

ErrorCode VeltoModule::getHoldState(uint32_t callId, HoldState* state) {
  if (state == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  OperationLock lock(*this);
  if (!lock.ownsLock() || registry == nullptr) {
    return VELTO_ERR_NOT_INITIALIZED;
  }
  const CallRecord* call = registry->findCall(callId);
  if (call == nullptr) {
    return VELTO_ERR_CALL_NOT_FOUND;
  }
  *state = call->holdState;
  return VELTO_SUCCESS;
}

// Call control answers whether a known call has video.
ErrorCode VeltoModule::getVideoState(uint32_t callId, bool* withVideo) {
  if (withVideo == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  OperationLock lock(*this);
  if (!lock.ownsLock() || registry == nullptr) {
    return VELTO_ERR_NOT_INITIALIZED;
  }
  return registry->hasCall(callId) ? kLayersMissing : VELTO_ERR_CALL_NOT_FOUND;
}

ErrorCode VeltoModule::muteMic(uint32_t, bool) {
  return whenInitialized([] { return kLayersMissing; });
}

ErrorCode VeltoModule::muteCam(uint32_t, bool) {
  return whenInitialized([] { return kLayersMissing; });
}

ErrorCode VeltoModule::sendDtmf(uint32_t, const char* tones, uint16_t, uint16_t, uint8_t) {
  return whenInitialized(
      [tones] { return tones == nullptr ? VELTO_ERR_BAD_DTMF : kLayersMissing; });
}

ErrorCode VeltoModule::playFile(uint32_t, const char* path, bool, uint32_t*) {
  return whenInitialized(
      [path] { return path == nullptr ? VELTO_ERR_ARGUMENT_NULL : kLayersMissing; });
}

ErrorCode VeltoModule::stopPlayFile(uint32_t) {
  return whenInitialized([] { return kLayersMissing; });
}

ErrorCode VeltoModule::recordFile(uint32_t, const char* path) {
  return whenInitialized(
      [path] { return path == nullptr ? VELTO_ERR_ARGUMENT_NULL : kLayersMissing; });
}

ErrorCode VeltoModule::stopRecordFile(uint32_t) {
  return whenInitialized([] { return kLayersMissing; });
}

ErrorCode VeltoModule::transferBlind(uint32_t callId, const char* toExt) {
  if (toExt == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  return whenInitialized([&] {
    VELTO_LOG_INFO(<< "transferBlind callId:" << callId << " toExt:" << toExt);
    return kLayersMissing;
  });
}

ErrorCode VeltoModule::transferAttended(uint32_t fromCallId, uint32_t toCallId) {
  if (fromCallId == toCallId) {
    return VELTO_ERR_TRANSFER_SAME_CALL;
  }
  return whenInitialized([] { return kLayersMissing; });
}

ErrorCode VeltoModule::setVideoRenderer(uint32_t, void*, bool) {
  return whenInitialized([] { return kLayersMissing; });
}

ErrorCode VeltoModule::acceptVideoUpgrade(uint32_t, bool) {
  return whenInitialized([] { return kLayersMissing; });
}

ErrorCode VeltoModule::upgrade(uint32_t, bool) {
  return whenInitialized([] { return kLayersMissing; });
}

ErrorCode VeltoModule::canUpgradeToVideo(uint32_t) {
  return whenInitialized([] { return kLayersMissing; });
}

ErrorCode VeltoModule::renegotiate(uint32_t) {
  return whenInitialized([] { return kLayersMissing; });
}

ErrorCode VeltoModule::callBye(uint32_t) {
  return whenInitialized([] { return kLayersMissing; });
}

// The out-text queries have no -1001 test: without a registry they answer as
// for an unknown call, with length 0. A null or empty header name asks for
// the whole message; the text of an ended call stays for a while.
ErrorCode VeltoModule::getSipHeader(uint32_t callId, const char* header, char* buffer,
                                    uint32_t* length) {
  if (length == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  OperationLock lock(*this);
  const std::string* message =
      lock.ownsLock() && registry != nullptr ? registry->findCallSipMessage(callId) : nullptr;
  if (message == nullptr) {
    *length = 0;
    return VELTO_ERR_CALL_NOT_FOUND;
  }
  if (header == nullptr || *header == '\0') {
    copyOutText(*message, buffer, length);
    return VELTO_SUCCESS;
  }
  std::string value;
  if (!findHeaderValue(*message, header, value)) {
    *length = 0;
    return VELTO_ERR_SIP_HEADER_NOT_FOUND;
  }
  copyOutText(value, buffer, length);
  return VELTO_SUCCESS;
}

// The nonce and the statistics of a known call come from call control.
ErrorCode VeltoModule::getNonce(uint32_t callId, char*, uint32_t* length) {
  if (length == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  OperationLock lock(*this);
  *length = 0;
  const bool known = lock.ownsLock() && registry != nullptr && registry->hasCall(callId);
  return known ? kLayersMissing : VELTO_ERR_CALL_NOT_FOUND;
}

ErrorCode VeltoModule::getStats(uint32_t callId, char*, uint32_t* length) {
  if (length == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  OperationLock lock(*this);
  *length = 0;
  const bool known = lock.ownsLock() && registry != nullptr && registry->hasCall(callId);
  return known ? kLayersMissing : VELTO_ERR_CALL_NOT_FOUND;
}

ErrorCode VeltoModule::playTone(uint32_t, const char* toneName, uint16_t, uint32_t*) {
  return whenInitialized(
      [toneName] { return toneName == nullptr ? VELTO_ERR_ARGUMENT_NULL : kLayersMissing; });
}

// Succeeds in every state; without a registry no ring tone can be playing.
ErrorCode VeltoModule::stopRingtone() {
  OperationLock lock(*this);
  return VELTO_SUCCESS;
}

// Mixer, subscriptions, messages -----------------------------------------

ErrorCode VeltoModule::switchToCall(uint32_t) {
  return whenInitialized([] { return kLayersMissing; });
}

ErrorCode VeltoModule::makeConference() {
  return whenInitialized([] { return kLayersMissing; });
}

ErrorCode VeltoModule::msgSend(MsgData* msg, uint32_t* msgId) {
  std::unique_ptr<MsgData> record(msg);
  return whenInitialized([&] {
    return record == nullptr || msgId == nullptr ? VELTO_ERR_ARGUMENT_NULL : kLayersMissing;
  });
}

// Devices: they need the conversation manager rather than an initialised
// module, and answer -1001 without one.

ErrorCode VeltoModule::dvcGetPlayoutDevices(int32_t*) {
  OperationLock lock(*this);
  return VELTO_ERR_NOT_INITIALIZED;
}

ErrorCode VeltoModule::dvcGetRecordingDevices(int32_t*) {
  OperationLock lock(*this);
  return VELTO_ERR_NOT_INITIALIZED;
}

ErrorCode VeltoModule::dvcGetVideoDevices(int32_t*) {
  OperationLock lock(*this);
  return VELTO_ERR_NOT_INITIALIZED;
}

ErrorCode VeltoModule::dvcGetPlayoutDevice(uint16_t, char*, uint32_t, char*, uint32_t) {
  OperationLock lock(*this);
  return VELTO_ERR_NOT_INITIALIZED;
}

ErrorCode VeltoModule::dvcGetRecordingDevice(uint16_t, char*, uint32_t, char*, uint32_t) {
  OperationLock lock(*this);
  return VELTO_ERR_NOT_INITIALIZED;
}

ErrorCode VeltoModule::dvcGetVideoDevice(uint16_t, char*, uint32_t, char*, uint32_t) {
  OperationLock lock(*this);
  return VELTO_ERR_NOT_INITIALIZED;
}

ErrorCode VeltoModule::dvcSetPlayoutDevice(uint16_t) {
  OperationLock lock(*this);
  return VELTO_ERR_NOT_INITIALIZED;
}

ErrorCode VeltoModule::dvcSetRecordingDevice(uint16_t) {
  OperationLock lock(*this);
  return VELTO_ERR_NOT_INITIALIZED;
}

bool VeltoModule::dvcIsSelected(const char* deviceId) {
  if (deviceId == nullptr || *deviceId == '\0') {
    return false;
  }
  OperationLock lock(*this);
  return false;
}

ErrorCode VeltoModule::dvcSetVideoDevice(uint16_t) {
  OperationLock lock(*this);
  return VELTO_ERR_NOT_INITIALIZED;
}

ErrorCode VeltoModule::dvcSetVideoParams(VdoData* vdo) {
  std::unique_ptr<VdoData> record(vdo);
  if (record == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  OperationLock lock(*this);
  return VELTO_ERR_NOT_INITIALIZED;
}

// Callback registration --------------------------------------------------

template <typename Registered>
ErrorCode VeltoModule::postRegistration(uint32_t id, Registered registered) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    const vlto_rtc::Location origin("callbackSet", __FILE__ ":" VLTO_RTC_STRINGIFY(__LINE__));
    callbackThread->Post(origin, callbackHandler.get(), id,
                         new vlto_rtc::TypedMessageData<Registered>(registered));
    return VELTO_SUCCESS;
  });
}

ErrorCode VeltoModule::callbackSetDevicesAudioChanged(VeltoDevicesAudioChangedCallback callback) {
  return postRegistration(kSetDevicesAudioChanged, callback);
}

ErrorCode VeltoModule::callbackSetSubscriptionState(VeltoSubscriptionStateCallback callback) {
  return postRegistration(kSetSubscriptionState, callback);
}

ErrorCode VeltoModule::callbackSetAccountRegState(VeltoAccountRegStateCallback callback) {
  return postRegistration(kSetAccountRegState, callback);
}

ErrorCode VeltoModule::callbackSetNetworkState(VeltoNetworkStateCallback callback) {
  return postRegistration(kSetNetworkState, callback);
}

ErrorCode VeltoModule::callbackSetPlayerState(VeltoPlayerStateCallback callback) {
  return postRegistration(kSetPlayerState, callback);
}

ErrorCode VeltoModule::callbackSetRingerState(VeltoRingerStateCallback callback) {
  return postRegistration(kSetRingerState, callback);
}

ErrorCode VeltoModule::callbackSetCallIncoming(VeltoCallIncomingCallback callback) {
  return postRegistration(kSetCallIncoming, callback);
}

ErrorCode VeltoModule::callbackSetCallConnected(VeltoCallConnectedCallback callback) {
  return postRegistration(kSetCallConnected, callback);
}

ErrorCode VeltoModule::callbackSetCallTerminated(VeltoCallTerminatedCallback callback) {
  return postRegistration(kSetCallTerminated, callback);
}

ErrorCode VeltoModule::callbackSetCallProceeding(VeltoCallProceedingCallback callback) {
  return postRegistration(kSetCallProceeding, callback);
}

ErrorCode VeltoModule::callbackSetCallDtmfReceived(VeltoCallDtmfReceivedCallback callback) {
  return postRegistration(kSetCallDtmfReceived, callback);
}

ErrorCode VeltoModule::callbackSetCallTransferred(VeltoCallTransferredCallback callback) {
  return postRegistration(kSetCallTransferred, callback);
}

ErrorCode VeltoModule::callbackSetCallRedirected(VeltoCallRedirectedCallback callback) {
  return postRegistration(kSetCallRedirected, callback);
}

ErrorCode VeltoModule::callbackSetCallVideoUpgradeRequested(
    VeltoCallVideoUpgradeRequestedCallback callback) {
  return postRegistration(kSetCallVideoUpgradeRequested, callback);
}

ErrorCode VeltoModule::callbackSetCallVideoUpgraded(VeltoCallVideoUpgradedCallback callback) {
  return postRegistration(kSetCallVideoUpgraded, callback);
}

ErrorCode VeltoModule::callbackSetCallSwitched(VeltoCallSwitchedCallback callback) {
  return postRegistration(kSetCallSwitched, callback);
}

ErrorCode VeltoModule::callbackSetCallHeld(VeltoCallHeldCallback callback) {
  return postRegistration(kSetCallHeld, callback);
}

ErrorCode VeltoModule::callbackSetMessageSentState(VeltoMessageSentStateCallback callback) {
  return postRegistration(kSetMessageSentState, callback);
}

ErrorCode VeltoModule::callbackSetMessageIncoming(VeltoMessageIncomingCallback callback) {
  return postRegistration(kSetMessageIncoming, callback);
}

ErrorCode VeltoModule::callbackSetSipNotify(VeltoSipNotifyCallback callback) {
  return postRegistration(kSetSipNotify, callback);
}

ErrorCode VeltoModule::callbackSetVuMeterLevel(VeltoVuMeterLevelCallback callback) {
  return postRegistration(kSetVuMeterLevel, callback);
}

ErrorCode VeltoModule::callbackSetEventHandler(IVeltoEventHandler* handler) {
  return postRegistration(kSetEventHandler, handler);
}

// Without the mutex: a host frees texts inside its callbacks, also while
// uninitialise holds the mutex and waits for them to return.
void VeltoModule::freeString(void* text) {
  if (hostTextsCopied) {
    CallbackMsgHandler::freeCopy(text);
  }
}

// Analysis off: callbackHandler is set before runningCallbackThread is
// published and stays while it is set, so the acquiring load of the thread
// orders this read of the handler without the mutex.
void VeltoModule::postEvent(const vlto_rtc::Location& postedFrom, uint32_t id,
                            vlto_rtc::MessageData* data) VLTO_NO_THREAD_SAFETY_ANALYSIS {
  vlto_rtc::Thread* thread = runningCallbackThread;
  if (thread == nullptr) {
    delete data;
    return;
  }
  thread->Post(postedFrom, callbackHandler.get(), id, data);
}

// Reactions --------------------------------------------------------------
// The reactions keep the registry in step with what the SIP side reports.
// Those that also steer call control (audio routing, tones, automatic
// answers, ending calls) join once call control exists; until then no call is
// known to the module, and each of them answers as for an unknown call.

bool VeltoModule::isShuttingDown() const {
  return shuttingDown;
}

void VeltoModule::onAccRegState(uint32_t accId, RegState state) {
  OperationLock lock(*this);
  if (lock.ownsLock() && registry != nullptr) {
    registry->setRegState(accId, state);
  }
}

// A real change moves the SIP side onto the new network (or notes the
// loss); the host hears of it through event 31, after this message.
bool VeltoModule::onInternalNetworkState(NetMonitorData notice) {
  OperationLock lock(*this);
  if (!lock.ownsLock() || netMonitor == nullptr || userAgent == nullptr) {
    return false;
  }
  if (!notice.ipv4 && settings->transpForceIPv4) {
    VELTO_LOG_INFO(<< "TEST: Force using IPv4");
    notice.ipv4 = true;
  }
  NetworkChangeData change;
  if (!netMonitor->checkNetworkChanged(change.name, change.state)) {
    VELTO_LOG_INFO(<< "Network interfaces not changed");
    return false;
  }
  if (change.state == VELTO_NETWORK_LOST) {
    VELTO_LOG_INFO(<< "Network lost");
    userAgent->setNetworkLostFlag();
  } else {
    // The monitor's notices name no IP version: what the new network offers
    // is what the check above found.
    const bool ipv4 = netMonitor->requiresIPv4() || notice.ipv4 || netMonitor->hasIPv4();
    const bool ipv6 = notice.ipv6 || netMonitor->hasIPv6();
    userAgent->makeNetworksSwitch(netMonitor->getDnsServers(settings->dnsServers), ipv4, ipv6);
  }
  postEvent(VLTO_FROM_HERE, kEventNetworkState,
            new vlto_rtc::TypedMessageData<NetworkChangeData>(std::move(change)));
  return true;
}

void VeltoModule::onPlayerState() {}

// The end of a subscription reaches the host once, and only for one the
// registry knew.
bool VeltoModule::onSubscriptionState(uint32_t subscrId, SubscriptionState state) {
  if (state != VELTO_SUBSCRIPTION_TERMINATED) {
    return true;
  }
  OperationLock lock(*this);
  return lock.ownsLock() && registry != nullptr && registry->dropDestroyedSubscription(subscrId);
}

// Nothing to reject it for: no other call is known.
bool VeltoModule::onCallIncoming(uint32_t, uint32_t, std::string&&) {
  return true;
}

void VeltoModule::onCallConnected(uint32_t, std::string&&) {}

// A call the registry does not have is not reported.
bool VeltoModule::onCallTerminated(uint32_t, bool, std::string&&) {
  return false;
}

void VeltoModule::onCallProceeding(uint32_t, int32_t, std::string&&) {}

void VeltoModule::onCallTransferred(uint32_t, uint32_t) {}

void VeltoModule::onCallFirstRtpPacket(uint32_t) {}

void VeltoModule::onCallSwitched(uint32_t) {}

// The host hears the hold state even of a call the registry does not have.
HoldState VeltoModule::onCallHeld(uint32_t, bool localHold, bool remoteHold) {
  return makeHoldState(localHold, remoteHold);
}

void VeltoModule::onCallInviteTimeout(uint32_t) {}

void VeltoModule::onCallRedirected(uint32_t, uint32_t, std::string&&) {}

void VeltoModule::onCallVideoUpgraded(uint32_t) {}

void VeltoModule::onCallCleanup(uint32_t callId) {
  OperationLock lock(*this);
  if (lock.ownsLock() && registry != nullptr) {
    registry->forgetEndedCallText(callId);
    registry->removeCall(callId);
  }
}

void VeltoModule::onTransportCreated(int32_t transportId, int32_t actualPort) {
  OperationLock lock(*this);
  if (lock.ownsLock() && registry != nullptr) {
    registry->setTransportActualPort(static_cast<uint32_t>(transportId),
                                     static_cast<uint16_t>(actualPort));
  }
}

void VeltoModule::onInternalEvent35() {}

}  // namespace Velto
