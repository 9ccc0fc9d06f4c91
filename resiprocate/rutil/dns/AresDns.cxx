/*
 * Runs DNS queries through a c-ares channel without a thread of its own. When c-ares opens,
 * changes or closes a socket it calls onSocketState, and updateSocket mirrors that in the poll
 * group. Socket events come back through SocketItem to processSocket, which lets c-ares read or
 * write and complete queries by callback. Time-outs have no socket event, so the owner must call
 * process() when getTimeTillNextProcessMS says so. A channel has to be made with init() before
 * queries can be sent.
 */
#include "rutil/dns/AresDns.hxx"

#include <ares.h>
#include <netdb.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "rutil/Logger.hxx"

namespace resip {

namespace {

// The c-ares library is initialised once per process, however many resolvers are made and on
// whichever threads.
void initAresLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

// The channel's servers as our list, port 53 spelled out; empty when it
// cannot be read.
DnsNameServerList serversOf(ares_channel channel) {
  DnsNameServerList result;
  ares_addr_port_node* nodes = nullptr;
  if (channel == nullptr || ares_get_servers_ports(channel, &nodes) != ARES_SUCCESS) {
    return result;
  }
  for (const ares_addr_port_node* node = nodes; node != nullptr; node = node->next) {
    const int port = node->udp_port == 0 ? 53 : node->udp_port;
    if (node->family == AF_INET) {
      result.push_back(DnsNameServer::fromV4(node->addr.addr4, port));
    } else if (node->family == AF_INET6) {
      // c-ares has its own IPv6 address type with the same 16 bytes, hence the copy instead of an
      // assignment.
      in6_addr v6;
      std::memcpy(&v6, &node->addr.addr6, sizeof(v6));
      result.push_back(DnsNameServer::fromV6(v6, port));
    }
  }
  ares_free_data(nodes);
  return result;
}

// Port 0 and 53 name the same server.
bool sameServers(const DnsNameServerList& lhs, const DnsNameServerList& rhs) {
  const auto normalised = [](DnsNameServer server) {
    if (server.port == 0) {
      server.port = 53;
    }
    return server;
  };
  // Order counts: the same servers in another order are a different list. Lists of unequal length
  // never match.
  return std::equal(lhs.begin(), lhs.end(), rhs.begin(), rhs.end(),
                    [&](const DnsNameServer& a, const DnsNameServer& b) {
                      return normalised(a) == normalised(b);
                    });
}

// Replaces the channel's servers with the valid entries of the list. Invalid ones are skipped, and
// a list with no valid entry gives ARES_EBADSTR, leaving the channel's servers as they were.
int setServers(ares_channel channel, const DnsNameServerList& servers) {
  std::vector<ares_addr_port_node> nodes;
  for (const DnsNameServer& server : servers) {
    if (!server.isValid()) {
      continue;
    }
    ares_addr_port_node node{};
    node.family = server.family;
    node.udp_port = server.port;
    node.tcp_port = server.port;
    if (server.family == AF_INET) {
      node.addr.addr4 = server.v4;
    } else {
      std::memcpy(&node.addr.addr6, &server.v6, sizeof(server.v6));
    }
    nodes.push_back(node);
  }
  if (nodes.empty()) {
    return ARES_EBADSTR;
  }
  // Linked only once the vector is complete, because push_back may move the nodes and leave
  // earlier next pointers dangling.
  for (size_t i = 0; i + 1 < nodes.size(); ++i) {
    nodes[i].next = &nodes[i + 1];
  }
  return ares_set_servers_ports(channel, nodes.data());
}

}  // namespace

// One socket of the channel in the poll group.
class AresDns::SocketItem : public FdPollItemIf {
 public:
  SocketItem(AresDns& owner, Socket fd) : mOwner(owner), mFd(fd) {}
  void processPollEvent(FdPollEventMask mask) override {
    // The owner may delete this item inside the call; touch nothing after.
    mOwner.processSocket(mFd, mask);
  }
  // Filled in by updateSocket after construction, since addPollItem needs the item's address
  // first. The poll group wants it back to change or remove the registration.
  FdPollItemHandle handle;

