#pragma once

#include <cstddef>
#include <iterator>
#include <memory_resource>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "rutil/Data.hxx"
#include "rutil/Logger.hxx"
#include "stack/HeaderFieldValue.hxx"
#include "stack/HeaderLineWriter.hxx"
#include "stack/HeaderTypes.hxx"
#include "stack/ParserCategory.hxx"

namespace resip {

// The values of one header in a message, in order. Each value stays raw text
// until it is first accessed, when its category object is built (and parsed
// on its own first use).
class ParserContainerBase {
 public:
  using Pool = std::pmr::memory_resource;

  ParserContainerBase(Headers::Type type, Pool* pool) : mType(type), mPool(pool) {}
  virtual ~ParserContainerBase() = default;
  ParserContainerBase(const ParserContainerBase&) = delete;
  ParserContainerBase& operator=(const ParserContainerBase&) = delete;

  virtual size_t size() const = 0;
  bool empty() const { return size() == 0; }
  virtual void clear() = 0;
  // Room for count values, so that a known list grows at most once.
  virtual void reserve(size_t count) = 0;
  // Appends a raw value whose text outlives the container. line, when given,
  // is the whole received header line (name, colon, value, and its CRLF when
  // it ended with one) that held this value alone; an unchanged value encodes
  // as that line.
  virtual void pushBackRaw(const HeaderFieldValue& hfv,
                           const HeaderFieldValue& line = HeaderFieldValue()) = 0;
  // Records that the values from first to the end came from one received
  // line (a comma-separated list): while none of them changes, they encode
  // as that line, as received.
  virtual void setReceivedLine(size_t first, const HeaderFieldValue& line) = 0;
  // The value's text: raw, or encoded from its category object. Returns
  // true when the text was encoded from a changed category object.
  virtual bool encodeValue(size_t index, Data& out) const = 0;
  // Parses every value now; throws ParseException for the first malformed one.
  virtual void parseAll() const = 0;
  // Writes the values: unchanged received lines as received, other values as
  // "name: value\r\n" each. A changed value that would break the line (CR,
  // LF, NUL) is logged and left out.
  virtual void encode(const Data& name, HeaderLineWriter& out) const = 0;
  Headers::Type getType() const { return mType; }

 protected:
  // The pieces of encode that do not depend on the value type, so that the
  // per-value loop runs without virtual calls.
  // An unchanged value's text is as received or was checked when set.
  static void appendRawLine(const Data& name, const HeaderFieldValue& value, Data& out) {
    beginLine(name, out);
    out.append(value.getBuffer(), value.getLength());
    out.append("\r\n", 2);
  }
  static void beginLine(const Data& name, Data& out) {
    out.append(name.data(), name.size());
    out.append(": ", 2);
  }
  // Ends the line begun at lineStart, or drops it when the changed value
  // (from valueStart on) holds a line break. Raw values came off the wire
  // line by line or were checked when set.
  static void endLine(const Data& name, Data& out, Data::size_type lineStart,
                      Data::size_type valueStart);

  // One value: its raw text and, once accessed, its category object.
  struct Kit {
    HeaderFieldValue hfv;
    // On the first value of a received line: that line and how many values
    // it holds (this one and the ones after it).
    HeaderFieldValue line;
    uint32_t lineValues;
    ParserCategory* pc;
  };
  static_assert(std::is_trivially_copyable_v<Kit>, "kits move as bytes");

  // The kits in order. The first lives inside the container, since most
  // headers carry one value; more move to pool memory, which grows by
  // doubling. The category objects are the container's to destroy.
  class KitList {
   public:
    explicit KitList(Pool* pool) : mPool(pool) {}
    ~KitList();
    KitList(const KitList&) = delete;
    KitList& operator=(const KitList&) = delete;

    size_t size() const { return mSize; }
    Kit& operator[](size_t index) { return mKits[index]; }
    const Kit& operator[](size_t index) const { return mKits[index]; }
    Kit* begin() { return mKits; }
    Kit* end() { return mKits + mSize; }
    void reserve(size_t count);
    void push_back(const Kit& kit) {
      if (mSize == mCapacity) {
        reserve(mCapacity * 2);
      }
      mKits[mSize++] = kit;
    }
    void insert(size_t index, const Kit& kit);
    void erase(size_t index);
    void clear() { mSize = 0; }

   private:
    Pool* mPool;
    Kit mFirst{};
    Kit* mKits = &mFirst;
    size_t mSize = 0;
    size_t mCapacity = 1;
  };

  Headers::Type mType;
  Pool* mPool;
};

template <class T>
class ParserContainer : public ParserContainerBase {
 public:
  using value_type = T;

  ParserContainer(Headers::Type type, Pool* pool)
      : ParserContainerBase(type, pool ? pool : std::pmr::get_default_resource()), mKits(mPool) {}
  ParserContainer() : ParserContainer(Headers::UNKNOWN, nullptr) {}
  ParserContainer(const ParserContainer& other)
      : ParserContainer(other.mType, std::pmr::get_default_resource()) {
    copyValuesFrom(other);
  }
  ParserContainer& operator=(const ParserContainer& other) {
    if (this != &other) {
      clear();
      copyValuesFrom(other);
    }
    return *this;
  }
  ~ParserContainer() override { clear(); }

