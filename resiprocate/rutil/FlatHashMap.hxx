#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace resip {
namespace flat_hash_map {

// Memory for a map's slots, uninitialised. Arrays of 2 MB or more are
// aligned to huge pages and asked to be backed by them: growing a map of
// hundreds of thousands of entries then faults in a few dozen pages rather
// than tens of thousands, and look-ups spread over the array miss the TLB
// less. Throws std::bad_alloc.
void* allocateSlots(size_t bytes);
void freeSlots(void* slots);

}  // namespace flat_hash_map

// A hash map kept in one array of slots, each holding an entry and its
// key's hash. A look-up reads a short run of adjacent slots, where a
// node-based map reads a bucket, a chain of nodes and each node's key:
// with hundreds of thousands of entries each of those reads misses the
// cache.
//
// Open addressing with linear probing; an erase shifts the entries after it
// back into the hole, so no tombstones pile up and a map under constant
// churn stays as fast as a fresh one. The capacity is a power of two and
// doubles once the map would be more than 5/8 full; the doubling moves
// every entry at once.
//
// Unlike std::unordered_map, entries move: an insert may invalidate every
// iterator and reference into the map, an erase those into the run of
// slots the erased entry was in. Hold what an entry's value points to (a
// unique_ptr's target), not the entry, across either. Erasing while
// iterating is not supported.
// Not thread-safe.
template <class Key, class Value, class Hash = std::hash<Key>, class Eq = std::equal_to<Key>>
class FlatHashMap {
 public:
  // The key must not be changed through an iterator: it is mutable only so
  // that entries can move.
  using value_type = std::pair<Key, Value>;

 private:
  // Slots need no destruction: the map destroys the entries.
  struct SlotsDeleter {
    void operator()(void* slots) const { flat_hash_map::freeSlots(slots); }
  };
  struct Slot {
    Slot() {}   // the entry is constructed only when the slot is taken
    ~Slot() {}  // the map destroys the entries of taken slots
    bool taken() const { return hash != 0; }
    // The slots of a new array, all free.
    static std::unique_ptr<Slot[], SlotsDeleter> makeArray(size_t count) {
      std::unique_ptr<Slot[], SlotsDeleter> slots(
          static_cast<Slot*>(flat_hash_map::allocateSlots(count * sizeof(Slot))));
      for (size_t index = 0; index < count; ++index) {
        new (&slots[index]) Slot();
      }
      return slots;
    }

    uint64_t hash = 0;  // 0: free; else the key's hash with kTakenBit set
    union {
      value_type entry;
    };
  };

  template <bool Const>
  class Iterator {
    using SlotPtr = std::conditional_t<Const, const Slot*, Slot*>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FlatHashMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;

    Iterator() = default;
    // An iterator converts to a const_iterator.
    template <bool C = Const, class = std::enable_if_t<C>>
    Iterator(const Iterator<false>& other)  // NOLINT(google-explicit-constructor)
        : mSlot(other.mSlot), mEnd(other.mEnd) {}

    reference operator*() const { return mSlot->entry; }
    pointer operator->() const { return &mSlot->entry; }
    Iterator& operator++() {
      mSlot = firstTaken(mSlot + 1, mEnd);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return mSlot == other.mSlot; }
    bool operator!=(const Iterator& other) const { return mSlot != other.mSlot; }

   private:
    friend class FlatHashMap;
    friend class Iterator<!Const>;
    Iterator(SlotPtr slot, SlotPtr end) : mSlot(slot), mEnd(end) {}

    SlotPtr mSlot = nullptr;
    SlotPtr mEnd = nullptr;
  };

 public:
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  FlatHashMap() = default;
  ~FlatHashMap() { destroyEntries(); }
  FlatHashMap(const FlatHashMap&) = delete;
  FlatHashMap& operator=(const FlatHashMap&) = delete;

  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  // Slots, taken or free.
  size_t capacity() const { return mCapacity; }

  iterator begin() { return iterator(firstTaken(mSlots.get(), slotsEnd()), slotsEnd()); }
  iterator end() { return iterator(slotsEnd(), slotsEnd()); }
  const_iterator begin() const {
    return const_iterator(firstTaken(mSlots.get(), slotsEnd()), slotsEnd());
  }
  const_iterator end() const { return const_iterator(slotsEnd(), slotsEnd()); }

  iterator find(const Key& key) { return at(indexOf(key)); }
  const_iterator find(const Key& key) const {
    const size_t index = indexOf(key);
    return index == kNone ? end() : const_iterator(&mSlots[index], slotsEnd());
  }
  size_t count(const Key& key) const { return indexOf(key) == kNone ? 0 : 1; }

