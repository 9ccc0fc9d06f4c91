// The conversation manager's audio devices: lists, names and selection
// against a private PulseAudio server (a null sink "speaker", a pipe source
// "mic"), and the device-change bursts on a clock of the test's own: the
// commands the manager posts with a delay wait until the test moves its
// clock to their time, and then run on the test's thread, which stands for
// the SIP processing thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TempLogDir.h"
#include "dum/DumCommand.hxx"
#include "support/PulseAudioServer.h"
#include "velto/CallbackData.h"
#include "velto/EventPoster.h"
#include "velto/IniData.h"
#include "velto/SdkLog.h"
#include "velto/VeltoConvManager.h"
#include "velto/vlto_rtc/message_data.h"
#include "velto/vlto_rtc/thread_checker.h"

namespace Velto {
namespace {

// The one clock of a test, in ms, moved only by the test.
class TestClock {
 public:
  int64_t now() const {
    std::lock_guard<std::mutex> lock(mutex);
    return ms;
  }
  void set(int64_t to) {
    std::lock_guard<std::mutex> lock(mutex);
    ms = to;
  }

 private:
  mutable std::mutex mutex;
  int64_t ms = 0;
};

// Every event id with the test clock's time of its post.
class ClockedEvents : public EventPoster {
 public:
  explicit ClockedEvents(const TestClock& clock) : clock(clock) {}
  void postEvent(const vlto_rtc::Location&, uint32_t id, vlto_rtc::MessageData* data) override {
    delete data;
    std::lock_guard<std::mutex> lock(mutex);
    posted.emplace_back(id, clock.now());
  }
  std::vector<std::pair<uint32_t, int64_t>> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(posted);
  }

 private:
  const TestClock& clock;
  std::mutex mutex;
  std::vector<std::pair<uint32_t, int64_t>> posted;
};

// The manager whose delayed commands wait for the test clock. A command that
// comes while none runs is a notice (of the media library, or of the test).
class ClockedConvMgr : public VeltoConvMgr {
 public:
  // The test's thread stands for the SIP processing thread, which a user
  // agent would bring.
  ClockedConvMgr(EventPoster& events, TestClock& clock)
      : VeltoConvMgr(events, false), clock(clock) {
    mSipThread = &sipThread;
  }

  void postCommandDelayed(const resip::DumCommand& command, int64_t delayMs) override {
    std::unique_ptr<resip::DumCommand> copy(static_cast<resip::DumCommand*>(command.clone()));
    std::lock_guard<std::mutex> lock(mutex);
    waiting.emplace(clock.now() + delayMs, std::move(copy));
    if (!running) {
      ++notices;
      lastNotice = clock.now();
      noticed.notify_all();
    }
  }

  // Runs what is due by `ms` in time order (posting order at one time);
  // the clock then stands at ms.
  void advanceTo(int64_t ms) {
    for (;;) {
      std::unique_ptr<resip::DumCommand> next;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (waiting.empty() || waiting.begin()->first > ms) {
          break;
        }
        clock.set(waiting.begin()->first);
        next = std::move(waiting.begin()->second);
        waiting.erase(waiting.begin());
        running = true;
      }
      next->executeCommand();
      std::lock_guard<std::mutex> lock(mutex);
      running = false;
    }
    clock.set(ms);
  }

  // Runs until nothing waits (bounded by ten simulated seconds).
  void settle() { advanceTo(clock.now() + 10000); }

  // Waits (at most fifteen seconds: the sound server and pactl are slow
  // under a sanitizer on a busy machine) until `count` notices came in all;
  // then a moment more for notices of the same change that follow.
  bool waitForNotices(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    const bool came =
        noticed.wait_for(lock, std::chrono::seconds(15), [&] { return notices >= count; });
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return came;
  }
  size_t noticeCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return notices;
  }
  int64_t lastNoticeMs() {
    std::lock_guard<std::mutex> lock(mutex);
    return lastNotice;
  }

 private:
  TestClock& clock;
  vlto_rtc::ThreadChecker sipThread;
  std::mutex mutex;
  std::condition_variable noticed;
  std::multimap<int64_t, std::unique_ptr<resip::DumCommand>> waiting;
  bool running = false;
  size_t notices = 0;
  int64_t lastNotice = -1;
};

