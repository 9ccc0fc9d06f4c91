/*
 * Keeps one transport's connections in two maps: mIdMap owns them under their socket, and mAddrMap
 * holds plain pointers under the peer address. addConnection fills both and counts accepted
 * connections. removeConnection is the single way out, which closeConnections, gc and the
 * destructor all use, so the maps and the count stay in step.
 */
#include "stack/ConnectionManager.hxx"

#include <algorithm>

#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"

namespace resip {

ConnectionManager::~ConnectionManager() {
  closeConnections();
}

Connection* ConnectionManager::findConnection(FlowKey flowKey) const {
  const auto it = mIdMap.find(flowKey);
  return it == mIdMap.end() ? nullptr : it->second.get();
}

Connection* ConnectionManager::findConnection(const Tuple& addr) const {
  if (addr.getFlowKey() != 0) {
    Connection* byFlow = findConnection(addr.getFlowKey());
    // A socket number can be given to a new connection after the old one closed, so the flow key
    // counts only if the peer address still matches.
    if (byFlow != nullptr && byFlow->who() == addr) {
      return byFlow;
    }
  }
  const auto range = mAddrMap.equal_range(addr);
  Connection* newest = nullptr;
  // Equal keys of a multimap stay in insertion order, so the last one in the range is the newest.
  for (auto it = range.first; it != range.second; ++it) {
    newest = it->second;
  }
  return newest;
}

Connection* ConnectionManager::addConnection(std::unique_ptr<Connection> connection) {
  Connection* added = connection.get();
  mAddrMap.emplace(added->who(), added);
  if (added->isServer()) {
    ++mServerCount;
  }
  mIdMap[added->getSocket()] = std::move(connection);
  return added;
}

void ConnectionManager::removeConnection(Connection* connection) {
  const auto range = mAddrMap.equal_range(connection->who());
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == connection) {
      mAddrMap.erase(it);
      break;
    }
  }
  const auto owned = mIdMap.find(connection->getSocket());
  // The pointer is compared too, since the socket may by now name a different connection.
  if (owned == mIdMap.end() || owned->second.get() != connection) {
    ErrLog(<< "Removing a connection the manager does not hold: " << connection->who());
    return;
  }
  // Out of the map first, so that the destructor's notices see a consistent
  // manager.
  std::unique_ptr<Connection> doomed = std::move(owned->second);
  mIdMap.erase(owned);
  if (doomed->isServer()) {
    --mServerCount;
  }
}

Connection* ConnectionManager::leastRecentlyUsedWithoutFlow() const {
  Connection* oldest = nullptr;
  for (const auto& entry : mIdMap) {
    Connection* connection = entry.second.get();
    if (connection->isServer() && !connection->carriesFlow() &&
        (oldest == nullptr || connection->useOrder() < oldest->useOrder())) {
      oldest = connection;
    }
  }
  return oldest;
}

void ConnectionManager::closeConnections() {
  // Each round calls begin() again because the removal invalidates the iterator to the erased
  // entry.
  while (!mIdMap.empty()) {
    removeConnection(mIdMap.begin()->second.get());
  }
}

size_t ConnectionManager::gc(uint64_t ageMs, size_t maxToRemove) {
  const uint64_t now = Timer::getTimeMs();
  std::vector<Connection*> idle;
  // The candidates are collected first, because removing them inside this loop would invalidate
  // its iterator.
  for (const auto& entry : mIdMap) {
    if (now - entry.second->whenLastUsed() >= ageMs) {
      idle.push_back(entry.second.get());
    }
  }
  std::sort(idle.begin(), idle.end(), [](const Connection* lhs, const Connection* rhs) {
    return lhs->whenLastUsed() < rhs->whenLastUsed();
  });
  // After the sort the longest unused stand in front: of connections idle for 3, 5 and 4 hours, a
  // limit of 2 removes those of 5 and 4.
  if (maxToRemove != 0 && idle.size() > maxToRemove) {
    idle.resize(maxToRemove);
  }
  for (Connection* connection : idle) {
    DebugLog(<< "Garbage collecting idle connection " << connection->who());
    removeConnection(connection);
  }
  return idle.size();
}

std::vector<Connection*> ConnectionManager::getConnections() const {
  std::vector<Connection*> all;
  for (const auto& entry : mIdMap) {
    all.push_back(entry.second.get());
  }
  return all;
}

}  // namespace resip
