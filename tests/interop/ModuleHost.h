#pragma once

// A host of the module as an application writes one: it initialises the
// module through the exported functions, registers the event callbacks and
// records every event, and uninitialises when it goes. One per process (the
// module is process-wide); each test runs in a process of its own.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackPorts.h"
#include "velto.h"

namespace velto_test {

// Whether the tests run under the thread sanitizer, which a few media steps
// cannot run under.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

struct RegEvent {
  uint32_t accId;
  VeltoRegState state;
  std::string response;
};

struct SubscriptionEvent {
  uint32_t subscrId;
  VeltoSubscriptionState state;
  std::string response;
};

// One call event: its kind ("incoming", "proceeding", "connected",
// "terminated", "held", "switched", "dtmf") and what it carried besides the
// call id (the From of an incoming or connected call, the response text, the
// status code, hold state or DTMF tone in decimal, empty for a switch).
struct CallEvent {
  std::string kind;
  uint32_t callId;
  std::string detail;
};

// Everything the callbacks heard, in order. Written on the callback thread.
class EventLog {
 public:
  static EventLog& instance() {
    static EventLog log;
    return log;
  }

  void add(RegEvent event) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRegEvents.push_back(std::move(event));
    mChanged.notify_all();
  }
  void add(SubscriptionEvent event) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSubscriptionEvents.push_back(std::move(event));
    mChanged.notify_all();
  }
  void add(CallEvent event) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCallEvents.push_back(std::move(event));
    mChanged.notify_all();
  }
  std::vector<CallEvent> callEvents() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCallEvents;
  }
  // The events of one call, in order.
  std::vector<CallEvent> callEvents(uint32_t callId) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<CallEvent> events;
    for (const CallEvent& event : mCallEvents) {
      if (event.callId == callId) {
        events.push_back(event);
      }
    }
    return events;
  }
  // How many events of that kind named the call.
  size_t countCall(const std::string& kind, uint32_t callId) {
    size_t count = 0;
    for (const CallEvent& event : callEvents(callId)) {
      count += event.kind == kind ? 1 : 0;
    }
    return count;
  }
  // Waits at most ms until the call has heard `count` events of that kind;
  // the last of them in out.
  bool waitForCallCount(const std::string& kind, uint32_t callId, size_t count,
                        CallEvent* out = nullptr, int ms = 5000) {
    return waitFor(
        [&] {
          size_t seen = 0;
          for (const CallEvent& event : mCallEvents) {
            if (event.kind == kind && event.callId == callId && ++seen == count) {
              if (out != nullptr) {
                *out = event;
              }
              return true;
            }
          }
          return false;
        },
        ms);
  }
  // Waits at most ms until an event of that kind names the call; copies it.
  bool waitForCall(const std::string& kind, uint32_t callId, CallEvent* out = nullptr,
                   int ms = 5000) {
    return waitFor(
        [&] {
          for (const CallEvent& event : mCallEvents) {
            if (event.kind == kind && event.callId == callId) {
              if (out != nullptr) {
                *out = event;
              }
              return true;
            }
          }
          return false;
        },
        ms);
  }
  // Waits at most ms for the next incoming call after the first `seen`; its
  // id, or 0.
  uint32_t waitForIncoming(size_t seen = 0, int ms = 5000) {
    uint32_t callId = 0;
    waitFor(
        [&] {
          size_t count = 0;
          for (const CallEvent& event : mCallEvents) {
            if (event.kind == "incoming" && count++ == seen) {
              callId = event.callId;
              return true;
            }
          }
          return false;
        },
        ms);
    return callId;
  }
  std::vector<RegEvent> regEvents() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRegEvents;
  }
  std::vector<SubscriptionEvent> subscriptionEvents() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSubscriptionEvents;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mRegEvents.clear();
    mSubscriptionEvents.clear();
    mCallEvents.clear();
  }

  // Waits at most ms until a registration event matches; true when one did.
  bool waitForReg(uint32_t accId, VeltoRegState state, int ms = 5000) {
    return waitFor([&] { return findReg(accId, state) != nullptr; }, ms);
  }
  bool waitForSubscription(uint32_t subscrId, VeltoSubscriptionState state, int ms = 5000) {
    return waitFor(
        [&] {
          for (const SubscriptionEvent& event : mSubscriptionEvents) {
            if (event.subscrId == subscrId && event.state == state) {
              return true;
            }
          }
          return false;
        },
        ms);
  }
  // The first registration event of the account in that state, copied.
  bool regEvent(uint32_t accId, VeltoRegState state, RegEvent& out) {
    std::lock_guard<std::mutex> lock(mMutex);
    const RegEvent* event = findReg(accId, state);
    if (event != nullptr) {
      out = *event;
    }
    return event != nullptr;
  }

 private:
  const RegEvent* findReg(uint32_t accId, VeltoRegState state) const {
    for (const RegEvent& event : mRegEvents) {
      if (event.accId == accId && event.state == state) {
        return &event;
      }
    }
    return nullptr;
  }
  bool waitFor(const std::function<bool()>& found, int ms) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(ms), found);
  }

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<RegEvent> mRegEvents;
  std::vector<SubscriptionEvent> mSubscriptionEvents;
  std::vector<CallEvent> mCallEvents;
};