 private:
  AresDns& mOwner;
  Socket mFd;
};

AresDns::AresDns(FdPollGrp& pollGrp) : mPollGrp(pollGrp) {
  initAresLibrary();
}

AresDns::~AresDns() {
  // Goes first, while mSockets and the poll group can still be used: closing the channel's sockets
  // calls back into updateSocket, which removes their items. The loop below unregisters whatever
  // is left.
  destroyChannel();
  for (auto& [fd, item] : mSockets) {
    mPollGrp.delPollItem(item->handle);
  }
}

// Creates a channel from the options without touching mChannel, so init and checkDnsChange can
// both use it. It may leave channel set on failure; the caller destroys it.
int AresDns::makeChannel(const Options& options, Channel& channel) {
  ares_options aresOptions{};
  int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB | ARES_OPT_FLAGS;
  // Zero or negative settings are raised to 1.
  aresOptions.timeout = std::max(1, options.timeoutMs);
  aresOptions.tries = std::max(1, options.tries);
  // Names are asked as given; the system's search domains are not appended.
  aresOptions.flags = ARES_FLAG_NOSEARCH;
  aresOptions.sock_state_cb = [](void* data, ares_socket_t fd, int readable, int writable) {
    onSocketState(data, fd, readable, writable);
  };
  aresOptions.sock_state_cb_data = this;
  // The string only has to live until ares_init_options returns, as c-ares keeps its own copy. The
  // const_cast is needed because the option field is a plain char*.
  Data path = options.resolvConfPath;
  if (!path.empty()) {
    mask |= ARES_OPT_RESOLVCONF;
    aresOptions.resolvconf_path = const_cast<char*>(path.c_str());
  }
  return ares_init_options(&channel, &aresOptions, mask);
}

int AresDns::init(const DnsNameServerList& servers, const Options& options) {
  Channel channel = nullptr;
  int status = makeChannel(options, channel);
  // Without a list the channel keeps the servers it read from the system configuration.
  if (status == ARES_SUCCESS && !servers.empty()) {
    status = setServers(channel, servers);
  }
  if (status != ARES_SUCCESS) {
    if (channel != nullptr) {
      ares_destroy(channel);
    }
    ErrLog(<< "DNS resolver initialisation failed: " << ares_strerror(status)
           << (mChannel != nullptr ? "; the current servers stay in use" : ""));
    return status;
  }
  if (mChannel != nullptr) {
    // Its pending queries complete with ARES_EDESTRUCTION inside this call.
    ares_destroy(mChannel);
  }
  mChannel = channel;
  mOptions = options;
  return ARES_SUCCESS;
}

// Reads the system configuration afresh into a temporary channel and compares its servers with
// those in use. No query is sent on that channel. A failed read counts as a change.
bool AresDns::checkDnsChange() {
  Channel system = nullptr;
  if (makeChannel(mOptions, system) != ARES_SUCCESS) {
    if (system != nullptr) {
      ares_destroy(system);
    }
    InfoLog(<< " DNS server list changed");
    return true;
  }
  const bool changed = !sameServers(serversOf(system), serversOf(mChannel));
  ares_destroy(system);
  InfoLog(<< (changed ? " DNS server list changed" : " No changes in DNS server list"));
  return changed;
}

void AresDns::destroyChannel() {
  // mChannel is cleared before ares_destroy, so a callback that sends a new query from inside it
  // gets ARES_ENOTINITIALIZED instead of reaching the channel being destroyed.
  Channel channel = mChannel;
  mChannel = nullptr;
  if (channel != nullptr) {
    ares_destroy(channel);
  }
}

DnsNameServerList AresDns::currentServers() const {
  return serversOf(mChannel);
}

// The callback may run before this returns, as it does here without a channel, so the caller must
// have arg ready beforehand.
void AresDns::query(const Data& name, int type, QueryCallback callback, void* arg) {
  if (mChannel == nullptr) {
    callback(arg, ARES_ENOTINITIALIZED, nullptr, 0);
    return;
  }
  struct Call {
    QueryCallback callback;
    void* arg;
  };
  auto* call = new Call{callback, arg};
  ares_query(
      mChannel, name.c_str(), 1 /* class IN */, type,
      [](void* data, int status, int, unsigned char* answer, int length) {
        // Takes back ownership of the Call, so it is freed even if the callback throws.
        std::unique_ptr<Call> done(static_cast<Call*>(data));
        done->callback(done->arg, status, answer, length);
      },
      call);
}

// out must point to a vector of in_addr for AF_INET and of in6_addr for AF_INET6. The family tests
// in the loop guard those casts. A name that is not found leaves the vector unchanged.
void AresDns::hostsFileLookup(const Data& name, int family, void* out) {
  hostent* host = nullptr;
  if (mChannel == nullptr ||
      ares_gethostbyname_file(mChannel, name.c_str(), family, &host) != ARES_SUCCESS ||
      host == nullptr) {
    return;
  }
  for (char** entry = host->h_addr_list; *entry != nullptr; ++entry) {
    if (host->h_addrtype == AF_INET && family == AF_INET) {
      in_addr v4;
      std::memcpy(&v4, *entry, sizeof(v4));
      static_cast<std::vector<in_addr>*>(out)->push_back(v4);
    } else if (host->h_addrtype == AF_INET6 && family == AF_INET6) {
      in6_addr v6;
      std::memcpy(&v6, *entry, sizeof(v6));
      static_cast<std::vector<in6_addr>*>(out)->push_back(v6);
    }
  }
  ares_free_hostent(host);
}

std::vector<in_addr> AresDns::hostsFileV4(const Data& name) {
  std::vector<in_addr> result;
  hostsFileLookup(name, AF_INET, &result);
  return result;
}

std::vector<in6_addr> AresDns::hostsFileV6(const Data& name) {
  std::vector<in6_addr> result;
  hostsFileLookup(name, AF_INET6, &result);
  return result;
}

void AresDns::process() {
  if (mChannel != nullptr) {
    // With no socket given, c-ares handles only the time-outs.
    ares_process_fd(mChannel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  }
}

unsigned AresDns::getTimeTillNextProcessMS(unsigned maxMs) const {
  if (mChannel == nullptr) {
    return maxMs;
  }
  timeval max{static_cast<time_t>(maxMs / 1000), static_cast<suseconds_t>(maxMs % 1000) * 1000};
  timeval next{};
  const timeval* due = ares_timeout(mChannel, &max, &next);
  // Rounded up so the caller does not wake just before the time-out and find nothing to do: 1500
  // microseconds become (1500 + 999) / 1000 = 2 ms.
  const uint64_t ms = uint64_t(due->tv_sec) * 1000 + uint64_t(due->tv_usec + 999) / 1000;
  return static_cast<unsigned>(std::min<uint64_t>(ms, maxMs));
}

void AresDns::onSocketState(void* data, int fd, int readable, int writable) {
  static_cast<AresDns*>(data)->updateSocket(fd, readable != 0, writable != 0);
}

// Brings the poll group in line with what c-ares waits for on fd. Neither reading nor writing
// means c-ares is done with the socket, and its item is deleted, possibly while that item's
// processPollEvent is still on the stack.
void AresDns::updateSocket(Socket fd, bool readable, bool writable) {
  const FdPollEventMask mask = (readable ? FPEM_Read : 0) | (writable ? FPEM_Write : 0);
  const auto it = mSockets.find(fd);
  if (mask == 0) {
    if (it != mSockets.end()) {
      mPollGrp.delPollItem(it->second->handle);
      mSockets.erase(it);
    }
    return;
  }
  if (it != mSockets.end()) {
    mPollGrp.modPollItem(it->second->handle, mask);
    return;
  }
  // Held by pointer, so the address given to the poll group stays valid when the item moves into
  // the map.
  auto item = std::make_unique<SocketItem>(*this, fd);
  item->handle = mPollGrp.addPollItem(fd, mask, item.get());
  mSockets.emplace(fd, std::move(item));
}

void AresDns::processSocket(Socket fd, FdPollEventMask mask) {
  if (mChannel == nullptr) {
    return;
  }
  // An error is read so c-ares notices it and moves to the next server.
  const bool read = (mask & (FPEM_Read | FPEM_Error)) != 0;
  const bool write = (mask & FPEM_Write) != 0;
  // fd is a copy, so it stays usable when this call leads to the deletion of the SocketItem it
  // came from.
  ares_process_fd(mChannel, read ? fd : ARES_SOCKET_BAD, write ? fd : ARES_SOCKET_BAD);
}

}  // namespace resip
