/*
 * Checks the library's audio device interface against real sound systems: how it lists, selects
 * and plays devices, reports their changes and opens the microphone. Most tests share a fixture
 * that starts a private PulseAudio server first and the factory second, then takes the device from
 * the factory and registers an observer. A test changes the server through its modules or `pactl`,
 * waits for the observer's notices or polls the server's own stream lists, and only then compares
 * what the device says. Device and player references are dropped before their factory stops, and
 * the server goes last. The remaining tests build their own factory, for a late server, for no
 * sound system and for ALSA.
 */
#include "rtc_audio_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio_call.h"
#include "notice_recorder.h"
#include "peer_pair.h"
#include "support/PulseAudioServer.h"
#include "support/ThreadCount.h"

namespace {

using libwebrtc::RTCAudioDevice;
using libwebrtc::RTCFactoryConfiguration;
using libwebrtc::scoped_refptr;

// Keeps the notices so that a test can wait for a number of them and then look at what they held.
// The counts run from registration on, so a later wait names the total and not the increase.
class DeviceObserver : public RTCAudioDevice::Observer {
 public:
  // The notice has no contents; the recorded `true` only makes it countable.
  void OnAudioDevicesChanged() override { changes.record(true); }
  void OnDefaultAudioDeviceChanged(int kind, const libwebrtc::string& id) override {
    defaults.record({kind, id.std_string()});
  }
  libwebrtc_test::NoticeRecorder<bool> changes;
  libwebrtc_test::NoticeRecorder<std::pair<int, std::string>> defaults;
};

// A device as both its shown name and its id. Comparing whole vectors of these also checks the
// order, which matters because devices are selected by their position.
struct Listed {
  std::string name;
  std::string id;
  bool operator==(const Listed& other) const { return name == other.name && id == other.id; }
};

// The devices of one kind (RTCAudioDevice::kPlayout or kRecording), as listed.
std::vector<Listed> listOf(RTCAudioDevice& device, int kind) {
  const bool playout = kind == RTCAudioDevice::kPlayout;
  const int16_t count = playout ? device.PlayoutDevices() : device.RecordingDevices();
  std::vector<Listed> listed;
  // The index is promoted to int for the comparison, so a negative count gives an empty list and
  // not a very long loop.
  for (uint16_t i = 0; i < count; ++i) {
    char name[libwebrtc::kAdmMaxDeviceNameSize];
    char id[libwebrtc::kAdmMaxGuidSize];
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this function has
    // one to return.
    EXPECT_EQ(
        playout ? device.PlayoutDeviceName(i, name, id) : device.RecordingDeviceName(i, name, id),
        0);
    listed.push_back({name, id});
  }
  return listed;
}

// The devices of a private PulseAudio server (null sink "speaker", pipe
// source "mic").
class PulseAudioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    if (!server_.start(why_not)) {
      GTEST_SKIP() << "No PulseAudio for the device tests: " << why_not;
    }
    // Has to come before the factory is created: a set taken later would already contain the
    // library's threads, the very ones whose wake-ups IdleDevicesMakeNoWakeUps counts.
    before_library_ = test_support::threadsBeforeTheCodeUnderTest();
    factory_ =
        libwebrtc_test::startLoopbackAudioFactory(RTCFactoryConfiguration::kAudioLayerPulseAudio);
    ASSERT_TRUE(factory_);
    device_ = factory_->GetAudioDevice();
    device_->RegisterObserver(&observer_);
  }

  void TearDown() override {
    // gtest runs TearDown even when SetUp skipped or failed, so there may be no device yet.
    if (device_) {
      // `observer_` is the last member and so the first destroyed; the device has to let go of it
      // while it still exists.
      device_->RegisterObserver(nullptr);
      device_ = nullptr;
    }
    libwebrtc_test::stopFactory(factory_);
    server_.stop();
  }

  // The sink the speaker stream plays on, empty without one.
  std::string speakerSink() {
    // Joins two listings: the long one gives the sink number of the stream named "Speaker", the
    // short one turns that number into a sink name.
    const std::string streams = server_.pactl("list sink-inputs");
    const size_t stream = streams.find("media.name = \"Speaker\"");
    if (stream == std::string::npos) {
      return "";
    }
    // A stream's sink line stands above its properties, so the nearest one backwards belongs to
    // this stream; searching forwards would find the next stream's.
    const size_t sink = streams.rfind("Sink: ", stream);
    // Skips the six characters of "Sink: " and stops before the line's end. With the match at 100
    // and the newline at 107, it takes one character from 106, such as "3".
    const std::string index = streams.substr(sink + 6, streams.find('\n', sink) - sink - 6);
    const std::string sinks = server_.pactl("list short sinks");
    std::istringstream lines(sinks);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string number, name;
      words >> number >> name;
      if (number == index) {
        return name;
      }
    }
    return "";
  }

  std::set<std::string> before_library_;
  test_support::PulseAudioServer server_;
  scoped_refptr<libwebrtc::RTCPeerConnectionFactory> factory_;
  scoped_refptr<RTCAudioDevice> device_;
  DeviceObserver observer_;
};

