#pragma once

#include <netinet/in.h>

#include <map>
#include <memory>
#include <vector>

#include "rutil/Data.hxx"
#include "rutil/FdPollGrp.hxx"
#include "rutil/Socket.hxx"
#include "rutil/dns/DnsNameServer.hxx"

struct ares_channeldata;

namespace resip {

// The c-ares resolver channel of the DNS stub, driven from the stack thread's
// poll group: c-ares reports each socket it opens and what it waits for, and
// the socket is registered with the poll group, so no thread of its own is
// needed. Everything here runs on the stack thread.
class AresDns {
 public:
  struct Options {
    int timeoutMs = 2000;  // first try; c-ares lengthens later tries
    int tries = 2;
    // Only the hosts file is asked, never a name server.
    bool hostsFileOnly = false;
    // System configuration to read; empty: /etc/resolv.conf.
    Data resolvConfPath;
  };

  // Called exactly once per query: with the answer, or with a c-ares failure
  // status (ARES_EDESTRUCTION when the channel was replaced or dropped).
  using QueryCallback = void (*)(void* arg, int status, const unsigned char* answer, int length);

  // pollGrp is not owned and must outlive this object.
  explicit AresDns(FdPollGrp& pollGrp);
  ~AresDns();
  AresDns(const AresDns&) = delete;
  AresDns& operator=(const AresDns&) = delete;

  // Makes a channel that asks servers (empty: the system's). On success the
  // former channel is dropped and its queries fail at once; on failure the
  // former channel stays in use. Returns a c-ares status.
  int init(const DnsNameServerList& servers, const Options& options);
  bool isInitialised() const { return mChannel != nullptr; }
  // Drops the channel; its pending queries fail inside this call and later
  // queries fail at once.
  void destroyChannel();
  const Options& options() const { return mOptions; }
  bool hostsFileOnly() const { return mOptions.hostsFileOnly; }

  // True when the system's name-server list differs from the one in use, or
  // cannot be read.
  bool checkDnsChange();
  DnsNameServerList currentServers() const;

  // Sends a class IN query for name and type.
  void query(const Data& name, int type, QueryCallback callback, void* arg);
  // Addresses of name (family AF_INET or AF_INET6) in the hosts file.
  std::vector<in_addr> hostsFileV4(const Data& name);
  std::vector<in6_addr> hostsFileV6(const Data& name);

  // Retries and time-outs that are due.
  void process();
  // Milliseconds until process is due; at most maxMs.
  unsigned getTimeTillNextProcessMS(unsigned maxMs) const;

 private:
  class SocketItem;
  using Channel = ares_channeldata*;

  static void onSocketState(void* data, int fd, int readable, int writable);
  void updateSocket(Socket fd, bool readable, bool writable);
  void processSocket(Socket fd, FdPollEventMask mask);
  int makeChannel(const Options& options, Channel& channel);
  void hostsFileLookup(const Data& name, int family, void* out);

  FdPollGrp& mPollGrp;
  Channel mChannel = nullptr;
  Options mOptions;
  std::map<Socket, std::unique_ptr<SocketItem>> mSockets;
};

}  // namespace resip
