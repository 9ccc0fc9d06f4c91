#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "stack/Connection.hxx"
#include "stack/Tuple.hxx"

namespace resip {

// The connections of one TCP-based transport, found by peer address or by
// flow key. Owns them; stack thread only.
class ConnectionManager {
 public:
  // Connections idle this long are closed by the periodic clean-up.
  static constexpr uint64_t kMinimumGcAgeMs = 2 * 60 * 60 * 1000;

  ConnectionManager() = default;
  ~ConnectionManager();
  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  // By flow key when addr carries one that names a connection to the same
  // address; otherwise by address (most recently added first). Null if none.
  Connection* findConnection(const Tuple& addr) const;
  Connection* findConnection(FlowKey flowKey) const;

  Connection* addConnection(std::unique_ptr<Connection> connection);
  // Deletes the connection (its destructor sends the notices).
  void removeConnection(Connection* connection);
  // Deletes every connection, one after another.
  void closeConnections();
  // Deletes connections unused for at least ageMs, oldest first, at most
  // maxToRemove of them (0: no limit). Returns the number deleted.
  size_t gc(uint64_t ageMs, size_t maxToRemove = 0);

  size_t size() const { return mIdMap.size(); }
  // Accepted connections (isServer).
  size_t serverCount() const { return mServerCount; }
  // The accepted connection used least recently among those without a
  // keep-alive flow; null when there is none.
  Connection* leastRecentlyUsedWithoutFlow() const;
  std::vector<Connection*> getConnections() const;

 private:
  std::map<FlowKey, std::unique_ptr<Connection>> mIdMap;
  std::multimap<Tuple, Connection*> mAddrMap;
  size_t mServerCount = 0;
};

}  // namespace resip
