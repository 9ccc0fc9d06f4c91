#include "base/random_numbers.h"

#include <mutex>
#include <random>

namespace libwebrtc {

namespace {

std::mt19937& generator(std::unique_lock<std::mutex>& lock) {
  static std::mutex mutex;
  static std::mt19937 engine{std::random_device{}()};
  lock = std::unique_lock<std::mutex>(mutex);
  return engine;
}

}  // namespace

uint32_t randomUint32() {
  std::unique_lock<std::mutex> lock;
  return static_cast<uint32_t>(generator(lock)());
}

std::string randomAlphanumeric(size_t length) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::unique_lock<std::mutex> lock;
  std::mt19937& engine = generator(lock);
  std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string text(length, ' ');
  for (char& c : text) {
    c = kAlphabet[pick(engine)];
  }
  return text;
}

}  // namespace libwebrtc
