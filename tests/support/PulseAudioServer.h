#pragma once

// The one sound system of the tests that play and capture through sound
// devices: a PulseAudio server of the test's own.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace test_support {

// A private PulseAudio server for one test, as a headless sound card: a
// null sink "speaker" (what it plays is read back from its monitor) and a
// pipe source "mic" that the test feeds, both 48 kHz mono, in a folder of
// its own that goes with the object. While it runs, PULSE_SERVER and the
// client settings point every client of the process (the library too) and
// its children (pactl, parec) at it. Start it before the library's threads
// read the environment, from the test's main thread.
class PulseAudioServer {
 public:
  static constexpr int kRate = 48000;

  PulseAudioServer() = default;
  ~PulseAudioServer() { stop(); }
  PulseAudioServer(const PulseAudioServer&) = delete;
  PulseAudioServer& operator=(const PulseAudioServer&) = delete;

  // False, with the reason, when no server can run here.
  bool start(std::string& whyNot) {
    mFolder = "/tmp/velto_pulse_" + std::to_string(getpid()) + "_" + std::to_string(++runs());
    std::filesystem::remove_all(mFolder);
    for (const char* sub : {"/run", "/home", "/state"}) {
      std::filesystem::create_directories(mFolder + sub);
    }
    std::ofstream(mFolder + "/pa.conf")
        << "load-module module-native-protocol-unix socket=" << mFolder
        << "/run/native auth-anonymous=1\n"
        << "load-module module-null-sink sink_name=speaker rate=48000 channels=1 "
           "sink_properties=device.description=Speaker\n"
        << "load-module module-pipe-source source_name=mic file=" << mFolder
        << "/mic.fifo format=s16le rate=48000 channels=1 "
           "source_properties=device.description=Microphone\n"
        << "set-default-sink speaker\nset-default-source mic\n";
    std::ofstream(mFolder + "/client.conf") << "autospawn = no\n";
    mDaemon = std::make_unique<ChildProcess>(std::vector<std::string>{
        "env", "HOME=" + mFolder + "/home", "XDG_RUNTIME_DIR=" + mFolder + "/run",
        "PULSE_RUNTIME_PATH=" + mFolder + "/run", "PULSE_STATE_PATH=" + mFolder + "/state",
        "pulseaudio", "-n", "-F", mFolder + "/pa.conf", "--daemonize=no", "--use-pid-file=no",
        "--exit-idle-time=-1", "--disallow-exit", "--realtime=no", "--high-priority=no"});
    setenv("PULSE_SERVER", ("unix:" + mFolder + "/run/native").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (mFolder + "/client.conf").c_str(), 1);
    setenv("PULSE_COOKIE", (mFolder + "/cookie").c_str(), 1);
    for (int waited = 0; waited < 5000; waited += 50) {
      if (pactl("info").find("Default Sink: speaker") != std::string::npos) {
        return openMicrophonePipe(whyNot);
      }
      if (!mDaemon->alive()) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    whyNot = "pulseaudio did not start (is it installed?)";
    return false;
  }

  void stop() {
    stopFeeding();
    mSpeakerReader.reset();
    if (mMicrophoneFd >= 0) {
      close(mMicrophoneFd);
      mMicrophoneFd = -1;
    }
    mDaemon.reset();
    unsetenv("PULSE_SERVER");
    unsetenv("PULSE_CLIENTCONFIG");
    unsetenv("PULSE_COOKIE");
    if (!mFolder.empty()) {
      std::filesystem::remove_all(mFolder);
      mFolder.clear();
    }
  }

  // The server's process, -1 when it does not run.
  pid_t pid() const { return mDaemon != nullptr ? mDaemon->pid() : -1; }

  // Stops the server's process until resume(), as a machine too loaded to
  // run it would.
  void pause() { signalDaemon(SIGSTOP); }
  void resume() { signalDaemon(SIGCONT); }

  // The output of `pactl ARGUMENTS` (split at blanks).
  std::string pactl(const std::string& arguments) {
    std::vector<std::string> args = {"pactl"};
    std::istringstream words(arguments);
    for (std::string word; words >> word;) {
      args.push_back(word);
    }
    return runForOutput(args, 5000);
  }

  // The module's index, -1 when it did not load.
  int loadModule(const std::string& arguments) {
    const std::string index = pactl("load-module " + arguments);
    return index.empty() ? -1 : std::atoi(index.c_str());
  }

  // How many record streams of `name` (the media name a client gave) run.
  int recordStreams(const std::string& name) {
    const std::string listing = pactl("list source-outputs");
    const std::string needle = "media.name = \"" + name + "\"";
    int count = 0;
    for (size_t at = listing.find(needle); at != std::string::npos;
         at = listing.find(needle, at + 1)) {
      ++count;
    }
    return count;
  }

  // Feeds the microphone in real time, 20 ms at a time, with sample n of
  // the stream being sample(n); what finds the pipe full is dropped, so no
  // stale audio piles up while nobody records.
  void feedMicrophone(std::function<int16_t(uint64_t)> sample) {
    stopFeeding();
    mFeeding = true;
    mFeeder = std::thread([this, sample = std::move(sample)] {
      std::vector<int16_t> chunk(kRate / 50);
      uint64_t n = 0;
      auto next = std::chrono::steady_clock::now();
      while (mFeeding) {
        for (int16_t& value : chunk) {
          value = sample(n++);
        }
        [[maybe_unused]] const ssize_t written =
            write(mMicrophoneFd, chunk.data(), chunk.size() * sizeof(int16_t));
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
      }
    });
  }

  void stopFeeding() {
    mFeeding = false;
    if (mFeeder.joinable()) {
      mFeeder.join();
    }
  }

  // Starts reading back the speaker (its monitor) into a file; true once
  // the first samples arrived, so nothing played from then on is missed.
  bool recordSpeaker() {
    mSpeakerFile = mFolder + "/speaker.raw";
    mSpeakerReader = std::make_unique<ChildProcess>(std::vector<std::string>{
        "sh", "-c",
        "exec parec -d speaker.monitor --raw --format=s16le --rate=48000 --channels=1 "
        "--latency-msec=20 > " +
            mSpeakerFile});
    for (int waited = 0; waited < 5000; waited += 10) {
      if (!speakerSamples().empty()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // What the speaker played since recordSpeaker().
  std::vector<int16_t> speakerSamples() const {
    std::ifstream in(mSpeakerFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    return samples;
  }

 private:
  static int& runs() {
    static int count = 0;
    return count;
  }

  void signalDaemon(int signal) {
    if (mDaemon != nullptr && mDaemon->pid() > 0) {
      kill(mDaemon->pid(), signal);
    }
  }

  bool openMicrophonePipe(std::string& whyNot) {
    mMicrophoneFd = open((mFolder + "/mic.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (mMicrophoneFd < 0) {
      whyNot = "the pipe source's FIFO cannot be opened";
      return false;
    }
    return true;
  }

  std::string mFolder;
  std::unique_ptr<ChildProcess> mDaemon;
  std::unique_ptr<ChildProcess> mSpeakerReader;
  std::string mSpeakerFile;
  int mMicrophoneFd = -1;
  std::atomic<bool> mFeeding{false};
  std::thread mFeeder;
};

}  // namespace test_support
