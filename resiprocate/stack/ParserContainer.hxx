#pragma once

#include <cstddef>
#include <iterator>
#include <memory_resource>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "rutil/ArenaResource.hxx"
#include "rutil/Data.hxx"
#include "rutil/Logger.hxx"
#include "stack/HeaderFieldValue.hxx"
#include "stack/HeaderLineWriter.hxx"
#include "stack/HeaderTypes.hxx"
#include "stack/ParserCategory.hxx"

namespace resip {

// Copies the text of values into memory that lives as long as the message
// that copies them.
class TextCopier {
 public:
  virtual HeaderFieldValue copy(const HeaderFieldValue& text) const = 0;

 protected:
  ~TextCopier() = default;
};

// Copies text into a message's arena.
class ArenaTextCopier final : public TextCopier {
 public:
  explicit ArenaTextCopier(ArenaResource& arena) : mArena(arena) {}
  HeaderFieldValue copy(const HeaderFieldValue& text) const override;

 private:
  ArenaResource& mArena;
};

// The values of one header in a message, in order. Each value stays raw text
// until it is first accessed, when its category object is built (and parsed
// on its own first use).
class ParserContainerBase {
 public:
  using Pool = std::pmr::memory_resource;

  ParserContainerBase(Headers::Type type, Pool* pool) : mType(type), mPool(pool), mKits(pool) {}
  // A message's container: values come from its arena.
  ParserContainerBase(Headers::Type type, ArenaResource* arena)
      : mType(type), mPool(arena), mArena(arena), mKits(arena) {}
  virtual ~ParserContainerBase() = default;
  ParserContainerBase(const ParserContainerBase&) = delete;
  ParserContainerBase& operator=(const ParserContainerBase&) = delete;

  size_t size() const { return mKits.size(); }
  bool empty() const { return mKits.size() == 0; }
  void clear();
  // Room for count values, so that a known list grows at most once.
  void reserve(size_t count) { mKits.reserve(count); }
  // Appends a raw value whose text outlives the container. line, when given,
  // is the whole received header line (name, colon, value, and its CRLF when
  // it ended with one) that held this value alone; an unchanged value encodes
  // as that line.
  void pushBackRaw(const HeaderFieldValue& hfv, const HeaderFieldValue& line = HeaderFieldValue()) {
    mKits.push_back(Kit{hfv, line, line.empty() ? 0u : 1u, nullptr});
  }
  // Records that the values from first to the end came from one received
  // line (a comma-separated list): while none of them changes, they encode
  // as that line, as received.
  void setReceivedLine(size_t first, const HeaderFieldValue& line);
  // The value's text: raw, or encoded from its category object. Returns
  // true when the text was encoded from a changed category object.
  bool encodeValue(size_t index, Data& out) const;
  // Parses every value now; throws ParseException for the first malformed one.
  virtual void parseAll() const = 0;
  // Appends copies of the values of other, a container of the same header:
  // raw and unchanged values as their text (through copier, received lines
  // included), changed values as objects, so that nothing built by hand is
  // parsed again.
  void appendCopiesOf(const ParserContainerBase& other, const TextCopier& copier);
  // For a container whose pool is about to be released as a whole: ends the
  // value objects that hold memory outside the pool and nothing else, so the
  // container must not be used or destroyed afterwards. Usually no value
  // does, and no typed call is needed.
  void abandonToPool() {
    for (const Kit& kit : mKits) {
      if (kit.pc != nullptr && kit.pc->holdsMemoryBeyond(mPool)) {
        destroyValuesHoldingMemory();
        return;
      }
    }
  }
  // Writes the values: unchanged received lines as received, other values as
  // "name: value\r\n" each. A changed value that would break the line (CR,
  // LF, NUL) is logged and left out.
  void encode(const Data& name, HeaderLineWriter& out) const {
    // Inline for the usual header: one received value, unchanged.
    if (mKits.size() == 1 && mKits[0].lineValues == 1 &&
        (mKits[0].pc == nullptr || !mKits[0].pc->isChanged())) {
      out.receivedLine(mKits[0].line);
      return;
    }
    encodeValues(name, out);
  }
  Headers::Type getType() const { return mType; }

 protected:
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
  // headers carry one value; more move to pool memory.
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
    const Kit* begin() const { return mKits; }
    const Kit* end() const { return mKits + mSize; }
    void reserve(size_t count);
    void push_back(const Kit& kit) {
      if (mSize == mCapacity) {
        grow();
      }
      mKits[mSize++] = kit;
    }
    void insert(size_t index, const Kit& kit);
    // A list that outgrows its inline kit usually holds a few values (Via,
    // Record-Route, Allow): start at eight, then double.
    void grow() { reserve(mCapacity < 8 ? 8 : mCapacity * 2); }
    void erase(size_t index);
    void clear() { mSize = 0; }

