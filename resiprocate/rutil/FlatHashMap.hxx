#pragma once

#include <algorithm>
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

// Memory for a map's slots, all bytes zero. Arrays of 2 MB or more are
// mapped: their pages come zeroed when first used, so a map growing to
// millions of slots does not stop to clear the new array (clearing 64 MB
// took 60 ms). They are aligned to huge pages and asked to be backed by
// them, so that look-ups spread over the array miss the TLB less. Throws
// std::bad_alloc.
void* allocateSlots(size_t bytes);
// slots and bytes as allocateSlots took and returned them.
void freeSlots(void* slots, size_t bytes);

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
// doubles once the map would be more than 5/8 full. The entries then move
// to the new array a few slots at each later insert or erase: moved all at
// once, a map of 300,000 entries stopped its thread for about 100 ms, long
// enough for the peers of a busy stack to retransmit. Until the last has
// moved a look-up may read both arrays.
//
// Unlike std::unordered_map, entries move: an insert or an erase may
// invalidate every iterator and reference into the map. Hold what an
// entry's value points to (a unique_ptr's target), not the entry, across
// either. Erasing while iterating is not supported.
// Not thread-safe.
template <class Key, class Value, class Hash = std::hash<Key>, class Eq = std::equal_to<Key>>
class FlatHashMap {
 public:
  // The key must not be changed through an iterator: it is mutable only so
  // that entries can move.
  using value_type = std::pair<Key, Value>;

 private:
  static constexpr uint64_t kTakenBit = uint64_t(1) << 63;
  // In the previous array only: an entry was here and moved or was erased.
  // A probe goes on past it, since entries after it may still be there.
  static constexpr uint64_t kVacated = 1;

  // Slots need no construction, as zeroed memory is an array of free
  // ones, and no destruction: the map destroys the entries.
  struct SlotsDeleter {
    void operator()(void* slots) const { flat_hash_map::freeSlots(slots, bytes); }
    size_t bytes = 0;
  };
  struct Slot {
    bool taken() const { return (hash & kTakenBit) != 0; }
    bool free() const { return hash == 0; }
    // Constructed only while the slot is taken.
    value_type& entry() { return *std::launder(reinterpret_cast<value_type*>(&storage)); }
    const value_type& entry() const {
      return *std::launder(reinterpret_cast<const value_type*>(&storage));
    }

    uint64_t hash;  // 0: free; kVacated; else the key's hash with kTakenBit set
    alignas(value_type) unsigned char storage[sizeof(value_type)];
  };

  // An array of slots and where a hash belongs in it.
  class Table {
   public:
    Table() = default;
    explicit Table(size_t capacity) : mSlots(allocate(capacity)), mCapacity(capacity) {
      while (size_t(1) << (64 - mShift) < capacity) {
        --mShift;
      }
    }
    // A table moved from is empty.
    Table(Table&& other) noexcept
        : mSlots(std::move(other.mSlots)),
          mCapacity(std::exchange(other.mCapacity, 0)),
          mShift(std::exchange(other.mShift, 64)) {}
    Table& operator=(Table&& other) noexcept {
      mSlots = std::move(other.mSlots);
      mCapacity = std::exchange(other.mCapacity, 0);
      mShift = std::exchange(other.mShift, 64);
      return *this;
    }

    size_t capacity() const { return mCapacity; }
    Slot& operator[](size_t index) const { return mSlots[index]; }
    Slot* begin() const { return mSlots.get(); }
    Slot* end() const { return mSlots.get() + mCapacity; }
    bool holds(const Slot* slot) const { return slot >= begin() && slot < end(); }
    // Fibonacci hashing: the top bits of the product depend on every bit
    // of the hash, so a hash with weak low bits still spreads over the
    // slots.
    size_t homeOf(uint64_t hash) const {
      return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> mShift);
    }
    size_t next(size_t index) const { return (index + 1) & (mCapacity - 1); }
    // The slot of key, or null. Probing stops at a free slot: a table is
    // never full.
    Slot* find(const Key& key, uint64_t hash) const {
      for (size_t index = homeOf(hash); !mSlots[index].free(); index = next(index)) {
        Slot& slot = mSlots[index];
        if (slot.hash == hash && Eq()(slot.entry().first, key)) {
          return &slot;
        }
      }
      return nullptr;
    }
    size_t freeIndexFor(uint64_t hash) const {
      size_t index = homeOf(hash);
      while (!mSlots[index].free()) {
        index = next(index);
      }
      return index;
    }