// PulseAudio gives every sink a monitor source, so the server has more sources than the
// microphone; the single recording entry expected here shows that the speaker's monitor is left
// out.
TEST_F(PulseAudioDeviceTest, ListsSinksAndSourcesButNoMonitors) {
  EXPECT_EQ(listOf(*device_, RTCAudioDevice::kPlayout),
            (std::vector<Listed>{{"Speaker", "speaker"}}));
  EXPECT_EQ(listOf(*device_, RTCAudioDevice::kRecording),
            (std::vector<Listed>{{"Microphone", "mic"}}));
  char name[libwebrtc::kAdmMaxDeviceNameSize] = {'x'};
  char id[libwebrtc::kAdmMaxGuidSize] = {'y'};
  // There is one device of each kind, so 1 is the first index past the end and 7 is well beyond
  // it.
  EXPECT_EQ(device_->PlayoutDeviceName(1, name, id), -1);
  EXPECT_EQ(device_->RecordingDeviceName(7, name, id), -1);
  EXPECT_EQ(name[0], 'x');  // a refused index leaves the buffers alone
  EXPECT_EQ(device_->GetDefaultDeviceId(RTCAudioDevice::kPlayout, id), 0);
  EXPECT_STREQ(id, "speaker");
  EXPECT_EQ(device_->GetDefaultDeviceId(RTCAudioDevice::kRecording, id), 0);
  EXPECT_STREQ(id, "mic");
}

TEST_F(PulseAudioDeviceTest, SelectsByIndexOrTheDefault) {
  EXPECT_EQ(device_->SetPlayoutDevice(0), 0);
  EXPECT_EQ(device_->SetRecordingDevice(0), 0);
  EXPECT_EQ(device_->SetPlayoutDevice(1), -1);
  EXPECT_EQ(device_->SetRecordingDevice(1), -1);
  // The default index is accepted although it is no position in the list, where only 0 is valid
  // here.
  EXPECT_EQ(device_->SetPlayoutDevice(libwebrtc::kAdmDefaultDeviceIndex), 0);
  EXPECT_EQ(device_->SetRecordingDevice(libwebrtc::kAdmDefaultDeviceIndex), 0);
  EXPECT_EQ(device_->SetDefaultDevices(), 0);
  EXPECT_EQ(device_->StartPlayout(), 0);
  EXPECT_TRUE(device_->Playing());
  EXPECT_EQ(server_.recordStreams("Speaker"), 0);  // a sink's streams are no record streams
  EXPECT_EQ(device_->StopPlayout(), 0);
  EXPECT_FALSE(device_->Playing());
}

