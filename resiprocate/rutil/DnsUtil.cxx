/*
 * Converts addresses between binary and text and lists the host's own names and addresses. Parsing
 * and printing go through the system's inet_pton and inet_ntop, except that IPv4 is printed digit
 * by digit here. The two interface scans differ: getInterfaces asks for IPv4 through ioctl calls
 * on a temporary socket and keeps one entry per interface name, while getLocalInterfaces walks the
 * getifaddrs list and keeps every usable address of both families. No state is kept between calls,
 * and failures come back as empty or unchanged results, usually with a log line.
 */
#include "rutil/DnsUtil.hxx"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

#include "rutil/Logger.hxx"
#include "rutil/Socket.hxx"

namespace resip {

namespace {

const char kLinkLocalV4Prefix[] = "169.254.";

// The length is compared first so that memcmp never reads past the end of a text shorter than the
// prefix.
bool startsWith(const Data& text, const char* prefix) {
  const Data::size_type length = static_cast<Data::size_type>(strlen(prefix));
  return text.size() >= length && memcmp(text.data(), prefix, length) == 0;
}

// The SIOCGIFCONF request of all IPv4 interfaces, with a buffer grown until
// the answer fits.
std::vector<ifreq> requestInterfaceConfig(Socket fd) {
  // The size doubles from 32 to 32768 entries. If even the largest buffer comes back full, the
  // result is an empty list rather than a partial one.
  for (size_t count = 32; count <= 32768; count *= 2) {
    std::vector<ifreq> requests(count);
    ifconf config{};
    config.ifc_len = static_cast<int>(count * sizeof(ifreq));
    config.ifc_req = requests.data();
    if (ioctl(fd, SIOCGIFCONF, &config) != 0) {
      ErrLog(<< "Can't list interfaces: " << strerror(getErrno()));
      return {};
    }
    // The ioctl writes back the length it used. A completely full buffer may mean the list was
    // cut, so only a shorter answer counts as complete: exactly 32 entries in the first round lead
    // to a second round with 64.
    if (static_cast<size_t>(config.ifc_len) < count * sizeof(ifreq)) {
      requests.resize(static_cast<size_t>(config.ifc_len) / sizeof(ifreq));
      return requests;
    }
  }
  return {};
}

// Interface names longer than the kernel's limit are cut; the request stays
// zero-terminated.
ifreq requestFor(const char* name) {
  ifreq request{};
  std::memcpy(request.ifr_name, name, strnlen(name, IFNAMSIZ - 1));
  return request;
}

// Fails for an interface without an IPv4 address as well as for an ioctl error; the caller skips
// the interface in both cases.
bool readAddress(Socket fd, const char* name, Data& address) {
  ifreq request = requestFor(name);
  if (ioctl(fd, SIOCGIFADDR, &request) != 0) {
    return false;
  }
  address = DnsUtil::inet_ntop(request.ifr_addr);
  return !address.empty();
}

// Needs a request of its own, because in ifreq the flags and the address share one union and each
// ioctl overwrites it.
bool readFlags(Socket fd, const char* name, unsigned int& flags) {
  ifreq request = requestFor(name);
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    return false;
  }
  // ifr_flags is a signed short. Without the step through unsigned short, a set top bit would be
  // sign-extended, so 0x8000 would arrive as 0xffff8000.
  flags = static_cast<unsigned short>(request.ifr_flags);
  return true;
}

// Up and running; logs each reason against.
bool isUpAndRunning(unsigned int flags) {
  if ((flags & IFF_UP) == 0) {
    StackLog(<< "  ignore because: interface is not up");
  }
  if ((flags & IFF_RUNNING) == 0) {
    StackLog(<< "  ignore because: interface is not running");
  }
  return (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
}

// Looks at the first character alone, so an empty name is bogus too. The cast is needed because
// isalnum is undefined for negative char values.
bool nameLooksBogus(const char* name) {
  return !std::isalnum(static_cast<unsigned char>(name[0]));
}

// One interface of the SIOCGIFCONF scan; appends it to result when it passes.
void considerInterface(Socket fd, const char* name, const Data& matching,
                       DnsUtil::InterfaceList& result) {
  Data address;
  if (!readAddress(fd, name, address)) {
    return;
  }
  unsigned int flags = 0;
  if (!readFlags(fd, name, flags)) {
    StackLog(<< "Ignoring interface  " << name << " as there is no valid flags");
    return;
  }
  // The name check makes the first accepted address win: further entries of an interface already
  // in result are dropped here.
  if (startsWith(address, kLinkLocalV4Prefix) || (flags & IFF_LOOPBACK) != 0 ||
      !isUpAndRunning(flags) || DnsUtil::hasInterfaceName(result, name)) {
    return;
  }
  DebugLog(<< "Considering: " << name << " -> " << address << " flags=0x" << std::hex << flags);
  if (nameLooksBogus(name)) {
    DebugLog(<< "  ignore because: name looks bogus");
    return;
  }
  if (matching.empty() || matching == name) {
    result.emplace_back(Data(name), address);
  }
}

// Both wanted bits must be set, hence the comparison with wanted rather than with zero. ifa_addr
// can be null for an interface without an address, so it is tested before the family is read.
bool isUsable(const ifaddrs& entry) {
  const unsigned int wanted = IFF_UP | IFF_RUNNING;
  return (entry.ifa_flags & wanted) == wanted && (entry.ifa_flags & IFF_LOOPBACK) == 0 &&
         entry.ifa_addr != nullptr &&
         (entry.ifa_addr->sa_family == AF_INET || entry.ifa_addr->sa_family == AF_INET6);
}

}  // namespace

Data DnsUtil::getLocalHostName() {
  // The buffer is zeroed and its last byte is withheld from gethostname, so the name is terminated
  // even if it was cut.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof(buffer) - 1) != 0 || buffer[0] == '\0') {
    ErrLog(<< "Can't read the host name: " << strerror(getErrno()));
    return Data("localhost");
  }
  return Data(buffer);
}