inline void onRegState(uint32_t accId, VeltoRegState state, const char* response) {
  EventLog::instance().add(RegEvent{accId, state, response != nullptr ? response : ""});
}

inline void onSubscriptionState(uint32_t subscrId, VeltoSubscriptionState state,
                                const char* response) {
  EventLog::instance().add(SubscriptionEvent{subscrId, state, response != nullptr ? response : ""});
}

inline std::string textOf(const char* text) {
  return text != nullptr ? text : "";
}
inline void onCallIncoming(uint32_t callId, uint32_t, VeltoBool, const char* from, const char*) {
  EventLog::instance().add(CallEvent{"incoming", callId, textOf(from)});
}
inline void onCallProceeding(uint32_t callId, const char* response) {
  EventLog::instance().add(CallEvent{"proceeding", callId, textOf(response)});
}
inline void onCallConnected(uint32_t callId, const char* from, const char*, VeltoBool) {
  EventLog::instance().add(CallEvent{"connected", callId, textOf(from)});
}
inline void onCallTerminated(uint32_t callId, uint32_t statusCode) {
  EventLog::instance().add(CallEvent{"terminated", callId, std::to_string(statusCode)});
}
inline void onCallHeld(uint32_t callId, VeltoHoldState state) {
  EventLog::instance().add(CallEvent{"held", callId, std::to_string(state)});
}
inline void onCallSwitched(uint32_t callId) {
  EventLog::instance().add(CallEvent{"switched", callId, ""});
}
inline void onCallDtmfReceived(uint32_t callId, uint16_t tone) {
  EventLog::instance().add(CallEvent{"dtmf", callId, std::to_string(tone)});
}

inline void onCallVideoUpgraded(uint32_t callId, VeltoBool withVideo) {
  EventLog::instance().add(CallEvent{"videoUpgraded", callId, std::to_string(withVideo)});
}
inline void onCallVideoUpgradeRequested(uint32_t callId) {
  EventLog::instance().add(CallEvent{"upgradeRequested", callId, ""});
}

inline uint16_t freeUdpPort() {
  return static_cast<uint16_t>(test_support::freePort(test_support::PortUse::Udp));
}

// An account record for user at server (host:port) over protocol, bound to
// a free loopback port.
inline AccData* accountFor(const std::string& server, const std::string& user, uint8_t protocol,
                           uint16_t localPort, const char* password = "secret") {
  AccData* acc = Acc_GetDefault();
  Acc_SetSipServer(acc, server.c_str());
  Acc_SetSipExtension(acc, user.c_str());
  Acc_SetSipPassword(acc, password);
  Acc_SetTranspProtocol(acc, protocol);
  Acc_SetTranspPort(acc, localPort);
  Acc_SetTranspBindAddr(acc, "127.0.0.1");
  return acc;
}

// The module, initialised with a data folder of its own, callbacks set.
class ModuleHost {
 public:
  using Configure = std::function<void(IniData*)>;