// A running speaker stream moves to the device selected, and back to the
// system default.
TEST_F(PulseAudioDeviceTest, SelectingMovesTheRunningSpeaker) {
  ASSERT_GE(server_.loadModule("module-null-sink sink_name=headset"), 0);
  // The library learns of the new sink from a server event; listing before the notice could still
  // give the speaker alone.
  ASSERT_TRUE(observer_.changes.waitFor(1));
  // The new sink is listed after the speaker, which makes it index 1, the one selected below.
  ASSERT_EQ(listOf(*device_, RTCAudioDevice::kPlayout).back().id, "headset");
  device_->StartPlayout();
  // Streams start, move and end asynchronously in the server, so its view is polled instead of
  // read once.
  EXPECT_TRUE(libwebrtc_test::waitUntil([&] { return speakerSink() == "speaker"; }));
  EXPECT_EQ(device_->SetPlayoutDevice(1), 0);
  EXPECT_TRUE(libwebrtc_test::waitUntil([&] { return speakerSink() == "headset"; }));
  EXPECT_EQ(device_->SetPlayoutDevice(libwebrtc::kAdmDefaultDeviceIndex), 0);
  EXPECT_TRUE(libwebrtc_test::waitUntil([&] { return speakerSink() == "speaker"; }));
  device_->StopPlayout();
  EXPECT_TRUE(libwebrtc_test::waitUntil([&] { return speakerSink().empty(); }));
}

// Connected to the server with nothing playing, the library's threads
// sleep: the server's events are the only thing that wakes them.
TEST_F(PulseAudioDeviceTest, IdleDevicesMakeNoWakeUps) {
  // Lets the work of starting up die down, so that it does not count as idle wake-ups.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const uint64_t at_start = test_support::wakeUps(before_library_);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Equality allows not a single wake-up in the half second; a 10 ms timer, for instance, would
  // add about 50.
  EXPECT_EQ(test_support::wakeUps(before_library_), at_start);
}

// Each device that comes or goes is one notice (the caller debounces a
// burst); a new default is a notice of its own kind, with its id.
TEST_F(PulseAudioDeviceTest, ABurstOfDeviceChangesGivesOneNoticeEach) {
  const int first = server_.loadModule("module-null-sink sink_name=extra1");
  const int second = server_.loadModule("module-null-sink sink_name=extra2");
  const int source = server_.loadModule("module-null-source source_name=extra3 description=Extra");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_GE(source, 0);
  // Two sinks and a source make three notices; the monitors that come with the sinks add none.
  ASSERT_TRUE(observer_.changes.waitFor(3));
  EXPECT_EQ(device_->PlayoutDevices(), 3);
  EXPECT_EQ(listOf(*device_, RTCAudioDevice::kRecording).back(), (Listed{"Extra", "extra3"}));
  server_.pactl("set-default-sink extra2");
  ASSERT_TRUE(observer_.defaults.waitFor(1));
  // The first default notice is already extra2's, so loading the sinks by itself reported no new
  // default.
  EXPECT_EQ(observer_.defaults.notices().front(),
            (std::pair<int, std::string>{RTCAudioDevice::kPlayout, "extra2"}));
  for (int module : {first, second, source}) {
    server_.pactl("unload-module " + std::to_string(module));
  }
  ASSERT_TRUE(observer_.changes.waitFor(6));
  EXPECT_EQ(listOf(*device_, RTCAudioDevice::kPlayout),
            (std::vector<Listed>{{"Speaker", "speaker"}}));
  EXPECT_EQ(listOf(*device_, RTCAudioDevice::kRecording),
            (std::vector<Listed>{{"Microphone", "mic"}}));
  // Unloading the default sink moved the default back to the speaker.
  ASSERT_TRUE(observer_.defaults.waitFor(2));
  // Three arrivals and three departures. The wait above is satisfied by six or more, so the exact
  // size is what catches a doubled notice.
  EXPECT_EQ(observer_.changes.notices().size(), 6u);
  EXPECT_EQ(observer_.defaults.notices().back(),
            (std::pair<int, std::string>{RTCAudioDevice::kPlayout, "speaker"}));
}