// A device's name and id as the manager gives them to the host.
struct Listed {
  std::string name;
  std::string id;
  bool operator==(const Listed& other) const { return name == other.name && id == other.id; }
};

class VeltoConvMgrDevicesTest : public testing::Test {
 protected:
  void SetUp() override {
    initLogger(logDir.path("devices.log"), "DevicesTest", kLogInfo, kLogInfo);
  }
  void TearDown() override {
    manager.reset();
    shutdownLogger();
    server.stop();
  }

  // The manager on the private sound server, started as initialise starts it.
  void startWithSound() {
    std::string whyNot;
    if (!server.start(whyNot)) {
      GTEST_SKIP() << "No PulseAudio for the device tests: " << whyNot;
    }
    manager = std::make_unique<ClockedConvMgr>(events, clock);
    manager->initMedia(IniData());
  }

  std::vector<Listed> playoutDevices() {
    int32_t count = -1;
    EXPECT_EQ(manager->getPlayoutDevices(&count), VELTO_SUCCESS);
    std::vector<Listed> listed;
    for (int32_t index = 0; index < count; ++index) {
      char name[64];
      char id[64];
      EXPECT_EQ(
          manager->getPlayoutDevice(static_cast<uint16_t>(index), name, sizeof name, id, sizeof id),
          VELTO_SUCCESS);
      listed.push_back({name, id});
    }
    return listed;
  }

  // Loads (or unloads) a module and runs the burst its notices start;
  // the events of the burst.
  std::vector<std::pair<uint32_t, int64_t>> changeDevices(const std::string& pactlArguments) {
    const size_t before = manager->noticeCount();
    server.pactl(pactlArguments);
    EXPECT_TRUE(manager->waitForNotices(before + 1)) << pactlArguments;
    manager->settle();
    return events.take();
  }

  // The index of the module that made the sink or source `name`.
  std::string moduleOf(const std::string& name) {
    std::istringstream lines(server.pactl("list short modules"));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("_name=" + name + " ") != std::string::npos) {
        return line.substr(0, line.find('\t'));
      }
    }
    ADD_FAILURE() << "no module made " << name;
    return "";
  }

  size_t logged(const std::string& text) {
    size_t count = 0;
    for (const std::string& line : logDir.readLines("devices.log")) {
      count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
  }

  TempLogDir logDir;
  test_support::PulseAudioServer server;
  TestClock clock;
  ClockedEvents events{clock};
  std::unique_ptr<ClockedConvMgr> manager;
};

using Posted = std::vector<std::pair<uint32_t, int64_t>>;

const std::string kHeadset = "sink_properties=device.description=Headset";

// Each notice counts 100 ms after it came and settles 100 ms later; one that
// comes before the last one settled joins its burst. A burst ends with one
// event 70, 200 ms after its last notice.
TEST_F(VeltoConvMgrDevicesTest, ABurstIsReportedOnce200MsAfterItsLastNotice) {
  manager = std::make_unique<ClockedConvMgr>(events, clock);
  for (const int64_t at : {0, 50, 120}) {
    manager->advanceTo(at);
    manager->notifyDevicesChanged(0);
  }
  manager->advanceTo(319);
  EXPECT_TRUE(events.take().empty());
  manager->advanceTo(320);
  EXPECT_EQ(events.take(), (Posted{{kEventDevicesAudioChanged, 320}}));

  // A default change is a notice too; 200 ms apart, notices are bursts of
  // their own.
  manager->advanceTo(1000);
  manager->notifyDefDeviceChanged(true, "mic2", false);
  manager->advanceTo(1200);
  manager->notifyDevicesChanged(0);
  manager->settle();
  EXPECT_EQ(events.take(),
            (Posted{{kEventDevicesAudioChanged, 1200}, {kEventDevicesAudioChanged, 1400}}));
  EXPECT_EQ(logged("applyDeviceChange toggleMic:0 toggleSpk:0"), 2u);
  EXPECT_EQ(logged("applyDeviceChange toggleMic:1 toggleSpk:0"), 1u);
}