   private:
    static std::unique_ptr<Slot[], SlotsDeleter> allocate(size_t count) {
      const size_t bytes = count * sizeof(Slot);
      return std::unique_ptr<Slot[], SlotsDeleter>(
          static_cast<Slot*>(flat_hash_map::allocateSlots(bytes)), SlotsDeleter{bytes});
    }

    std::unique_ptr<Slot[], SlotsDeleter> mSlots;
    size_t mCapacity = 0;
    unsigned mShift = 64;
  };

  // Walks the taken slots of the current array, then of the previous one.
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
        : mSlot(other.mSlot), mEnd(other.mEnd), mThen(other.mThen), mThenEnd(other.mThenEnd) {}

    reference operator*() const { return mSlot->entry(); }
    pointer operator->() const { return &mSlot->entry(); }
    Iterator& operator++() {
      ++mSlot;
      settle();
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
    // At slot or the first taken slot after it in [slot, end), then in
    // [then, thenEnd).
    Iterator(SlotPtr slot, SlotPtr end, SlotPtr then = nullptr, SlotPtr thenEnd = nullptr)
        : mSlot(slot), mEnd(end), mThen(then), mThenEnd(thenEnd) {
      settle();
    }

    void settle() {
      while (mSlot != mEnd && !mSlot->taken()) {
        ++mSlot;
      }
      if (mSlot == mEnd && mThen != nullptr) {
        mSlot = mThen;
        mEnd = mThenEnd;
        mThen = nullptr;
        settle();
      }
    }

    SlotPtr mSlot = nullptr;
    SlotPtr mEnd = nullptr;
    SlotPtr mThen = nullptr;
    SlotPtr mThenEnd = nullptr;
  };

 public:
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  FlatHashMap() = default;
  ~FlatHashMap() {
    destroyEntries(mTable);
    destroyEntries(mPrevious);
  }
  FlatHashMap(const FlatHashMap&) = delete;
  FlatHashMap& operator=(const FlatHashMap&) = delete;

  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  // Slots of the current array, taken or free.
  size_t capacity() const { return mTable.capacity(); }

  iterator begin() { return iteratorFrom<false>(mTable.begin()); }
  iterator end() { return iterator(lastEnd(), lastEnd()); }
  const_iterator begin() const { return iteratorFrom<true>(mTable.begin()); }
  const_iterator end() const { return const_iterator(lastEnd(), lastEnd()); }

  iterator find(const Key& key) { return iteratorAt(slotOf(key)); }
  const_iterator find(const Key& key) const { return iteratorAt(slotOf(key)); }
  size_t count(const Key& key) const { return slotOf(key) == nullptr ? 0 : 1; }

  // Inserts key with a value made of args unless key is present; args are
  // then left untouched. The iterator is to key's entry, the flag whether
  // it was inserted.
  template <class... Args>
  std::pair<iterator, bool> emplace(const Key& key, Args&&... args) {
    const uint64_t hash = hashOf(key);
    if (Slot* slot = slotOf(key, hash)) {
      return {iteratorAt(slot), false};
    }
    if ((mSize + 1) * kMaxLoadDenominator > mTable.capacity() * kMaxLoadNumerator) {
      grow();
    } else {
      moveSomeOver();
    }
    Slot& slot = mTable[mTable.freeIndexFor(hash)];
    new (&slot.storage) value_type(std::piecewise_construct, std::forward_as_tuple(key),
                                   std::forward_as_tuple(std::forward<Args>(args)...));
    slot.hash = hash;
    ++mSize;
    return {iteratorAt(&slot), true};
  }
  // The value of key, inserted value-initialised when key is absent.
  Value& operator[](const Key& key) { return emplace(key).first->second; }

  void erase(const_iterator entry) {
    eraseSlot(const_cast<Slot*>(entry.mSlot));
    moveSomeOver();
  }
  size_t erase(const Key& key) {
    Slot* slot = slotOf(key);
    if (slot == nullptr) {
      return 0;
    }
    erase(iteratorAt(slot));
    return 1;
  }

 private:
  static constexpr size_t kMinCapacity = 16;
  static constexpr size_t kMaxLoadNumerator = 5;
  static constexpr size_t kMaxLoadDenominator = 8;
  // Slots of the previous array whose entries move at each insert or erase.
  // The last ones move long before the new array is due to grow: that
  // takes 5/8 of the old capacity in inserts, the moves 1/8.
  static constexpr size_t kSlotsMovedPerChange = 8;

  uint64_t hashOf(const Key& key) const { return uint64_t(Hash()(key)) | kTakenBit; }
  bool moving() const { return mPrevious.capacity() != 0; }
  Slot* lastEnd() const { return moving() ? mPrevious.end() : mTable.end(); }

  // An iterator at slot (of either array) or the first entry after it.
  template <bool Const>
  Iterator<Const> iteratorFrom(Slot* slot) const {
    if (!moving()) {
      return Iterator<Const>(slot, mTable.end());
    }
    return mPrevious.holds(slot)
               ? Iterator<Const>(slot, mPrevious.end())
               : Iterator<Const>(slot, mTable.end(), mPrevious.begin(), mPrevious.end());
  }
  iterator iteratorAt(Slot* slot) { return slot == nullptr ? end() : iteratorFrom<false>(slot); }
  const_iterator iteratorAt(Slot* slot) const {
    return slot == nullptr ? end() : iteratorFrom<true>(slot);
  }

  Slot* slotOf(const Key& key) const { return mSize == 0 ? nullptr : slotOf(key, hashOf(key)); }
  Slot* slotOf(const Key& key, uint64_t hash) const {
    if (mTable.capacity() == 0) {
      return nullptr;
    }
    Slot* slot = mTable.find(key, hash);
    return slot != nullptr || !moving() ? slot : mPrevious.find(key, hash);
  }

  static void moveEntry(Slot& from, Slot& to) {
    new (&to.storage) value_type(std::move(from.entry()));
    to.hash = from.hash;
    from.entry().~value_type();
  }

  void grow() {
    static_assert(std::is_nothrow_move_constructible<value_type>::value,
                  "entries move when the map grows or erases");
    moveSomeOver(mPrevious.capacity());
    Table bigger(mTable.capacity() == 0 ? kMinCapacity : 2 * mTable.capacity());
    mPrevious = std::exchange(mTable, std::move(bigger));
    mPreviousMoved = 0;
    moveSomeOver();
  }

  // Moves the entries of the previous array's next slots over; once the
  // last has moved, the array goes.
  void moveSomeOver(size_t slots = kSlotsMovedPerChange) {
    if (!moving()) {
      return;
    }
    const size_t stop = std::min(mPreviousMoved + slots, mPrevious.capacity());
    for (; mPreviousMoved < stop; ++mPreviousMoved) {
      Slot& slot = mPrevious[mPreviousMoved];
      if (slot.taken()) {
        moveEntry(slot, mTable[mTable.freeIndexFor(slot.hash)]);
        slot.hash = kVacated;
      }
    }
    if (mPreviousMoved == mPrevious.capacity()) {
      mPrevious = Table();
    }
  }

  void eraseSlot(Slot* slot) {
    if (moving() && mPrevious.holds(slot)) {
      slot->entry().~value_type();
      slot->hash = kVacated;
      --mSize;
    } else {
      eraseAt(static_cast<size_t>(slot - mTable.begin()));
    }
  }

  // Backward-shift deletion: each later entry of the run moves into the
  // hole unless that would put it before its home slot, where a look-up
  // would not find it. The run then holds no hole a probe could stop at.
  void eraseAt(size_t hole) {
    mTable[hole].entry().~value_type();
    const size_t mask = mTable.capacity() - 1;
    for (size_t index = mTable.next(hole); mTable[index].taken(); index = mTable.next(index)) {
      Slot& slot = mTable[index];
      const size_t fromHome = (index - mTable.homeOf(slot.hash)) & mask;
      if (fromHome >= ((index - hole) & mask)) {
        moveEntry(slot, mTable[hole]);
        hole = index;
      }
    }
    mTable[hole].hash = 0;
    --mSize;
  }

  static void destroyEntries(const Table& table) {
    for (Slot& slot : table) {
      if (slot.taken()) {
        slot.entry().~value_type();
      }
    }
  }

  Table mTable;
  // While the entries move over after a growth: the array they come from,
  // and how many of its slots are done.
  Table mPrevious;
  size_t mPreviousMoved = 0;
  size_t mSize = 0;
};

}  // namespace resip
