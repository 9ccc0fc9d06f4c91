#include "velto/VeltoModule.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <utility>

#include "recon/UserAgentMasterProfile.hxx"
#include "rutil/Logger.hxx"
#include "stack/NameAddr.hxx"
#include "velto/AccData.h"
#include "velto/CallControl.h"
#include "velto/DataFolder.h"
#include "velto/FileUtil.h"
#include "velto/LogLine.h"
#include "velto/MasterProfileSetup.h"
#include "velto/MsgData.h"
#include "velto/SdkLog.h"
#include "velto/SubscrData.h"
#include "velto/VeltoConvManager.h"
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
    // As in unInitialize: a callback already running gives up waiting for
    // the mutex held here, or stopping its thread would wait for it forever.
    shuttingDown = true;
    tearDown();
    return VELTO_ERR_INITIALIZE_FAILURE;
  }
  installCrashDumpHandler(settings->dmpOnUnhandledExc, settings->homeFolder, kBuildStamp);
  return VELTO_SUCCESS;
}

void VeltoModule::startSipSide() {
  masterProfile = std::make_shared<recon::UserAgentMasterProfile>();
  setupMasterProfile(*masterProfile, *settings, netMonitor->getDnsServers(settings->dnsServers));
  convMgr = std::make_unique<VeltoConvMgr>(*this, settings->useExternalRinger);
  convMgr->initMedia(*settings);
  callControl = convMgr.get();
  userAgent =
      std::make_unique<VeltoUserAgent>(*this, *convMgr, masterProfile, settings->unregOnDestroy);
  recon::UserAgent::setTlsVerifyServer(settings->tlsVerifyServer);
  userAgent->startStackThread();
  sipThread =
      std::make_unique<std::thread>([agent = userAgent.get()] { dumProcessingThread(*agent); });
  convMgr->onDumThreadStarted();
}

void VeltoModule::useCallControl(CallControl& control) {
  callControl = &control;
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
  callControl = nullptr;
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

// Messages ---------------------------------------------------------------

// The outcome comes as the message-sent event of the id written out.
ErrorCode VeltoModule::msgSend(MsgData* msg, uint32_t* msgId) {
  std::unique_ptr<MsgData> record(msg);
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    if (record == nullptr || msgId == nullptr) {
      return VELTO_ERR_ARGUMENT_NULL;
    }
    resip::NameAddr target;
    const ErrorCode resolved = registry->makeMessageDestination(*record, target, true);
    if (resolved != VELTO_SUCCESS) {
      return resolved;
    }
    if (record->body.empty()) {
      return VELTO_ERR_MESSAGE_BODY_EMPTY;
    }
    VELTO_LOG_INFO(<< "Trying to send message to: " << record->extension
                   << " from accId:" << record->accountId);
    const uint32_t id =
        callControl->sendMessage(target, record->accountId, record->body, record->contentType,
                                 headerListOf(record->xHeaders));
    // Call control draws no id once it shuts down.
    if (id == 0) {
      return VELTO_ERR_NOT_INITIALIZED;
    }
    *msgId = id;
    VELTO_LOG_INFO(<< "Message added to send queue with id:" << id);
    return VELTO_SUCCESS;
  });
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
// The reactions keep the registry in step with what the SIP side reports;
// those to call events are with the call operations.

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

void VeltoModule::onTransportCreated(int32_t transportId, int32_t actualPort) {
  OperationLock lock(*this);
  if (lock.ownsLock() && registry != nullptr) {
    registry->setTransportActualPort(static_cast<uint32_t>(transportId),
                                     static_cast<uint16_t>(actualPort));
  }
}

void VeltoModule::onInternalEvent35() {}

}  // namespace Velto
