#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "rutil/Data.hxx"
#include "stack/HeaderTypes.hxx"
#include "stack/NameAddr.hxx"
#include "stack/Uri.hxx"

namespace resip {

// Settings of the dialog layer that an account can override and otherwise
// takes from its base profile (an account's profile falls through to the
// master profile). A setting never set anywhere in the chain has the
// built-in default named at its getter. Read and written on the dialog usage
// manager's thread (or before the profile is handed to it).
class Profile {
 public:
  // base may be null (a root profile); it is shared with the other profiles
  // built on it.
  explicit Profile(std::shared_ptr<Profile> base = nullptr);
  virtual ~Profile();
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  const std::shared_ptr<Profile>& getBaseProfile() const { return mBaseProfile; }

  // Seconds asked for in a REGISTER (default 3600); 0 means the account does
  // not register.
  void setDefaultRegistrationTime(uint32_t seconds) { mDefaultRegistrationTime = seconds; }
  uint32_t getDefaultRegistrationTime() const;
  void unsetDefaultRegistrationTime() { mDefaultRegistrationTime.reset(); }

  // Seconds before a failed registration is tried again when its handler
  // asks for no retry of its own (default 0: no retry).
  void setDefaultRegistrationRetryTime(int seconds) { mDefaultRegistrationRetryTime = seconds; }
  int getDefaultRegistrationRetryTime() const;

  // Seconds asked for in a SUBSCRIBE and a PUBLISH (default 3600 each).
  void setDefaultSubscriptionTime(uint32_t seconds) { mDefaultSubscriptionTime = seconds; }
  uint32_t getDefaultSubscriptionTime() const;
  void setDefaultPublicationTime(uint32_t seconds) { mDefaultPublicationTime = seconds; }
  uint32_t getDefaultPublicationTime() const;

  // Host, port and "transport" parameter written into our Contacts instead
  // of what the stack would fill in (an address learned from the registrar).
  void setOverrideHostAndPort(const Uri& uri) { mOverrideHostAndPort = uri; }
  bool hasOverrideHostAndPort() const;
  // An empty URI when none is set.
  const Uri& getOverrideHostAndPort() const;
  void unsetOverrideHostAndPort() { mOverrideHostAndPort.reset(); }

  // Proxy that initial requests go through (as a loose route). With
  // force-on-all-requests, in-dialog requests go through it too.
  void setOutboundProxy(const Uri& uri) { mOutboundProxy = uri; }
  bool hasOutboundProxy() const;
  // An empty URI when none is set.
  const Uri& getOutboundProxy() const;
  void unsetOutboundProxy() { mOutboundProxy.reset(); }
  void setForceOutboundProxyOnAllRequestsEnabled(bool enabled) {
    mForceOutboundProxyOnAllRequests = enabled;
  }
  bool getForceOutboundProxyOnAllRequestsEnabled() const;

  // User-Agent text of our requests (default empty: no header).
  void setUserAgent(const Data& text) { mUserAgent = text; }
  bool hasUserAgent() const;
  const Data& getUserAgent() const;

  // Seconds between keep-alive pings on a registration's flow; 0 turns them
  // off (defaults 30 for UDP, 180 for TCP and TLS).
  void setKeepAliveTimeForDatagram(int seconds) { mKeepAliveTimeForDatagram = seconds; }
  int getKeepAliveTimeForDatagram() const;
  void setKeepAliveTimeForStream(int seconds) { mKeepAliveTimeForStream = seconds; }
  int getKeepAliveTimeForStream() const;

  // The local port of the transport the account's requests should leave
  // through (default 0: any); kept for the transport layer.
  void setFixedTransportPort(int port) { mFixedTransportPort = port; }
  int getFixedTransportPort() const;

  // A random "rinstance" URI parameter on registered Contacts, so that an
  // incoming request names the registration it reached (default on).
  void setRinstanceEnabled(bool enabled) { mRinstanceEnabled = enabled; }
  bool getRinstanceEnabled() const;
  // A "methods" parameter listing our methods on registered Contacts
  // (default off).
  void setMethodsParamEnabled(bool enabled) { mMethodsParamEnabled = enabled; }
  bool getMethodsParamEnabled() const;

  // RFC 4028 session timers of invite sessions: the interval asked for and
  // granted (default 1800 s; 0 turns them off, as does a master profile
  // without the "timer" option tag), the smallest interval accepted (Min-SE,
  // default 90 s, the RFC's floor; lower values only for tests), and who
  // should refresh when this side decides.
  enum SessionTimerMode {
    PreferLocalRefreshes,
    PreferRemoteRefreshes,
    PreferCallerRefreshes,
    PreferCalleeRefreshes
  };
  void setDefaultSessionTime(uint32_t seconds) { mDefaultSessionTime = seconds; }
  uint32_t getDefaultSessionTime() const;
  void setDefaultMinSE(uint32_t seconds) { mDefaultMinSE = seconds; }
  uint32_t getDefaultMinSE() const;
  void setDefaultSessionTimerMode(SessionTimerMode mode) { mDefaultSessionTimerMode = mode; }
  SessionTimerMode getDefaultSessionTimerMode() const;

  // Seconds an outgoing call may stay in an early dialog (ringing) before
  // the invite session handler hears onStaleCallTimeout (default 180), and
  // a re-INVITE may stay without final answer before onStaleReInviteTimeout
  // (default 40).
  void setDefaultStaleCallTime(int seconds) { mDefaultStaleCallTime = seconds; }
  int getDefaultStaleCallTime() const;
  void setDefaultStaleReInviteTime(int seconds) { mDefaultStaleReInviteTime = seconds; }
  int getDefaultStaleReInviteTime() const;

  // Which capability headers (Allow, Accept, Accept-Encoding,
  // Accept-Language, Allow-Events, Supported) go into our initial requests
  // and OPTIONS answers (default Allow and Supported).
  void addAdvertisedCapability(Headers::Type header);
  bool isAdvertisedCapability(Headers::Type header) const;
  void clearAdvertisedCapabilities();

 private:
  template <class T>
  const T* find(std::optional<T> Profile::*member) const;
  template <class T>
  T lookup(std::optional<T> Profile::*member, const T& fallback) const;

  std::shared_ptr<Profile> mBaseProfile;
  std::optional<uint32_t> mDefaultRegistrationTime;
  std::optional<int> mDefaultRegistrationRetryTime;
  std::optional<uint32_t> mDefaultSubscriptionTime;
  std::optional<uint32_t> mDefaultPublicationTime;
  std::optional<Uri> mOverrideHostAndPort;
  std::optional<Uri> mOutboundProxy;
  std::optional<bool> mForceOutboundProxyOnAllRequests;
  std::optional<Data> mUserAgent;
  std::optional<int> mKeepAliveTimeForDatagram;
  std::optional<int> mKeepAliveTimeForStream;
  std::optional<int> mFixedTransportPort;
  std::optional<bool> mRinstanceEnabled;
  std::optional<bool> mMethodsParamEnabled;
  std::optional<std::set<Headers::Type>> mAdvertisedCapabilities;
  std::optional<uint32_t> mDefaultSessionTime;
  std::optional<uint32_t> mDefaultMinSE;
  std::optional<SessionTimerMode> mDefaultSessionTimerMode;
  std::optional<int> mDefaultStaleCallTime;
  std::optional<int> mDefaultStaleReInviteTime;
};

}  // namespace resip
