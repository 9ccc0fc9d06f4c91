#pragma once

// A registrar on a loopback UDP port for what a real one cannot be told to
// do on cue: answer late, stop answering, or let the test count every
// REGISTER it got. It answers each REGISTER as its policy says (200 with the
// Contact's expiry by default), on a thread of its own, until it goes.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stack/Helper.hxx"
#include "stack/SipMessage.hxx"
#include "support/LoopbackPorts.h"

namespace resip::test {

class UdpRegistrar {
 public:
  // The status code to answer a REGISTER with; 0 for none.
  using Policy = std::function<int(const resip::SipMessage& request, size_t index)>;

  // On 127.0.0.1, or on address (IPv4) of a network the test made.
  explicit UdpRegistrar(Policy policy = nullptr, const std::string& address = "127.0.0.1")
      : mPolicy(std::move(policy)), mAddress(address), mFd(bindUdp(address)) {
    mPort = test_support::boundPort(mFd);
    mThread = std::thread([this] { serve(); });
  }
  ~UdpRegistrar() {
    mRunning = false;
    mThread.join();
    ::close(mFd);
  }
  UdpRegistrar(const UdpRegistrar&) = delete;
  UdpRegistrar& operator=(const UdpRegistrar&) = delete;

  int port() const { return mPort; }
  std::string server() const { return mAddress + ":" + std::to_string(mPort); }

  // Copies of every REGISTER received so far, in order.
  std::vector<std::shared_ptr<resip::SipMessage>> requests() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
  }
  // Waits at most ms until count REGISTERs arrived.
  bool waitForRequests(size_t count, int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (requests().size() < count) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // The Expires a REGISTER asks for (its Contact's parameter first).
  static uint32_t expiresOf(const resip::SipMessage& request) {
    if (request.exists(resip::h_Contacts) && !request.header(resip::h_Contacts).empty() &&
        request.header(resip::h_Contacts).front().exists(resip::p_expires)) {
      return request.header(resip::h_Contacts).front().param(resip::p_expires);
    }
    return request.exists(resip::h_Expires) ? request.header(resip::h_Expires).value() : 3600;
  }

 private:
  static int bindUdp(const std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    return fd;
  }

  void serve() {
    while (mRunning) {
      pollfd item{mFd, POLLIN, 0};
      if (::poll(&item, 1, 20) != 1) {
        continue;
      }
      char buffer[8192];
      sockaddr_storage from{};
      socklen_t fromLength = sizeof(from);
      const ssize_t length = ::recvfrom(mFd, buffer, sizeof(buffer), 0,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (length <= 0) {
        continue;
      }
      handle(resip::Data(buffer, static_cast<size_t>(length)), from, fromLength);
    }
  }

  void handle(const resip::Data& bytes, const sockaddr_storage& from, socklen_t fromLength) {
    std::shared_ptr<resip::SipMessage> request(resip::SipMessage::make(bytes).release());
    if (request == nullptr || !request->isRequest() || request->method() != resip::REGISTER) {
      return;
    }
    // A retransmission is the same transaction (RFC 3261 17.2.2): it gets the
    // answer the request got, and the tests see each REGISTER once however
    // slow the machine is against a shortened T1.
    const resip::Data branch =
        request->header(resip::h_Vias).front().param(resip::p_branch).value();
    int code = 0;
    const auto answered = mAnswers.find(branch);
    if (answered != mAnswers.end()) {
      code = answered->second;
    } else {
      // The tests read a parse of their own: headers parse lazily, so the
      // copy this thread answers from is not theirs to read at the same time.
      std::shared_ptr<resip::SipMessage> shown(resip::SipMessage::make(bytes).release());
      size_t index = 0;
      {
        std::lock_guard<std::mutex> lock(mMutex);
        index = mRequests.size();
        mRequests.push_back(std::move(shown));
      }
      code = mPolicy ? mPolicy(*request, index) : 200;
      mAnswers.emplace(branch, code);
    }
    if (code == 0) {
      return;
    }
    std::unique_ptr<resip::SipMessage> response = resip::Helper::makeResponse(*request, code);
    if (code == 200 && request->exists(resip::h_Contacts)) {
      for (resip::NameAddr contact : request->header(resip::h_Contacts)) {
        contact.param(resip::p_expires) = expiresOf(*request);
        response->header(resip::h_Contacts).push_back(contact);
      }
    }
    resip::Data text;
    response->encode(text);
    ::sendto(mFd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&from),
             fromLength);
  }

  Policy mPolicy;
  std::string mAddress;
  int mFd;
  int mPort = 0;
  std::atomic<bool> mRunning{true};
  std::mutex mMutex;
  std::vector<std::shared_ptr<resip::SipMessage>> mRequests;
  // The serving thread's: each transaction's branch and its answer.
  std::map<resip::Data, int> mAnswers;
  std::thread mThread;
};

}  // namespace resip::test
