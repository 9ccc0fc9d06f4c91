#include "stack/ContentsFactory.hxx"

#include <map>
#include <mutex>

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

struct Registry {
  vlto_rtc::Mutex mutex;
  std::map<Mime, const ContentsFactoryBase*> factories VLTO_GUARDED_BY(mutex);
};

Registry& registry() {
  static Registry instance;
  return instance;
}

void ensureBuiltIns() {
  static std::once_flag once;
  std::call_once(once, registerBuiltInContents);
}

}  // namespace

ContentsFactoryBase::ContentsFactoryBase(const Mime& type) : mType(type) {
  Registry& r = registry();
  vlto_rtc::MutexLock lock(r.mutex);
  r.factories[mType] = this;
}

ContentsFactoryBase::~ContentsFactoryBase() {
  Registry& r = registry();
  vlto_rtc::MutexLock lock(r.mutex);
  auto it = r.factories.find(mType);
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
    auto it = r.factories.find(type);
    if (it != r.factories.end()) {
      return it->second->convert(hfv, type);
    }
  }
  return std::make_unique<GenericContents>(hfv, type);
}

bool ContentsFactoryBase::isRegistered(const Mime& type) {
  ensureBuiltIns();
  Registry& r = registry();
  vlto_rtc::MutexLock lock(r.mutex);
  return r.factories.count(type) != 0;
}

}  // namespace resip
