/*
 * Maps media types to factories in one mutex-guarded list for the process. Factories enter
 * themselves when constructed and leave when destroyed; create looks the type up and lets the
 * factory found build the body, or falls back to GenericContents.
 */
#include "stack/ContentsFactory.hxx"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "stack/DtmfPayloadContents.hxx"
#include "stack/GenericContents.hxx"
#include "stack/GenericPidfContents.hxx"
#include "stack/MediaControlContents.hxx"
#include "stack/MultipartMixedContents.hxx"
#include "stack/PlainContents.hxx"
#include "stack/SipFrag.hxx"
#include "velto/vlto_rtc/mutex.h"

namespace resip {

namespace {

// The stack's own body classes; referenced here so that they are linked.
void registerBuiltInContents() {
  static ContentsFactory<PlainContents> plain;
  static ContentsFactory<SipFrag> sipFrag;
  static ContentsFactory<MultipartMixedContents> multipart;
  static ContentsFactory<GenericPidfContents> pidf;
  static ContentsFactory<DtmfPayloadContents> dtmf;
  static ContentsFactory<MediaControlContents> mediaControl;
}

bool sameType(const Mime& a, const Mime& b) {
  return isEqualNoCase(a.subType(), b.subType()) && isEqualNoCase(a.type(), b.type());
}

// A dozen types at most, and every body looks one up: a short list compared
// by length first beats a tree that compares letter by letter.
struct Registry {
  using Entry = std::pair<Mime, const ContentsFactoryBase*>;
  vlto_rtc::Mutex mutex;
  std::vector<Entry> factories VLTO_GUARDED_BY(mutex);

  std::vector<Entry>::iterator find(const Mime& type) VLTO_REQUIRES(mutex) {
    return std::find_if(factories.begin(), factories.end(),
                        [&type](const Entry& entry) { return sameType(entry.first, type); });
  }
};

Registry& registry() {
  // Each factory's constructor calls this, so the registry is complete before any static factory
  // is, and is destroyed after them. Their destructors can therefore still use it.
  static Registry instance;
  return instance;
}

// Must run before the registry's mutex is taken, since the constructors of the built-in factories
// lock it themselves.
void ensureBuiltIns() {
  static std::once_flag once;
  std::call_once(once, registerBuiltInContents);
}

}  // namespace

ContentsFactoryBase::ContentsFactoryBase(const Mime& type) : mType(type) {
  Registry& r = registry();
  vlto_rtc::MutexLock lock(r.mutex);
  auto it = r.find(mType);
  if (it != r.factories.end()) {
    // The latest registration for a type wins.
    it->second = this;
  } else {
    r.factories.emplace_back(mType, this);
  }
}

ContentsFactoryBase::~ContentsFactoryBase() {
  Registry& r = registry();
  vlto_rtc::MutexLock lock(r.mutex);
  auto it = r.find(mType);
  // A factory that was replaced leaves its successor's entry alone: if B took over from A,
  // destroying A removes nothing.
  if (it != r.factories.end() && it->second == this) {
    r.factories.erase(it);
  }
}

std::unique_ptr<Contents> ContentsFactoryBase::create(const HeaderFieldValue& hfv,
                                                      const Mime& type) {
  ensureBuiltIns();
  {
    Registry& r = registry();
    vlto_rtc::MutexLock lock(r.mutex);
    auto it = r.find(type);
    if (it != r.factories.end()) {
      // Converting under the lock keeps another thread from unregistering the factory in the
      // middle of the call. A body's constructor must therefore not use the registry.
      return it->second->convert(hfv, type);
    }
  }
  return std::make_unique<GenericContents>(hfv, type);
}

bool ContentsFactoryBase::isRegistered(const Mime& type) {
  ensureBuiltIns();
  Registry& r = registry();
  vlto_rtc::MutexLock lock(r.mutex);
  return r.find(type) != r.factories.end();
}

}  // namespace resip
