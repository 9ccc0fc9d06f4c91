#include "rutil/Random.hxx"

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include <openssl/rand.h>

#include "rutil/Logger.hxx"
#include "velto/vlto_rtc/string_encode.h"

namespace resip {

namespace {

// Fills buf from OpenSSL; should that ever fail, from the kernel's generator
// through std::random_device, so callers never receive predictable bytes.
void fillCryptoRandom(unsigned char* buf, size_t length) {
  if (length == 0 || RAND_bytes(buf, static_cast<int>(length)) == 1) {
    return;
  }
  ErrLog(<< "RAND_bytes failed, using the system random device");
  std::random_device device;
  for (size_t i = 0; i < length; ++i) {
    buf[i] = static_cast<unsigned char>(device());
  }
}

// Each thread seeds its own generator once from the cryptographic source, so
// no lock is taken on the hot path and threads never share a sequence.
std::mt19937_64& threadGenerator() {
  thread_local std::mt19937_64 generator = [] {
    std::seed_seq::result_type seed[8];
    fillCryptoRandom(reinterpret_cast<unsigned char*>(seed), sizeof(seed));
    std::seed_seq sequence(std::begin(seed), std::end(seed));
    return std::mt19937_64(sequence);
  }();
  return generator;
}

// Appends length bytes from the thread's generator, eight at a time.
void appendRandom(Data& out, size_t length) {
  std::mt19937_64& generator = threadGenerator();
  while (length > 0) {
    const uint64_t value = generator();
    const size_t take = length < sizeof(value) ? length : sizeof(value);
    unsigned char bytes[sizeof(value)];
    for (size_t b = 0; b < take; ++b) {
      bytes[b] = static_cast<unsigned char>(value >> (8 * b));
    }
    out.append(reinterpret_cast<const char*>(bytes), static_cast<Data::size_type>(take));
    length -= take;
  }
}

Data bytesToData(const std::vector<unsigned char>& bytes) {
  return Data(bytes.data(), static_cast<Data::size_type>(bytes.size()));
}

}  // namespace

int Random::getRandom() {
  return static_cast<int>(threadGenerator()() & INT_MAX);
}

int Random::getCryptoRandom() {
  unsigned int value = 0;
  fillCryptoRandom(reinterpret_cast<unsigned char*>(&value), sizeof(value));
  return static_cast<int>(value & INT_MAX);
}

Data Random::getRandom(unsigned int numBytes) {
  Data bytes(numBytes, true);
  appendRandom(bytes, numBytes);
  return bytes;
}

Data Random::getCryptoRandom(unsigned int numBytes) {
  std::vector<unsigned char> bytes(numBytes);
  fillCryptoRandom(bytes.data(), bytes.size());
  return bytesToData(bytes);
}

Data Random::getRandomHex(unsigned int numBytes) {
  return getRandom(numBytes).hex();
}

Data Random::getCryptoRandomHex(unsigned int numBytes) {
  return getCryptoRandom(numBytes).hex();
}

Data Random::getRandomBase64(unsigned int numBytes) {
  return getRandom(numBytes).base64encode();
}

Data Random::getCryptoRandomBase64(unsigned int numBytes) {
  return getCryptoRandom(numBytes).base64encode();
}

// One random byte per character (its low four bits); the version and variant
// characters are fixed as RFC 4122 section 4.4 requires.
Data Random::getVersion4Uuid() {
  const Data bytes = getCryptoRandom(31);
  Data::size_type next = 0;
  std::string uuid;
  uuid.reserve(36);
  auto appendDigits = [&](int count) {
    for (int i = 0; i < count; ++i) {
      uuid += vlto_rtc::hexDigitFor(bytes[next++] & 0x0f);
    }
  };
  appendDigits(8);
  uuid += '-';
  appendDigits(4);
  uuid += "-4";
  appendDigits(3);
  uuid += '-';
  uuid += "89ab"[bytes[next++] & 0x03];
  appendDigits(3);
  uuid += '-';
  appendDigits(12);
  return Data(uuid);
}

}  // namespace resip
