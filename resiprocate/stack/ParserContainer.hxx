#pragma once

#include <cstddef>
#include <iterator>
#include <memory_resource>
#include <new>
#include <vector>

#include "rutil/Data.hxx"
#include "rutil/Logger.hxx"
#include "stack/HeaderFieldValue.hxx"
#include "stack/HeaderTypes.hxx"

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
  // is the whole received header line (name, colon, value, no line end) that
  // held this value alone; an unchanged value encodes as that line.
  virtual void pushBackRaw(const HeaderFieldValue& hfv,
                           const HeaderFieldValue& line = HeaderFieldValue()) = 0;
  // The received line of an unchanged value, when there is one.
  virtual bool receivedLine(size_t index, HeaderFieldValue& line) const = 0;
  // The value's text: raw, or encoded from its category object. Returns
  // true when the text was encoded from a changed category object.
  virtual bool encodeValue(size_t index, Data& out) const = 0;
  // Parses every value now; throws ParseException for the first malformed one.
  virtual void parseAll() const = 0;
  // Writes "name: value\r\n" per value. A changed value that would break the
  // line (CR, LF, NUL) is logged and left out.
  virtual void encode(const Data& name, Data& out) const = 0;
  Headers::Type getType() const { return mType; }

 protected:
  // The pieces of encode that do not depend on the value type, so that the
  // per-value loop runs without virtual calls.
  static void appendReceivedLine(const HeaderFieldValue& line, Data& out) {
    out.append(line.getBuffer(), line.getLength());
    out.append("\r\n", 2);
  }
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
  // Ends the line begun at lineStart, or drops it when a changed value
  // (from valueStart on) holds a line break. Raw values came off the wire
  // line by line or were checked when set.
  static void endLine(const Data& name, Data& out, Data::size_type lineStart,
                      Data::size_type valueStart, bool changed);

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
      destroy(kit.pc);
    }
    mKits.clear();
  }
  void reserve(size_t count) override { mKits.reserve(count); }
  void pushBackRaw(const HeaderFieldValue& hfv,
                   const HeaderFieldValue& line = HeaderFieldValue()) override {
    mKits.push_back(Kit{hfv, line, nullptr});
  }
  bool receivedLine(size_t index, HeaderFieldValue& line) const override {
    const Kit& kit = mKits[index];
    if (kit.line.empty() || (kit.pc != nullptr && kit.pc->isChanged())) {
      return false;
    }
    line = kit.line;
    return true;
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

  void encode(const Data& name, Data& out) const override {
    for (const Kit& kit : mKits) {
      bool changed = kit.pc != nullptr && kit.pc->isChanged();
      if (!changed) {
        if (!kit.line.empty()) {
          appendReceivedLine(kit.line, out);
        } else {
          appendRawLine(name, kit.pc != nullptr ? kit.pc->getHeaderField() : kit.hfv, out);
        }
        continue;
      }
      Data::size_type lineStart = out.size();
      beginLine(name, out);
      Data::size_type valueStart = out.size();
      kit.pc->encode(out);
      endLine(name, out, lineStart, valueStart, changed);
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
    mKits.push_back(Kit{HeaderFieldValue(), HeaderFieldValue(), make(value)});
  }
  void push_front(const T& value) {
    mKits.insert(mKits.begin(), Kit{HeaderFieldValue(), HeaderFieldValue(), make(value)});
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
  struct Kit {
    HeaderFieldValue hfv;
    HeaderFieldValue line;
    T* pc;
  };

  T* materialize(size_t index) const {
    Kit& kit = const_cast<Kit&>(mKits.at(index));
    if (kit.pc == nullptr) {
      void* memory = mPool->allocate(sizeof(T), alignof(T));
      kit.pc = new (memory) T(kit.hfv, mType, mPool);
    }
    return kit.pc;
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
    destroy(mKits.at(index).pc);
    mKits.erase(mKits.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void copyValuesFrom(const ParserContainer& other) {
    for (size_t i = 0; i < other.size(); ++i) {
      push_back(other[i]);
    }
  }

  std::pmr::vector<Kit> mKits;
};

}  // namespace resip
