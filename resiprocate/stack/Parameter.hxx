#pragma once

#include <cstdint>
#include <memory_resource>
#include <new>
#include <utility>

#include "rutil/Data.hxx"
#include "stack/ParameterTypes.hxx"

namespace resip {

// One parameter of a URI, a header value or a challenge. Known parameters are
// identified by type and hold their value in the form their kind asks for;
// extension parameters keep their name.
class Parameter {
 public:
  static const char* const MagicCookie;  // "z9hG4bK", RFC 3261 section 8.1.1.7

  // An extension parameter's name is copied; a known one's is not kept.
  Parameter(ParameterTypes::Type type, const Data& name);
  // A parameter read from text that outlives it (the message, or the text a
  // value owns): an extension name is shared with that text, not copied.
  Parameter(ParameterTypes::Type type, const char* name, Data::size_type length) : mType(type) {
    if (type == ParameterTypes::UNKNOWN) {
      mName.setBuf(Data::Share, name, length);
    }
  }

  ParameterTypes::Type getType() const { return mType; }
  // The name as it is printed (the received spelling for extension parameters).
  const Data& getName() const {
    return mType == ParameterTypes::UNKNOWN ? mName : ParameterTypes::getName(mType);
  }
  ParameterTypes::Kind getKind() const { return ParameterTypes::getKind(mType); }

  Data& value() { return mValue; }
  const Data& value() const { return mValue; }
  uint32_t& number() { return mNumber; }
  uint32_t number() const { return mNumber; }
  bool& flag() { return mFlag; }
  bool flag() const { return mFlag; }
  bool hasValue() const { return mHasValue; }
  void setHasValue(bool hasValue) { mHasValue = hasValue; }
  bool isQuoted() const { return mQuoted; }
  void setQuoted(bool quoted) { mQuoted = quoted; }

  // Branch parameters.
  bool hasMagicCookie() const;
  // The branch without the magic cookie (the whole branch for RFC 2543 peers).
  Data getTransactionId() const;
  // Sets the branch to the magic cookie followed by id.
  void reset(const Data& id);

  // rport parameters: the port filled in by the server, 0 while absent.
  uint32_t& port() {
    mHasValue = true;
    return mNumber;
  }
  uint32_t port() const { return mNumber; }

  // False for a name with separators or a value with CR, LF or NUL: such a
  // parameter (set by the host) must not be printed.
  bool isEncodable() const;
  // Prints name[=value]; the caller checks isEncodable first.
  void encode(Data& out) const;

 private:
  ParameterTypes::Type mType;
  Data mName;  // extension parameters only
  Data mValue;
  uint32_t mNumber = 0;
  bool mHasValue = false;
  bool mQuoted = false;
  bool mFlag = true;
};

// The parameters of one value in the order they were read, in memory from
// the value's pool (a message's arena). A lean vector of Parameter: nearly
// every value of a message holds one or two parameters, and the list is set
// up once per value, so its allocation goes straight to the pool without
// std::pmr::vector's bookkeeping. Iterators are pointers; growing, reserving
// and erasing invalidate them.
class ParameterList {
 public:
  using Pool = std::pmr::memory_resource;
  using iterator = Parameter*;
  using const_iterator = const Parameter*;

  explicit ParameterList(Pool* pool) : mPool(pool) {}
  // A copy whose storage comes from pool.
  ParameterList(const ParameterList& other, Pool* pool);
  ParameterList(const ParameterList&) = delete;  // a copy needs its pool
  // Copies the parameters; the storage stays in this list's pool.
  ParameterList& operator=(const ParameterList& other);
  ~ParameterList();

  iterator begin() { return mItems; }
  iterator end() { return mItems + mSize; }
  const_iterator begin() const { return mItems; }
  const_iterator end() const { return mItems + mSize; }
  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  size_t capacity() const { return mCapacity; }
  Parameter& operator[](size_t i) { return mItems[i]; }
  const Parameter& operator[](size_t i) const { return mItems[i]; }
  Parameter& back() { return mItems[mSize - 1]; }

  // Destroys the parameters and keeps the storage. Inline: every parse
  // starts with one, nearly always on an empty list.
  void clear() {
    if (mSize == 0) {
      return;
    }
    for (Parameter& parameter : *this) {
      parameter.~Parameter();
    }
    mSize = 0;
  }
  void reserve(size_t capacity);
  // The arguments must not refer into this list: growing moves it.
  template <class... Args>
  Parameter& emplace_back(Args&&... args) {
    if (mSize == mCapacity) {
      grow();
    }
    Parameter* added = new (mItems + mSize) Parameter(std::forward<Args>(args)...);
    ++mSize;
    return *added;
  }
  // Removes the parameter at position; returns the position of the next one.
  iterator erase(iterator position);

 private:
  void grow();
  // Moves the parameters into new storage of room for capacity.
  void relocate(size_t capacity);
  Parameter* allocate(size_t capacity);
  void deallocate(Parameter* items, size_t capacity);
  void swap(ParameterList& other);

  Pool* mPool;
  Parameter* mItems = nullptr;
  size_t mSize = 0;
  size_t mCapacity = 0;
};

// Descriptors used as param(p_tag), exists(p_lr), remove(p_expires).
class ParamBase {
 public:
  constexpr explicit ParamBase(ParameterTypes::Type type) : mType(type) {}
  constexpr ParameterTypes::Type getTypeNum() const { return mType; }