bool DnsUtil::isIpV4Address(const Data& ipAddress) {
  in_addr addr{};
  return inet_pton(ipAddress, addr) == 1;
}

// On the parser's path (every bracketed URI and Via host): the text is copied
// to the stack rather than made zero-terminated on the heap.
bool DnsUtil::isIpV6Address(const Data& ipAddress) {
  char text[INET6_ADDRSTRLEN + 16];
  // The text needs room for its terminator, so 61 bytes is the longest accepted with a 62-byte
  // buffer. An embedded NUL is refused because inet_pton would stop there and judge only the part
  // before it.
  if (ipAddress.size() >= sizeof(text) ||
      memchr(ipAddress.data(), 0, ipAddress.size()) != nullptr) {
    return false;
  }
  memcpy(text, ipAddress.data(), ipAddress.size());
  text[ipAddress.size()] = 0;
  in6_addr addr{};
  return ::inet_pton(AF_INET6, text, &addr) == 1;
}

bool DnsUtil::isIpAddress(const Data& ipAddress) {
  return isIpV4Address(ipAddress) || isIpV6Address(ipAddress);
}

// Parses and prints again, so that different spellings of one address become equal text:
// "0:0:0:0:0:0:0:1" gives "::1".
Data DnsUtil::canonicalizeIpV6Address(const Data& ipV6Address) {
  in6_addr addr{};
  if (inet_pton(ipV6Address, addr) != 1) {
    DebugLog(<< "Not an IPv6 address: " << ipV6Address);
    return Data::Empty;
  }
  return inet_ntop(addr);
}