  size_t size() const override { return mKits.size(); }
  void clear() override {
    for (Kit& kit : mKits) {
      destroy(static_cast<T*>(kit.pc));
    }
    mKits.clear();
  }
  void reserve(size_t count) override { mKits.reserve(count); }
  void pushBackRaw(const HeaderFieldValue& hfv,
                   const HeaderFieldValue& line = HeaderFieldValue()) override {
    mKits.push_back(Kit{hfv, line, line.empty() ? 0u : 1u, nullptr});
  }
  void setReceivedLine(size_t first, const HeaderFieldValue& line) override {
    if (first < mKits.size()) {
      mKits[first].line = line;
      mKits[first].lineValues = static_cast<uint32_t>(mKits.size() - first);
    }
  }
  bool encodeValue(size_t index, Data& out) const override {
    const Kit& kit = mKits[index];
    if (kit.pc != nullptr) {
      kit.pc->encode(out);
      return kit.pc->isChanged();
    }
    kit.hfv.encode(out);
    return false;
  }

  void encode(const Data& name, HeaderLineWriter& out) const override {
    for (size_t i = 0; i < mKits.size();) {
      const Kit& kit = mKits[i];
      if (kit.lineValues > 0 && unchanged(i, kit.lineValues)) {
        out.receivedLine(kit.line);
        i += kit.lineValues;
      } else {
        encodeOnItsOwnLine(name, kit, out.text());
        ++i;
      }
    }
  }

  void parseAll() const override {
    for (size_t i = 0; i < mKits.size(); ++i) {
      materialize(i)->checkParsed();
    }
  }

  T& operator[](size_t index) { return *materialize(index); }
  const T& operator[](size_t index) const { return *materialize(index); }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() { return (*this)[mKits.size() - 1]; }
  const T& back() const { return (*this)[mKits.size() - 1]; }

  void push_back(const T& value) {
    mKits.push_back(Kit{HeaderFieldValue(), HeaderFieldValue(), 0, make(value)});
  }
  void push_front(const T& value) {
    forgetReceivedLines();
    mKits.insert(0, Kit{HeaderFieldValue(), HeaderFieldValue(), 0, make(value)});
  }
  void pop_front() { eraseAt(0); }
  void pop_back() { eraseAt(mKits.size() - 1); }

  template <class C, class V>
  class Iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = V*;
    using reference = V&;

    Iterator(C* container, size_t index) : mContainer(container), mIndex(index) {}
    V& operator*() const { return (*mContainer)[mIndex]; }
    V* operator->() const { return &(*mContainer)[mIndex]; }
    Iterator& operator++() {
      ++mIndex;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++mIndex;
      return before;
    }
    Iterator& operator--() {
      --mIndex;
      return *this;
    }
    bool operator==(const Iterator& other) const { return mIndex == other.mIndex; }
    bool operator!=(const Iterator& other) const { return mIndex != other.mIndex; }
    size_t index() const { return mIndex; }

   private:
    C* mContainer;
    size_t mIndex;
  };
  using iterator = Iterator<ParserContainer, T>;
  using const_iterator = Iterator<const ParserContainer, const T>;

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, mKits.size()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, mKits.size()); }
  iterator erase(iterator it) {
    eraseAt(it.index());
    return iterator(this, it.index());
  }

 private:
  bool unchanged(size_t first, size_t count) const {
    for (size_t i = first; i < first + count; ++i) {
      if (mKits[i].pc != nullptr && mKits[i].pc->isChanged()) {
        return false;
      }
    }
    return true;
  }
  void encodeOnItsOwnLine(const Data& name, const Kit& kit, Data& out) const {
    if (kit.pc == nullptr || !kit.pc->isChanged()) {
      appendRawLine(name, kit.pc != nullptr ? kit.pc->getHeaderField() : kit.hfv, out);
      return;
    }
    Data::size_type lineStart = out.size();
    beginLine(name, out);
    Data::size_type valueStart = out.size();
    kit.pc->encode(out);
    endLine(name, out, lineStart, valueStart);
  }
  // Once values are removed or put before others, a received line no
  // longer matches the values it held.
  void forgetReceivedLines() {
    for (Kit& kit : mKits) {
      kit.line = HeaderFieldValue();
      kit.lineValues = 0;
    }
  }

  T* materialize(size_t index) const {
    if (index >= mKits.size()) {
      throw std::out_of_range("ParserContainer index");
    }
    Kit& kit = const_cast<Kit&>(mKits[index]);
    if (kit.pc == nullptr) {
      void* memory = mPool->allocate(sizeof(T), alignof(T));
      kit.pc = new (memory) T(kit.hfv, mType, mPool);
    }
    return static_cast<T*>(kit.pc);
  }
  T* make(const T& value) {
    void* memory = mPool->allocate(sizeof(T), alignof(T));
    return new (memory) T(value);
  }
  void destroy(T* value) {
    if (value != nullptr) {
      value->~T();
      mPool->deallocate(value, sizeof(T), alignof(T));
    }
  }
  void eraseAt(size_t index) {
    forgetReceivedLines();
    if (index >= mKits.size()) {
      throw std::out_of_range("ParserContainer index");
    }
    destroy(static_cast<T*>(mKits[index].pc));
    mKits.erase(index);
  }
  void copyValuesFrom(const ParserContainer& other) {
    for (size_t i = 0; i < other.size(); ++i) {
      push_back(other[i]);
    }
  }

  KitList mKits;
};

}  // namespace resip
