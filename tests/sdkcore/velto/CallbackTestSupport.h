#ifndef VELTO_TESTS_CALLBACKTESTSUPPORT_H
#define VELTO_TESTS_CALLBACKTESTSUPPORT_H

// What the callback tests share: a journal of host calls written on the
// callback thread, host functions and event-handler objects that write into
// it, and a barrier that waits until a callback thread has handled everything
// posted before it.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "velto/vlto_rtc/message.h"
#include "velto/vlto_rtc/message_data.h"
#include "velto/vlto_rtc/message_handler.h"
#include "velto/vlto_rtc/thread.h"
#include "velto_event_handler.h"
#include "velto_module.h"

namespace Velto {

// Lines in the order they were written, from any thread.
class Journal {
 public:
  void write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
    grown.notify_all();
  }
  // Waits (bounded) until the line is there.
  bool waitForLine(const std::string& line) {
    std::unique_lock<std::mutex> lock(mutex);
    return grown.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }
  // Takes the lines without those of the network monitor, which reports
  // whenever the host's network changes.
  std::vector<std::string> takeWithoutNetwork() {
    std::vector<std::string> taken = take();
    taken.erase(std::remove_if(taken.begin(), taken.end(),
                               [](const std::string& line) {
                                 return line.find("networkState") != std::string::npos;
                               }),
                taken.end());
    return taken;
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> taken;
    taken.swap(lines);
    return taken;
  }

 private:
  std::mutex mutex;
  std::condition_variable grown;
  std::vector<std::string> lines;
};

// The host's side: C functions write "fn <event> <arguments>".
Journal& hostJournal();

// Registers every host function with the module through the exported
// setters; the results in the order of the setters.
std::vector<int32_t> registerHostFunctions(VeltoModule* module);

// The host functions by registration id, for posting registrations directly.
struct HostFunctionRegistration {
  uint32_t id;
  vlto_rtc::MessageData* (*makePayload)();
};
std::vector<HostFunctionRegistration> hostFunctionRegistrations();

// Joins the arguments with blanks; one-byte numbers and flags as integers.
inline void appendWord(std::ostringstream& out, const char* text) {
  out << ' ' << text;
}
inline void appendWord(std::ostringstream& out, const std::string& text) {
  out << ' ' << text;
}
template <typename Number>
void appendWord(std::ostringstream& out, Number number) {
  out << ' ' << static_cast<long long>(number);
}
template <typename... Args>
std::string words(const char* event, Args... args) {
  std::ostringstream out;
  out << event;
  (appendWord(out, args), ...);
  return out.str();
}

// An event-handler object of either interface writing "obj <event> <arguments>".
template <typename Interface>
class RecordingHandlerOf : public Interface {
 public:
  void OnDevicesAudioChanged() override { write(words("devicesAudioChanged")); }
  void OnAccountRegState(uint32_t accId, VeltoRegState state, const char* response) override {
    write(words("accountRegState", accId, state, response));
  }
  void OnSubscriptionState(uint32_t subscrId, VeltoSubscriptionState state,
                           const char* response) override {
    write(words("subscriptionState", subscrId, state, response));
  }
  void OnNetworkState(const char* name, VeltoNetworkState state) override {
    write(words("networkState", name, state));
  }
  void OnPlayerState(uint32_t playerId, VeltoPlayerState state) override {
    write(words("playerState", playerId, state));
  }
  void OnRingerState(bool started) override { write(words("ringerState", started)); }
  void OnCallIncoming(uint32_t callId, uint32_t accId, bool withVideo, const char* from,
                      const char* to) override {
    write(words("callIncoming", callId, accId, withVideo, from, to));
  }
  void OnCallConnected(uint32_t callId, const char* from, const char* to, bool withVideo) override {
    write(words("callConnected", callId, from, to, withVideo));
  }
  void OnCallTerminated(uint32_t callId, uint32_t statusCode) override {
    write(words("callTerminated", callId, statusCode));
  }
  void OnCallProceeding(uint32_t callId, const char* response) override {
    write(words("callProceeding", callId, response));
  }
  void OnCallTransferred(uint32_t callId, uint32_t statusCode) override {
    write(words("callTransferred", callId, statusCode));
  }
  void OnCallRedirected(uint32_t origCallId, uint32_t relatedCallId, const char* referTo) override {
    write(words("callRedirected", origCallId, relatedCallId, referTo));
  }
  void OnCallDtmfReceived(uint32_t callId, uint16_t tone) override {
    write(words("callDtmfReceived", callId, tone));
  }
  void OnCallVideoUpgraded(uint32_t callId, bool withVideo) override {
    write(words("callVideoUpgraded", callId, withVideo));
  }
  void OnCallVideoUpgradeRequested(uint32_t callId) override {
    write(words("callVideoUpgradeRequested", callId));
  }
  void OnCallHeld(uint32_t callId, VeltoHoldState holdState) override {
    write(words("callHeld", callId, holdState));
  }
  void OnCallSwitched(uint32_t callId) override { write(words("callSwitched", callId)); }
  void OnMessageSentState(uint32_t msgId, bool success, const char* response) override {
    write(words("messageSentState", msgId, success, response));
  }
  void OnMessageIncoming(uint32_t msgId, uint32_t accId, const char* from,
                         const char* body) override {
    write(words("messageIncoming", msgId, accId, from, body));
  }
  void OnSipNotify(uint32_t accId, const char* event, const char* body) override {
    write(words("sipNotify", accId, event, body));
  }

 protected:
  static void write(const std::string& line) { hostJournal().write("obj " + line); }
};

// Keeps the interface's default for the VU meter.
using RecordingHandler = RecordingHandlerOf<IVeltoEventHandler>;

// Also hears the VU meter.
class MeteringHandler : public RecordingHandler {
 public:
  void OnVuMeterLevel(int32_t level1, int32_t level2) override {
    write(words("vuMeterLevel", level1, level2));
  }
};

// The extended interface, writing "ext <event> <name>".
class ExtendedHandler : public RecordingHandlerOf<IVeltoEventHandlerAndroid> {
 public:
  explicit ExtendedHandler(std::string name) : name(std::move(name)) {}
  void AttachThread() override { hostJournal().write("ext attach " + name); }
  void DetachThread() override { hostJournal().write("ext detach " + name); }
  void OnCallVideoUpgradeRequestedEx(uint32_t callId) override {
    hostJournal().write(words("ext callVideoUpgradeRequestedEx", callId));
  }

 private:
  const std::string name;
};

// Handled once the thread has handed out every message posted before it.
class Barrier : public vlto_rtc::MessageHandler {
 public:
  void OnMessage(vlto_rtc::Message* message) override {
    delete message->data;
    std::lock_guard<std::mutex> lock(mutex);
    reached = true;
    condition.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return condition.wait_for(lock, std::chrono::seconds(10), [this] { return reached; });
  }

 private:
  std::mutex mutex;
  std::condition_variable condition;
  bool reached = false;
};

inline bool drain(vlto_rtc::Thread& thread) {
  Barrier barrier;
  thread.Post(VLTO_FROM_HERE, &barrier);
  return barrier.wait();
}

}  // namespace Velto

#endif