// The microphone is open while the mixer feeds it into a call, and only
// then.
TEST_F(PulseAudioDeviceTest, TheMicrophoneOpensOnlyWhileACallUsesIt) {
  // The far factory has no sound devices, so a microphone stream on the server can only come from
  // the near end.
  auto far_factory = libwebrtc_test::startFarFactory();
  ASSERT_TRUE(far_factory);
  libwebrtc_test::CallEnd near;
  libwebrtc_test::CallEnd far;
  near.open(*factory_, 201, 1);
  far.open(*far_factory, 901, 0);
  libwebrtc_test::connectCall(near, far);
  auto player = factory_->GetAudioPlayer();
  EXPECT_EQ(server_.recordStreams("Microphone"), 0);
  EXPECT_FALSE(device_->Recording());
  player->SwitchToCall(201);
  // Selecting the call opens the stream, muting the microphone towards it closes it, unmuting
  // opens it again and releasing the call closes it for good.
  EXPECT_TRUE(libwebrtc_test::waitUntil([&] { return server_.recordStreams("Microphone") == 1; }));
  EXPECT_TRUE(device_->Recording());
  player->RouteToCall(libwebrtc::RTCAudioPlayer::kMicrophoneSource, 201, true);
  EXPECT_TRUE(libwebrtc_test::waitUntil([&] { return server_.recordStreams("Microphone") == 0; }));
  player->RouteToCall(libwebrtc::RTCAudioPlayer::kMicrophoneSource, 201, false);
  EXPECT_TRUE(libwebrtc_test::waitUntil([&] { return server_.recordStreams("Microphone") == 1; }));
  player->ReleaseCall(201);
  EXPECT_TRUE(libwebrtc_test::waitUntil([&] { return server_.recordStreams("Microphone") == 0; }));
  // Both ends are local and hold the observers of their connections, so they are closed before
  // they go out of scope and before either factory stops.
  near.close();
  far.close();
  far_factory->Terminate();
}

// A host thread lists while the SIP processing thread selects: the one
// lock keeps every answer whole.
TEST_F(PulseAudioDeviceTest, ListingAndSelectingAtOnceIsSafe) {
  std::thread selector([this] {
    for (int i = 0; i < 200; ++i) {
      // Even rounds select index 0 and odd rounds the default. Both mean the speaker, so the lists
      // expected below stay the same whatever the interleaving.
      device_->SetPlayoutDevice(i % 2 == 0 ? 0 : libwebrtc::kAdmDefaultDeviceIndex);
      device_->SetRecordingDevice(0);
    }
  });
  // Started while the other thread selects, so that selections also meet a running stream.
  device_->StartPlayout();
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(listOf(*device_, RTCAudioDevice::kPlayout),
              (std::vector<Listed>{{"Speaker", "speaker"}}));
  }
  // Nothing before this may return early: destroying a thread that was not joined ends the
  // process.
  selector.join();
  device_->StopPlayout();
}

// A server that answers late (stopped for a while, as on a loaded machine)
// still gives its devices: the wait has no deadline of its own.
TEST(PulseAudioLateServerTest, StillGivesItsDevices) {
  test_support::PulseAudioServer server;
  std::string why_not;
  if (!server.start(why_not)) {
    GTEST_SKIP() << "No PulseAudio for the device tests: " << why_not;
  }
  // Paused before the factory exists, so that its first contact with the server meets the silence.
  // The resuming needs a thread of its own because creating the factory may block this one.
  server.pause();
  std::thread resumer([&server] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.resume();
  });
  auto factory =
      libwebrtc_test::startLoopbackAudioFactory(RTCFactoryConfiguration::kAudioLayerPulseAudio);
  // Joined before the ASSERT, which returns at once on failure and would destroy a running thread.
  resumer.join();
  ASSERT_TRUE(factory);
  auto device = factory->GetAudioDevice();
  EXPECT_EQ(listOf(*device, RTCAudioDevice::kPlayout),
            (std::vector<Listed>{{"Speaker", "speaker"}}));
  EXPECT_EQ(listOf(*device, RTCAudioDevice::kRecording),
            (std::vector<Listed>{{"Microphone", "mic"}}));
  device = nullptr;
  libwebrtc_test::stopFactory(factory);
}