// Every received request's Via is compared with its source address: the
// library's formatter goes through sprintf, four decimals need none.
Data DnsUtil::inet_ntop(const struct in_addr& addr) {
  // s_addr is in network byte order, so its bytes in memory are already in printing order on any
  // host.
  const auto* octets = reinterpret_cast<const unsigned char*>(&addr.s_addr);
  // The longest text, four three-digit parts each followed by a dot, takes 16 bytes and fills the
  // buffer exactly. No terminator is written; the length is passed instead.
  char buffer[INET_ADDRSTRLEN];
  char* p = buffer;
  for (int i = 0; i < 4; ++i) {
    const unsigned value = octets[i];
    if (value >= 100) {
      *p++ = static_cast<char>('0' + value / 100);
    }
    // Tests the whole octet, not its tens digit, so that inner zeros stay: 105 gives 1, then 105 /
    // 10 % 10 = 0, then 5.
    if (value >= 10) {
      *p++ = static_cast<char>('0' + value / 10 % 10);
    }
    *p++ = static_cast<char>('0' + value % 10);
    *p++ = '.';
  }
  // The loop puts a dot after the last octet too; the - 1 leaves it out.
  return Data(buffer, static_cast<Data::size_type>(p - buffer - 1));
}

Data DnsUtil::inet_ntop(const struct in6_addr& addr) {
  char buffer[INET6_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET6, &addr, buffer, sizeof(buffer)) != nullptr ? Data(buffer) : Data();
}

// The family decides which larger structure addr is read as, so the caller's storage must really
// hold that structure.
Data DnsUtil::inet_ntop(const struct sockaddr& addr) {
  switch (addr.sa_family) {
    case AF_INET:
      return inet_ntop(reinterpret_cast<const sockaddr_in&>(addr).sin_addr);
    case AF_INET6:
      return inet_ntop(reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr);
    default:
      return Data();
  }
}

// Data may hold bytes after an embedded NUL; such a text is no address.
int DnsUtil::inet_pton(const Data& printableIp, struct in_addr& dst) {
  if (strlen(printableIp.c_str()) != printableIp.size()) {
    return 0;
  }
  return ::inet_pton(AF_INET, printableIp.c_str(), &dst) == 1 ? 1 : 0;
}

// Any result of the system call other than 1 becomes 0, so callers need to test for just two
// values.
int DnsUtil::inet_pton(const Data& printableIp, struct in6_addr& dst) {
  if (strlen(printableIp.c_str()) != printableIp.size()) {
    return 0;
  }
  return ::inet_pton(AF_INET6, printableIp.c_str(), &dst) == 1 ? 1 : 0;
}

DnsUtil::InterfaceList DnsUtil::getInterfaces(const Data& matching) {
  InterfaceList result;
  // Nothing is sent on this socket; it serves as the handle for the interface ioctls and must stay
  // open until the loop is done.
  const Socket fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd == INVALID_SOCKET) {
    ErrLog(<< "Can't open a socket to list interfaces: " << strerror(getErrno()));
    return result;
  }
  for (const ifreq& request : requestInterfaceConfig(fd)) {
    // One byte more than the kernel's field, so the name is terminated even when it fills all
    // IFNAMSIZ bytes.
    char name[IFNAMSIZ + 1] = {};
    memcpy(name, request.ifr_name, IFNAMSIZ);
    considerInterface(fd, name, matching, result);
  }
  close(fd);
  return result;
}

void DnsUtil::getLocalInterfaces(InterfaceList& ipv4, InterfaceList& ipv6) {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) {
    ErrLog(<< "getifaddrs failed: " << strerror(getErrno()));
    return;
  }
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    if (!isUsable(*entry)) {
      continue;
    }
    const Data name(entry->ifa_name);
    const Data address = inet_ntop(*entry->ifa_addr);
    if (address.empty() || startsWith(name, "utun") || startsWith(address, kLinkLocalV4Prefix)) {
      continue;
    }
    (entry->ifa_addr->sa_family == AF_INET ? ipv4 : ipv6).emplace_back(name, address);
  }
  // The entries and the names and addresses they point to belong to this list, so it is freed only
  // after the loop.
  freeifaddrs(interfaces);
}

bool DnsUtil::hasInterfaceName(const InterfaceList& interfaces, const Data& name) {
  for (const auto& entry : interfaces) {
    if (entry.first == name) {
      return true;
    }
  }
  return false;
}

}  // namespace resip