 private:
  ParameterTypes::Type mType;
};

class DataParam : public ParamBase {
 public:
  using Type = Data;
  constexpr DataParam(ParameterTypes::Type type, bool quoted = false)
      : ParamBase(type), mQuoted(quoted) {}
  static Type& ref(Parameter& p) { return p.value(); }
  static void touch(Parameter& p) { p.setHasValue(true); }
  constexpr bool quotedByDefault() const { return mQuoted; }

 private:
  bool mQuoted;
};

class UInt32Param : public ParamBase {
 public:
  using Type = uint32_t;
  using ParamBase::ParamBase;
  static Type& ref(Parameter& p) { return p.number(); }
  static void touch(Parameter& p) { p.setHasValue(true); }
  constexpr bool quotedByDefault() const { return false; }
};

// q-values, in thousandths (q=0.5 is 500).
class QValueParam : public UInt32Param {
 public:
  using UInt32Param::UInt32Param;
};

class ExistsParam : public ParamBase {
 public:
  using Type = bool;
  using ParamBase::ParamBase;
  static Type& ref(Parameter& p) { return p.flag(); }
  static void touch(Parameter&) {}
  constexpr bool quotedByDefault() const { return false; }
};

// branch and rport hand out the parameter itself for their helpers.
class ParameterParam : public ParamBase {
 public:
  using Type = Parameter;
  using ParamBase::ParamBase;
  static Type& ref(Parameter& p) { return p; }
  static void touch(Parameter&) {}
  constexpr bool quotedByDefault() const { return false; }
};

// A parameter the stack does not know, by name: param(ExtensionParameter("x")).
class ExtensionParameter {
 public:
  explicit ExtensionParameter(const Data& name) : mName(name) {}
  const Data& getName() const { return mName; }

 private:
  Data mName;
};

inline constexpr DataParam p_transport{ParameterTypes::transport};
inline constexpr DataParam p_user{ParameterTypes::user};
inline constexpr DataParam p_method{ParameterTypes::method};
inline constexpr UInt32Param p_ttl{ParameterTypes::ttl};
inline constexpr DataParam p_maddr{ParameterTypes::maddr};
inline constexpr ExistsParam p_lr{ParameterTypes::lr};
inline constexpr QValueParam p_q{ParameterTypes::q};
inline constexpr DataParam p_purpose{ParameterTypes::purpose};
inline constexpr UInt32Param p_expires{ParameterTypes::expires};
inline constexpr DataParam p_handling{ParameterTypes::handling};
inline constexpr DataParam p_tag{ParameterTypes::tag};
inline constexpr DataParam p_toTag{ParameterTypes::toTag};
inline constexpr DataParam p_fromTag{ParameterTypes::fromTag};
inline constexpr ExistsParam p_earlyOnly{ParameterTypes::earlyOnly};
inline constexpr UInt32Param p_duration{ParameterTypes::duration};
inline constexpr ParameterParam p_branch{ParameterTypes::branch};
inline constexpr DataParam p_received{ParameterTypes::received};
inline constexpr ParameterParam p_rport{ParameterTypes::rport};
inline constexpr DataParam p_comp{ParameterTypes::comp};
inline constexpr DataParam p_sigcompId{ParameterTypes::sigcompId, true};
inline constexpr DataParam p_Instance{ParameterTypes::instance, true};
inline constexpr UInt32Param p_regid{ParameterTypes::regId};
inline constexpr ExistsParam p_ob{ParameterTypes::ob};
inline constexpr DataParam p_gr{ParameterTypes::gr};
inline constexpr DataParam p_rinstance{ParameterTypes::rinstance};
inline constexpr DataParam p_methods{ParameterTypes::methods};
inline constexpr DataParam p_id{ParameterTypes::id};
inline constexpr DataParam p_reason{ParameterTypes::reason};
inline constexpr UInt32Param p_retryAfter{ParameterTypes::retryAfter};
inline constexpr DataParam p_protocol{ParameterTypes::protocol, true};
inline constexpr UInt32Param p_cause{ParameterTypes::cause};
inline constexpr DataParam p_text{ParameterTypes::text, true};
inline constexpr DataParam p_boundary{ParameterTypes::boundary};
inline constexpr DataParam p_charset{ParameterTypes::charset};
inline constexpr DataParam p_algorithm{ParameterTypes::algorithm};
inline constexpr DataParam p_cnonce{ParameterTypes::cnonce, true};
inline constexpr DataParam p_nonce{ParameterTypes::nonce, true};
inline constexpr DataParam p_nc{ParameterTypes::nc};
inline constexpr DataParam p_opaque{ParameterTypes::opaque, true};
// qop=auth in credentials, qop="auth,auth-int" in challenges.
inline constexpr DataParam p_qop{ParameterTypes::qop};
inline constexpr DataParam p_qopOptions{ParameterTypes::qop, true};
inline constexpr DataParam p_realm{ParameterTypes::realm, true};
inline constexpr DataParam p_response{ParameterTypes::response, true};
inline constexpr DataParam p_stale{ParameterTypes::stale};
inline constexpr DataParam p_uri{ParameterTypes::uri, true};
inline constexpr DataParam p_username{ParameterTypes::username, true};
inline constexpr DataParam p_domain{ParameterTypes::domain, true};
inline constexpr DataParam p_rspauth{ParameterTypes::rspauth, true};
inline constexpr DataParam p_userhash{ParameterTypes::userhash};
inline constexpr DataParam p_phoneContext{ParameterTypes::phoneContext};

}  // namespace resip
