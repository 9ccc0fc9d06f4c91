/*
 * Draws random numbers and texts from one Mersenne Twister that all callers share, each call
 * holding its mutex while it advances the engine.
 */
#include "base/random_numbers.h"

#include <random>

#include "base/mutex.h"

namespace libwebrtc {

namespace {

// One generator for the process, seeded once.
class SharedGenerator {
 public:
  static SharedGenerator& instance() {
    // Built on the first call; the language makes that safe when threads race to it.
    static SharedGenerator generator;
    return generator;
  }

  uint32_t next() {
    MutexLock lock(mutex_);
    return static_cast<uint32_t>(engine_());
  }

  template <typename Distribution>
  void fill(std::string& text, Distribution& pick, const char* alphabet) {
    MutexLock lock(mutex_);
    for (char& c : text) {
      c = alphabet[pick(engine_)];
    }
  }

 private:
  Mutex mutex_;
  std::mt19937 engine_ WEBRTC_GUARDED_BY(mutex_){std::random_device{}()};
};

}  // namespace

uint32_t randomUint32() {
  return SharedGenerator::instance().next();
}

std::string randomAlphanumeric(size_t length) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Both bounds are inclusive: the array has 62 characters and a terminating zero, so sizeof is 63
  // and the last index picked is 61.
  std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string text(length, ' ');
  SharedGenerator::instance().fill(text, pick, kAlphabet);
  return text;
}

}  // namespace libwebrtc
