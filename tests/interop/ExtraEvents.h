#pragma once

// What the tests of transfers, DTMF, messages and NOTIFYs add to ModuleHost:
// the transferred and redirected events as call events of the shared log,
// the message and NOTIFY events in a log of their own, and an account that
// calls peers by their address without registering.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "interop/ModuleHost.h"
#include "support/BaresipPeer.h"

namespace velto_test {

// The bound of a wait for a peer or an event these tests expect.
inline constexpr int kPeerWaitMs = test_support::BaresipPeer::kWaitMs;

// A SIPp scenario by its path under tests/data/sipp.
inline std::string sippScenario(const std::string& path) {
  return std::string(VELTO_TEST_DATA_DIR) + "/sipp/" + path;
}

// One message or NOTIFY event: its kind ("sent", "incoming", "notify"), its
// id (the message id; the account id of a NOTIFY) and its texts: for "sent"
// the success flag ("1" or "0") and the response, for "incoming" the sender
// and the body, for "notify" the event package and the body.
struct TextEvent {
  std::string kind;
  uint32_t id;
  std::string first;
  std::string second;
};

// Every message and NOTIFY event, in order. Written on the callback thread.
class TextEventLog {
 public:
  static TextEventLog& instance() {
    static TextEventLog log;
    return log;
  }

  void add(TextEvent event) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back(std::move(event));
    mChanged.notify_all();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.clear();
  }
  std::vector<TextEvent> events() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
  }
  // Waits at most ms for the first event of that kind that matches; copies
  // it.
  bool waitFor(const std::string& kind, TextEvent& out,
               const std::function<bool(const TextEvent&)>& matches = nullptr, int ms = 5000) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (const TextEvent& event : mEvents) {
        if (event.kind == kind && (!matches || matches(event))) {
          out = event;
          return true;
        }
      }
      return false;
    });
  }
  size_t count(const std::string& kind) {
    std::lock_guard<std::mutex> lock(mMutex);
    size_t n = 0;
    for (const TextEvent& event : mEvents) {
      n += event.kind == kind ? 1 : 0;
    }
    return n;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<TextEvent> mEvents;
};

inline void onCallTransferred(uint32_t callId, uint32_t statusCode) {
  EventLog::instance().add(CallEvent{"transferred", callId, std::to_string(statusCode)});
}
// Filed under the transferred call: the new call's id, a blank, the Refer-To.
inline void onCallRedirected(uint32_t origCallId, uint32_t relatedCallId, const char* referTo) {
  EventLog::instance().add(
      CallEvent{"redirected", origCallId, std::to_string(relatedCallId) + " " + textOf(referTo)});
}
inline void onMessageSent(uint32_t msgId, VeltoBool success, const char* response) {
  TextEventLog::instance().add(TextEvent{"sent", msgId, success ? "1" : "0", textOf(response)});
}
inline void onMessageIncoming(uint32_t msgId, uint32_t, const char* from, const char* body) {
  TextEventLog::instance().add(TextEvent{"incoming", msgId, textOf(from), textOf(body)});
}
inline void onSipNotify(uint32_t accId, const char* event, const char* body) {
  TextEventLog::instance().add(TextEvent{"notify", accId, textOf(event), textOf(body)});
}

// Registers the callbacks above (after those of ModuleHost, which the
// callback thread has taken by the time the first event comes).
inline void listenToTransfersAndMessages(ModuleHost& host) {
  TextEventLog::instance().clear();
  Callback_SetCallTransferred(host.module(), onCallTransferred);
  Callback_SetCallRedirected(host.module(), onCallRedirected);
  Callback_SetMessageSentState(host.module(), onMessageSent);
  Callback_SetMessageIncoming(host.module(), onMessageIncoming);
  Callback_SetSipNotify(host.module(), onSipNotify);
}

// An account that does not register, on localPort of loopback: it calls
// peers by their full address and takes their calls and requests. Its own
// address is sip:user@127.0.0.1:localPort. Its id, 0 when it was refused.
inline uint32_t addDirectAccount(ModuleHost& host, uint16_t localPort,
                                 const std::string& user = "alice") {
  AccData* acc = accountFor("127.0.0.1:5999", user, VELTO_TRANSPORT_UDP, localPort);
  Acc_SetExpireTime(acc, 0);
  uint32_t accId = 0;
  return Account_Add(host.module(), acc, &accId) == 0 ? accId : 0;
}

// Places a call from the account to uri and waits until it is connected;
// its id, 0 when it did not connect. A call placed before the account's
// source interface is known (a slow build may place it first) finds no
// usable local address for its media and ends at once with 500: call
// control does not wait for that address yet. Such a call is placed once
// more.
inline uint32_t connectedCall(ModuleHost& host, uint32_t accId, const std::string& uri) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    uint32_t callId = 0;
    if (host.call(accId, uri, &callId) != 0) {
      return 0;
    }
    CallEvent ended;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (host.events().waitForCall("connected", callId, nullptr, 20)) {
        return callId;
      }
      if (host.events().waitForCall("terminated", callId, &ended, 0)) {
        break;
      }
    }
    if (ended.detail != "500") {
      return 0;
    }
  }
  return 0;
}

// Whether the call is gone from the module: its hold state is unknown.
inline bool callUnknown(ModuleHost& host, uint32_t callId) {
  VeltoHoldState state = VELTO_HOLD_NONE;
  return Call_GetHoldState(host.module(), callId, &state) == VELTO_ERR_CALL_NOT_FOUND;
}

}  // namespace velto_test
