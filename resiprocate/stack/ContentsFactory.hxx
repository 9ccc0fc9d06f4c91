#pragma once

#include <memory>

#include "stack/Contents.hxx"
#include "stack/HeaderFieldValue.hxx"
#include "stack/Mime.hxx"

namespace resip {

// Registry of body classes by media type. The stack's own body classes are
// registered on first use; a class in another library registers itself by
// constructing a ContentsFactory<T> that lives as long as the registration
// (a static object in code the program links, or one made at start-up).
// Registration and lookup may happen on any thread.
class ContentsFactoryBase {
 public:
  explicit ContentsFactoryBase(const Mime& type);
  virtual ~ContentsFactoryBase();
  ContentsFactoryBase(const ContentsFactoryBase&) = delete;
  ContentsFactoryBase& operator=(const ContentsFactoryBase&) = delete;

  // A lazily parsed body over hfv (whose bytes must outlive it).
  virtual std::unique_ptr<Contents> convert(const HeaderFieldValue& hfv,
                                            const Mime& type) const = 0;

  // The registered class for type, GenericContents when none is registered.
  static std::unique_ptr<Contents> create(const HeaderFieldValue& hfv, const Mime& type);
  static bool isRegistered(const Mime& type);

 private:
  Mime mType;
};

template <class T>
class ContentsFactory : public ContentsFactoryBase {
 public:
  ContentsFactory() : ContentsFactoryBase(T::getStaticType()) {}
  std::unique_ptr<Contents> convert(const HeaderFieldValue& hfv, const Mime& type) const override {
    return std::make_unique<T>(hfv, type);
  }
};

}  // namespace resip
