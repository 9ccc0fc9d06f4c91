#pragma once

// kamailio on loopback as registrar, proxy and presence server for the dialog
// layer's tests (config: tests/data/kamailio/kamailio.cfg). Every instance
// runs in a directory of its own with its own ports, certificate and
// presence database; it stops with its owner.

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "resiprocate/stack/TestCertificates.hxx"
#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"

namespace resip::test {

struct KamailioOptions {
  std::string algorithm = "MD5";  // of the digest challenges
  std::string qop = "auth";       // offered in challenges; empty for none
  bool tls = false;               // a TLS listener with a certificate for 127.0.0.1
  bool presence = false;          // presence server with its database
  // With presence: the dialog state of the calls it proxies is published to
  // its own presence server (busy-lamp fields).
  bool publishDialogs = false;
  int children = 0;  // workers per transport (0: the config's)
  int sharedMemoryMb = 64;
  // kamailio's memory manager for shared and private memory (empty: its
  // default; "tlsf" stays fast with many live allocations).
  std::string memoryManager;
};

class Kamailio {
 public:
  using Options = KamailioOptions;

  explicit Kamailio(const Options& options = Options()) : mOptions(options) {
    char pattern[] = "/tmp/velto-kamailio-XXXXXX";
    mDir = ::mkdtemp(pattern);
    if (mOptions.tls) {
      mCredentials = makeCertificate("127.0.0.1", "IP:127.0.0.1");
      write("cert.pem", mCredentials.certPem);
      write("key.pem", mCredentials.keyPem);
    }
    if (mOptions.presence && !makeDatabase()) {
      return;
    }
    mTlsPort = mOptions.tls ? test_support::freePort(test_support::PortUse::Tcp) : 0;
    mPeer = test_support::startOnFreePort(
        [this](int port) {
          mSipPort = port;
          return std::make_unique<test_support::ChildProcess>(withLog(arguments()));
        },
        test_support::PortUse::UdpAndTcp);
    mReady = mPeer && waitUntilReady();
  }
  ~Kamailio() {
    if (mPeer) {
      mPeer.process->stop();
    }
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }
  Kamailio(const Kamailio&) = delete;
  Kamailio& operator=(const Kamailio&) = delete;

  bool ready() const { return mReady; }
  int sipPort() const { return mSipPort; }
  int tlsPort() const { return mTlsPort; }
  // Every user's password.
  static const char* password() { return "secret"; }
  const Credentials& credentials() const { return mCredentials; }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(mSipPort); }

 private:
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(mDir + "/" + name) << text;
  }

  bool makeDatabase() const {
    const std::string db = mDir + "/presence.db";
    for (const char* schema : {"standard", "presence"}) {
      test_support::ChildProcess sqlite(
          {"sqlite3", db,
           std::string(".read /usr/share/kamailio/db_sqlite/") + schema + "-create.sql"});
      if (sqlite.waitForExit(10000) != 0) {
        return false;
      }
    }
    return true;
  }

  // DUM_TEST_KAMAILIO_LOG=<file> keeps kamailio's log there.
  static std::vector<std::string> withLog(std::vector<std::string> args) {
    const char* log = std::getenv("DUM_TEST_KAMAILIO_LOG");
    if (log == nullptr) {
      return args;
    }
    std::string command = "exec";
    for (const std::string& arg : args) {
      command += " '" + arg + "'";
    }
    return {"/bin/sh", "-c", command + " 2>>" + log};
  }

  std::vector<std::string> arguments() const {
    std::vector<std::string> args = {"kamailio",
                                     "-f",
                                     std::string(VELTO_TEST_DATA_DIR) + "/kamailio/kamailio.cfg",
                                     "-DD",
                                     "-E",
                                     "-Y",
                                     mDir,
                                     "-P",
                                     mDir + "/kamailio.pid",
                                     "-m",
                                     std::to_string(mOptions.sharedMemoryMb),
                                     "-M",
                                     "8",
                                     "-A",
                                     "SIP_PORT=" + std::to_string(mSipPort),
                                     "-A",
                                     "AUTH_ALGORITHM=\"" + mOptions.algorithm + "\"",
                                     "-A",
                                     "AUTH_QOP=\"" + mOptions.qop + "\""};
    if (mOptions.tls) {
      args.insert(args.end(),
                  {"-A", "TLS_PORT=" + std::to_string(mTlsPort), "-A",
                   "TLS_CERT=\"" + mDir + "/cert.pem\"", "-A", "TLS_KEY=\"" + mDir + "/key.pem\""});
    } else {
      args.insert(args.end(), {"-A", "NO_TLS"});
    }
    if (!mOptions.memoryManager.empty()) {
      args.insert(args.end(), {"-x", mOptions.memoryManager, "-X", mOptions.memoryManager});
    }
    if (mOptions.children > 0) {
      args.insert(args.end(), {"-A", "CHILDREN=" + std::to_string(mOptions.children)});
    }
    if (mOptions.presence) {
      args.insert(args.end(), {"-A", "DB_URL=\"sqlite://" + mDir + "/presence.db\"", "-A",
                               "DB_JOURNAL=\"" + mDir + "/presence.db=WAL\"", "-A",
                               "SERVER_ADDRESS=\"sip:" + hostPort() + "\"", "-A", "CHILDREN=1"});
      if (mOptions.publishDialogs) {
        args.insert(args.end(), {"-A", "PUBLISH_DIALOGS"});
      }
    } else {
      args.insert(args.end(), {"-A", "NO_PRESENCE"});
    }
    return args;
  }

  // Ready when OPTIONS is answered (UDP comes up before TCP, which must
  // be up before a SIGTERM can stop kamailio quickly) and TLS is bound.
  bool waitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && mPeer.process->alive()) {
      if (answersOptions() && (mTlsPort == 0 || accepts(mTlsPort))) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // kamailio's TLS listener belongs to a process of its own, not to the
  // one started, so it is found by connecting.
  static bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
    ::close(fd);
    return connected;
  }

  bool answersOptions() const {
    const int fd = test_support::bindLoopback(SOCK_DGRAM, 0);
    const std::string options =
        "OPTIONS sip:127.0.0.1:" + std::to_string(mSipPort) +
        " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(test_support::boundPort(fd)) +
        ";branch=z9hG4bKready\r\nMax-Forwards: 70\r\nFrom: <sip:probe@127.0.0.1>;tag=1\r\n"
        "To: <sip:127.0.0.1>\r\nCall-ID: ready\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(mSipPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, options.data(), options.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    pollfd item{fd, POLLIN, 0};
    char buffer[2048];
    const bool answered = ::poll(&item, 1, 100) == 1 && ::recv(fd, buffer, sizeof(buffer), 0) > 0;
    ::close(fd);
    return answered;
  }

  Options mOptions;
  std::string mDir;
  Credentials mCredentials;
  int mSipPort = 0;
  int mTlsPort = 0;
  test_support::PortPeer mPeer;
  bool mReady = false;
};

}  // namespace resip::test