  // Inserts key with a value made of args unless key is present; args are
  // then left untouched. The iterator is to key's entry, the flag whether
  // it was inserted.
  template <class... Args>
  std::pair<iterator, bool> emplace(const Key& key, Args&&... args) {
    const uint64_t hash = hashOf(key);
    if (mSize != 0) {
      if (const size_t index = indexOf(key, hash); index != kNone) {
        return {at(index), false};
      }
    }
    if ((mSize + 1) * kMaxLoadDenominator > mCapacity * kMaxLoadNumerator) {
      grow();
    }
    const size_t index = freeIndexFor(hash);
    Slot& slot = mSlots[index];
    new (&slot.entry) value_type(std::piecewise_construct, std::forward_as_tuple(key),
                                 std::forward_as_tuple(std::forward<Args>(args)...));
    slot.hash = hash;
    ++mSize;
    return {at(index), true};
  }
  // The value of key, inserted value-initialised when key is absent.
  Value& operator[](const Key& key) { return emplace(key).first->second; }

  void erase(const_iterator entry) { eraseAt(static_cast<size_t>(entry.mSlot - mSlots.get())); }
  size_t erase(const Key& key) {
    const size_t index = indexOf(key);
    if (index == kNone) {
      return 0;
    }
    eraseAt(index);
    return 1;
  }

 private:
  static constexpr size_t kNone = ~size_t(0);
  static constexpr uint64_t kTakenBit = uint64_t(1) << 63;
  static constexpr size_t kMinCapacity = 16;
  static constexpr size_t kMaxLoadNumerator = 5;
  static constexpr size_t kMaxLoadDenominator = 8;

  template <class SlotPtr>
  static SlotPtr firstTaken(SlotPtr slot, SlotPtr end) {
    while (slot != end && !slot->taken()) {
      ++slot;
    }
    return slot;
  }

  uint64_t hashOf(const Key& key) const { return uint64_t(Hash()(key)) | kTakenBit; }
  // Fibonacci hashing: the top bits of the product depend on every bit of
  // the hash, so a hash with weak low bits still spreads over the slots.
  size_t homeOf(uint64_t hash) const {
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> mShift);
  }
  size_t nextIndex(size_t index) const { return (index + 1) & (mCapacity - 1); }
  Slot* slotsEnd() const { return mSlots.get() + mCapacity; }
  iterator at(size_t index) {
    return index == kNone ? end() : iterator(&mSlots[index], slotsEnd());
  }

  size_t indexOf(const Key& key) const { return mSize == 0 ? kNone : indexOf(key, hashOf(key)); }
  size_t indexOf(const Key& key, uint64_t hash) const {
    // Probing stops at a free slot: the map is never full.
    for (size_t index = homeOf(hash); mSlots[index].taken(); index = nextIndex(index)) {
      const Slot& slot = mSlots[index];
      if (slot.hash == hash && Eq()(slot.entry.first, key)) {
        return index;
      }
    }
    return kNone;
  }
  size_t freeIndexFor(uint64_t hash) const {
    size_t index = homeOf(hash);
    while (mSlots[index].taken()) {
      index = nextIndex(index);
    }
    return index;
  }

  // Backward-shift deletion: each later entry of the run moves into the
  // hole unless that would put it before its home slot, where a look-up
  // would not find it. The run then holds no hole a probe could stop at.
  void eraseAt(size_t hole) {
    mSlots[hole].entry.~value_type();
    for (size_t index = nextIndex(hole); mSlots[index].taken(); index = nextIndex(index)) {
      Slot& slot = mSlots[index];
      const size_t mask = mCapacity - 1;
      const size_t fromHome = (index - homeOf(slot.hash)) & mask;
      if (fromHome >= ((index - hole) & mask)) {
        moveEntry(slot, mSlots[hole]);
        hole = index;
      }
    }
    mSlots[hole].hash = 0;
    --mSize;
  }

  static void moveEntry(Slot& from, Slot& to) {
    new (&to.entry) value_type(std::move(from.entry));
    to.hash = from.hash;
    from.entry.~value_type();
  }

  void grow() {
    static_assert(std::is_nothrow_move_constructible<value_type>::value,
                  "entries move when the map grows or erases");
    const size_t capacity = mCapacity == 0 ? kMinCapacity : 2 * mCapacity;
    std::unique_ptr<Slot[], SlotsDeleter> old = std::exchange(mSlots, Slot::makeArray(capacity));
    const size_t oldCapacity = std::exchange(mCapacity, capacity);
    mShift = 64 - log2(capacity);
    for (size_t index = 0; index < oldCapacity; ++index) {
      if (old[index].taken()) {
        moveEntry(old[index], mSlots[freeIndexFor(old[index].hash)]);
      }
    }
  }

  static unsigned log2(size_t powerOfTwo) {
    unsigned bits = 0;
    while (powerOfTwo > 1) {
      powerOfTwo >>= 1;
      ++bits;
    }
    return bits;
  }

  void destroyEntries() {
    for (size_t index = 0; index < mCapacity; ++index) {
      if (mSlots[index].taken()) {
        mSlots[index].entry.~value_type();
      }
    }
  }

  std::unique_ptr<Slot[], SlotsDeleter> mSlots;
  size_t mCapacity = 0;
  unsigned mShift = 64;
  size_t mSize = 0;
};

}  // namespace resip