// Without a sound system the lists are empty and only the default selects.
TEST(AudioDeviceWithoutSoundTest, ListsNothingAndSelectsOnlyTheDefault) {
  auto factory =
      libwebrtc_test::startLoopbackAudioFactory(RTCFactoryConfiguration::kAudioLayerNone);
  ASSERT_TRUE(factory);
  auto device = factory->GetAudioDevice();
  EXPECT_EQ(device->PlayoutDevices(), 0);
  EXPECT_EQ(device->RecordingDevices(), 0);
  EXPECT_EQ(device->SetPlayoutDevice(0), -1);
  EXPECT_EQ(device->SetPlayoutDevice(libwebrtc::kAdmDefaultDeviceIndex), 0);
  char id[libwebrtc::kAdmMaxGuidSize] = {'x'};
  // Unlike a refused device name, which leaves its buffer alone, a missing default empties the
  // buffer: the 'x' put there is gone.
  EXPECT_EQ(device->GetDefaultDeviceId(RTCAudioDevice::kPlayout, id), -1);
  EXPECT_STREQ(id, "");
  device = nullptr;
  libwebrtc_test::stopFactory(factory);
}

// ALSA's configuration always names its "null" PCM: it lists and plays
// without any sound card.
TEST(AudioDeviceAlsaTest, ListsTheConfiguredPcmsAndPlaysOnNull) {
  auto factory =
      libwebrtc_test::startLoopbackAudioFactory(RTCFactoryConfiguration::kAudioLayerAlsa);
  ASSERT_TRUE(factory);
  auto device = factory->GetAudioDevice();
  const std::vector<Listed> listed = listOf(*device, RTCAudioDevice::kPlayout);
  uint16_t null_index = 0;
  // Stops at the list's size when no id is "null", which the check below takes as the reason to
  // skip.
  while (null_index < listed.size() && listed[null_index].id != "null") {
    ++null_index;
  }
  if (null_index == listed.size()) {
    // There is no fixture to clean up and GTEST_SKIP returns, so the factory is stopped first.
    device = nullptr;
    libwebrtc_test::stopFactory(factory);
    GTEST_SKIP() << "This ALSA configuration has no null PCM";
  }
  EXPECT_EQ(device->SetPlayoutDevice(null_index), 0);
  EXPECT_EQ(device->StartPlayout(), 0);
  auto player = factory->GetAudioPlayer();
  libwebrtc_test::NoticeRecorder<int> states;
  // A local struct cannot use the function's local variables, so the recorder is handed in by
  // reference.
  struct Observer : libwebrtc::RTCAudioPlayer::Observer {
    explicit Observer(libwebrtc_test::NoticeRecorder<int>& recorder) : states(recorder) {}
    void OnAudioPlayerState(uint32_t, int state) override { states.record(state); }
    libwebrtc_test::NoticeRecorder<int>& states;
  } observer(states);
  // Registered before the tone starts, or its first notice could be missed.
  player->RegisterObserver(&observer);
  player->PlayTone(21, libwebrtc::RTCAudioPlayer::kToneDial, 200);
  // The local playout takes the place of a call id as the target, so the tone needs no call to
  // sound.
  player->RouteToCall(21, libwebrtc::RTCAudioPlayer::kLocalPlayout, false);
  EXPECT_TRUE(states.waitFor(2));  // started and finished while playing out
  // The observer lives on this stack frame and the player must not call it after the test returns.
  player->RegisterObserver(nullptr);
  device->StopPlayout();
  device = nullptr;
  player = nullptr;
  libwebrtc_test::stopFactory(factory);
}

}  // namespace