  explicit ModuleHost(const Configure& configure = nullptr) {
    char pattern[] = "/tmp/velto-host-XXXXXX";
    mDir = ::mkdtemp(pattern);
    EventLog::instance().clear();
    mModule = Module_Create();
    IniData* ini = Ini_GetDefault();
    Ini_SetHomeFolder(ini, mDir.c_str());
    Ini_SetBrandName(ini, "InteropTest");
    Ini_SetLogLevelFile(ini, 1);
    if (configure) {
      configure(ini);
    }
    mInitResult = Module_Initialize(mModule, ini);
    if (mInitResult == 0) {
      Callback_SetAccountRegState(mModule, onRegState);
      Callback_SetSubscriptionState(mModule, onSubscriptionState);
      Callback_SetCallIncoming(mModule, onCallIncoming);
      Callback_SetCallProceeding(mModule, onCallProceeding);
      Callback_SetCallConnected(mModule, onCallConnected);
      Callback_SetCallTerminated(mModule, onCallTerminated);
      Callback_SetCallHeld(mModule, onCallHeld);
      Callback_SetCallSwitched(mModule, onCallSwitched);
      Callback_SetCallDtmfReceived(mModule, onCallDtmfReceived);
      Callback_SetCallVideoUpgraded(mModule, onCallVideoUpgraded);
      Callback_SetCallVideoUpgradeRequested(mModule, onCallVideoUpgradeRequested);
    }
  }
  ~ModuleHost() {
    if (mInitResult == 0) {
      Module_UnInitialize(mModule);
    }
    if (getenv("VELTO_KEEP_LOGS") == nullptr) {
      std::error_code ignored;
      std::filesystem::remove_all(mDir, ignored);
    }
  }
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  VeltoModule* module() const { return mModule; }
  int32_t initResult() const { return mInitResult; }
  const std::string& dir() const { return mDir; }
  EventLog& events() { return EventLog::instance(); }

  // Adds user at server over UDP, bound to a free loopback port; returns
  // Account_Add's result.
  int32_t addUdpAccount(const std::string& server, const std::string& user, uint32_t* accId) {
    return Account_Add(mModule, accountFor(server, user, VELTO_TRANSPORT_UDP, freeUdpPort()),
                       accId);
  }

  // Calls extension on account accId; Call_Invite's result, the id in callId.
  int32_t call(uint32_t accId, const std::string& extension, uint32_t* callId,
               uint16_t inviteTimeoutSeconds = 40) {
    DestData* dest = Dest_GetDefault();
    Dest_SetExtension(dest, extension.c_str());
    Dest_SetAccountId(dest, accId);
    Dest_SetInviteTimeout(dest, inviteTimeoutSeconds);
    return Call_Invite(mModule, dest, callId);
  }

  // The module's log as written so far: its file and those it rotated away
  // (InteropTest.N.log), one after the other in no particular order (for
  // counting lines, not for reading them in turn).
  std::string logText() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(mDir)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("InteropTest.", 0) == 0 && name.size() > 4 &&
          name.compare(name.size() - 4, 4, ".log") == 0) {
        files.push_back(entry.path().string());
      }
    }
    std::string text;
    for (const std::string& path : files) {
      std::ifstream file(path);
      text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return text;
  }
  // How often the log names text, not followed by a digit (so that "call:20"
  // is not found in "call:201").
  size_t logCount(const std::string& text) const {
    const std::string log = logText();
    size_t found = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      const size_t next = at + text.size();
      found += next < log.size() && std::isdigit(static_cast<unsigned char>(log[next])) ? 0 : 1;
    }
    return found;
  }
  // Waits at most ms until the log names text `count` times (the logger
  // writes on a thread of its own, a moment after the event); whether it
  // then names it exactly that often.
  bool waitForLogCount(const std::string& text, size_t count, int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (logCount(text) < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return logCount(text) == count;
  }

  // Call_GetStats' JSON text; empty when it failed. The text grows while
  // the call goes on, so the buffer is bigger than asked for, and asked
  // again when even that was short.
  std::string callStats(uint32_t callId) {
    std::string text(4096, '\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
      uint32_t length = static_cast<uint32_t>(text.size());
      if (Call_GetStats(mModule, callId, text.data(), &length) != 0) {
        return std::string();
      }
      if (length <= text.size()) {
        text.resize(length);
        return text;
      }
      text.assign(length * 2, '\0');
    }
    return std::string();
  }

  // Uninitialises now; returns its result.
  int32_t unInitialize() {
    const int32_t result = Module_UnInitialize(mModule);
    mInitResult = -1;
    return result;
  }

 private:
  std::string mDir;
  VeltoModule* mModule = nullptr;
  int32_t mInitResult = -1;
};

}  // namespace velto_test