   private:
    Pool* mPool;
    Kit mFirst{};
    Kit* mKits = &mFirst;
    size_t mSize = 0;
    size_t mCapacity = 1;
  };

  // Inserts a value built by hand at index.
  void insertBuilt(size_t index, ParserCategory* value);
  // Destroys the value at index and closes the gap.
  void eraseAt(size_t index);
  void checkIndex(size_t index) const {
    if (index >= mKits.size()) {
      failIndex();
    }
  }
  [[noreturn]] static void failIndex();

  // Memory for a value object.
  void* allocateValue(size_t bytes, size_t alignment) const {
    return mArena != nullptr ? mArena->allocateHere(bytes, alignment)
                             : mPool->allocate(bytes, alignment);
  }

  Headers::Type mType;
  Pool* mPool;
  ArenaResource* mArena = nullptr;  // mPool when that is a message's arena
  KitList mKits;

 private:
  void encodeValues(const Data& name, HeaderLineWriter& out) const;
  bool unchanged(size_t first, size_t count) const;
  void encodeOnItsOwnLine(const Data& name, const Kit& kit, Data& out) const;
  // Once values are removed or put before others, a received line no
  // longer matches the values it held.
  void forgetReceivedLines();
  // Destroys the value objects of the kits from first up to last.
  virtual void destroyValues(size_t first, size_t last) = 0;
  // Destroys the value objects that hold memory outside the pool.
  virtual void destroyValuesHoldingMemory() = 0;
  // A copy of a value of this container's category, in this container.
  virtual ParserCategory* copyValue(const ParserCategory& value) = 0;
};

// The values of one header typed as their category. The value objects live in
// the container's pool and are built from their raw text on first access.
template <class T>
class ParserContainer : public ParserContainerBase {
 public:
  using value_type = T;

  ParserContainer(Headers::Type type, Pool* pool)
      : ParserContainerBase(type, pool ? pool : HeapResource::get()) {}
  ParserContainer(Headers::Type type, ArenaResource* arena) : ParserContainerBase(type, arena) {}
  ParserContainer() : ParserContainer(Headers::UNKNOWN, static_cast<Pool*>(nullptr)) {}
  ParserContainer(const ParserContainer& other)
      : ParserContainer(other.mType, HeapResource::get()) {
    copyValuesFrom(other);
  }
  // Inside a message, unchanged values are copied as their text.
  ParserContainer& operator=(const ParserContainer& other) {
    if (this != &other) {
      clear();
      if (mArena != nullptr) {
        appendCopiesOf(other, ArenaTextCopier(*mArena));
      } else {
        copyValuesFrom(other);
      }
    }
    return *this;
  }
  ~ParserContainer() override { clear(); }

  void parseAll() const override {
    for (Kit& kit : const_cast<KitList&>(mKits)) {
      valueOf(kit)->checkParsed();
    }
  }

  T& operator[](size_t index) { return *materialize(index); }
  const T& operator[](size_t index) const { return *materialize(index); }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() { return (*this)[mKits.size() - 1]; }
  const T& back() const { return (*this)[mKits.size() - 1]; }

  void push_back(const T& value) { insertBuilt(mKits.size(), make(value)); }
  void push_front(const T& value) { insertBuilt(0, make(value)); }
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
  T* materialize(size_t index) const {
    checkIndex(index);
    return valueOf(const_cast<Kit&>(mKits[index]));
  }
  // The kit's value object, built from its raw text on first use.
  T* valueOf(Kit& kit) const {
    if (kit.pc == nullptr) {
      void* memory = allocateValue(sizeof(T), alignof(T));
      kit.pc = new (memory) T(kit.hfv, mType, mPool);
    }
    return static_cast<T*>(kit.pc);
  }
  T* make(const T& value) {
    void* memory = allocateValue(sizeof(T), alignof(T));
    return new (memory) T(value);
  }
  ParserCategory* copyValue(const ParserCategory& value) override {
    return make(static_cast<const T&>(value));
  }
  void destroyValuesHoldingMemory() override {
    for (const Kit& kit : mKits) {
      if (kit.pc != nullptr && kit.pc->holdsMemoryBeyond(mPool)) {
        static_cast<T*>(kit.pc)->T::~T();
      }
    }
  }
  void destroyValues(size_t first, size_t last) override {
    for (size_t i = first; i < last; ++i) {
      if (auto* value = static_cast<T*>(mKits[i].pc)) {
        value->T::~T();  // exactly a T: no virtual call needed
        mPool->deallocate(value, sizeof(T), alignof(T));
        mKits[i].pc = nullptr;
      }
    }
  }
  void copyValuesFrom(const ParserContainer& other) {
    for (size_t i = 0; i < other.size(); ++i) {
      push_back(other[i]);
    }
  }
};

}  // namespace resip