// Without a sound system there are no devices; only the default selects.
// A selection nobody runs (no SIP processing thread) fails at once.
TEST_F(VeltoConvMgrDevicesTest, WithoutSoundOnlyTheDefaultSelects) {
  manager = std::make_unique<ClockedConvMgr>(events, clock);
  int32_t count = -1;
  EXPECT_EQ(manager->getPlayoutDevices(&count), VELTO_SUCCESS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(manager->getRecordingDevices(nullptr), VELTO_ERR_ARGUMENT_NULL);
  EXPECT_EQ(manager->setPlayoutDevice(0), VELTO_ERR_BAD_DEVICE_INDEX);
  EXPECT_EQ(manager->SetRecordingDevice(-1), VELTO_SUCCESS);
  EXPECT_EQ(manager->postSetPlayoutDevice(-1), VELTO_ERR_BAD_DEVICE_INDEX);
  EXPECT_EQ(logged("device selection unanswered"), 1u);
}

TEST_F(VeltoConvMgrDevicesTest, NamesAndIdsAreCutToTheirBuffers) {
  ASSERT_NO_FATAL_FAILURE(startWithSound());
  EXPECT_EQ(playoutDevices(), (std::vector<Listed>{{"Speaker", "speaker"}}));
  int32_t count = -1;
  EXPECT_EQ(manager->getRecordingDevices(&count), VELTO_SUCCESS);
  EXPECT_EQ(count, 1);

  char name[8];
  char id[4];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(manager->getRecordingDevice(0, name, 5, id, sizeof id), VELTO_SUCCESS);
  EXPECT_EQ(std::string(name, 5), std::string("Micr\0", 5));
  EXPECT_EQ(name[5], 'x');
  EXPECT_EQ(std::string(id, sizeof id), std::string("mic\0", 4));

  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(manager->getPlayoutDevice(1, name, sizeof name, id, sizeof id),
            VELTO_ERR_BAD_DEVICE_INDEX);
  EXPECT_EQ(name[0], 'x');
  EXPECT_EQ(manager->getPlayoutDevice(0, name, 1, id, sizeof id), VELTO_ERR_ARGUMENT_NULL);
  EXPECT_EQ(manager->getPlayoutDevice(0, name, sizeof name, nullptr, 4), VELTO_ERR_ARGUMENT_NULL);
}

// A device chosen by index is kept while it exists; once it is gone the
// side follows the system default again, and the host hears of it once.
TEST_F(VeltoConvMgrDevicesTest, TheSelectedDeviceGoneFallsBackToTheDefault) {
  ASSERT_NO_FATAL_FAILURE(startWithSound());
  EXPECT_TRUE(manager->isDeviceSelected("speaker"));
  EXPECT_TRUE(manager->isDeviceSelected("mic"));

  Posted burst = changeDevices("load-module module-null-sink sink_name=headset " + kHeadset);
  EXPECT_EQ(burst, (Posted{{kEventDevicesAudioChanged, manager->lastNoticeMs() + 200}}));
  ASSERT_EQ(playoutDevices(),
            (std::vector<Listed>{{"Speaker", "speaker"}, {"Headset", "headset"}}));
  const std::string headsetModule = moduleOf("headset");
  EXPECT_EQ(manager->setPlayoutDevice(2), VELTO_ERR_BAD_DEVICE_INDEX);
  EXPECT_TRUE(manager->isDeviceSelected("speaker"));
  EXPECT_EQ(manager->setPlayoutDevice(1), VELTO_SUCCESS);
  EXPECT_TRUE(manager->isDeviceSelected("headset"));
  EXPECT_FALSE(manager->isDeviceSelected("speaker"));
  EXPECT_EQ(logged("setPlayoutDevice index: 1guid:headset"), 1u);

  // Another device coming changes nothing.
  burst = changeDevices("load-module module-null-sink sink_name=spare");
  EXPECT_EQ(burst.size(), 1u);
  EXPECT_TRUE(manager->isDeviceSelected("headset"));

  burst = changeDevices("unload-module " + headsetModule);
  EXPECT_EQ(burst, (Posted{{kEventDevicesAudioChanged, manager->lastNoticeMs() + 200}}));
  EXPECT_EQ(logged("applyDeviceChange toggleMic:0 toggleSpk:1"), 1u);
  EXPECT_TRUE(manager->isDeviceSelected("speaker"));
  EXPECT_FALSE(manager->isDeviceSelected("headset"));
  EXPECT_TRUE(manager->isDeviceSelected("mic"));
}

// A side that follows the default moves with it; one fixed by index stays.
TEST_F(VeltoConvMgrDevicesTest, ANewDefaultMovesOnlyASideThatFollowsIt) {
  ASSERT_NO_FATAL_FAILURE(startWithSound());
  changeDevices("load-module module-null-source source_name=mic2");
  changeDevices("load-module module-null-sink sink_name=headset " + kHeadset);
  EXPECT_EQ(manager->setPlayoutDevice(0), VELTO_SUCCESS);  // the speaker, by index

  Posted burst = changeDevices("set-default-source mic2");
  EXPECT_EQ(burst.size(), 1u);
  EXPECT_EQ(logged("onAudioDevicesDefChanged isMic:1 delayed:0guid: mic2"), 1u);
  EXPECT_TRUE(manager->isDeviceSelected("mic2"));
  EXPECT_FALSE(manager->isDeviceSelected("mic"));

  burst = changeDevices("set-default-sink headset");
  EXPECT_EQ(burst.size(), 1u);
  EXPECT_EQ(logged("applyDeviceChange toggleMic:0 toggleSpk:0"), 3u);
  EXPECT_TRUE(manager->isDeviceSelected("speaker"));
  EXPECT_FALSE(manager->isDeviceSelected("headset"));

  // Both sides back on the default: one selection of both.
  EXPECT_EQ(manager->setPlayoutDevice(-1), VELTO_SUCCESS);
  EXPECT_TRUE(manager->isDeviceSelected("headset"));
  const size_t before = manager->noticeCount();
  server.pactl("set-default-sink speaker");
  server.pactl("set-default-source mic");
  EXPECT_TRUE(manager->waitForNotices(before + 2));
  manager->settle();
  EXPECT_EQ(events.take().size(), 1u);
  EXPECT_EQ(logged("applyDeviceChange toggleMic:1 toggleSpk:1"), 1u);
  EXPECT_TRUE(manager->isDeviceSelected("speaker"));
  EXPECT_TRUE(manager->isDeviceSelected("mic"));
}

// Host threads list and ask while the SIP processing thread selects.
TEST_F(VeltoConvMgrDevicesTest, ListingAndSelectingAtOnce) {
  ASSERT_NO_FATAL_FAILURE(startWithSound());
  changeDevices("load-module module-null-sink sink_name=headset " + kHeadset);
  std::atomic<bool> selecting{true};
  std::thread host([&] {
    while (selecting) {
      manager->isDeviceSelected("headset");
      playoutDevices();
    }
  });
  for (int round = 0; round < 100; ++round) {
    EXPECT_EQ(manager->setPlayoutDevice(static_cast<int16_t>(round % 2)), VELTO_SUCCESS);
  }
  selecting = false;
  host.join();
  EXPECT_TRUE(manager->isDeviceSelected("headset"));
}

}  // namespace
}  // namespace Velto
