/*
 * Prints parameters and manages the storage behind a value's parameter list. Printing picks its
 * form from the kind of the parameter's type and reads either the text value or the number, so
 * callers screen a parameter with isEncodable before encode. The list holds raw pool memory in
 * which only the first mSize slots are constructed objects. Growth goes through relocate, and each
 * block returns to its own pool with the capacity it was allocated with.
 */
#include "stack/Parameter.hxx"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "rutil/ParseBuffer.hxx"
#include "stack/HeaderTypes.hxx"

namespace resip {

const char* const Parameter::MagicCookie = "z9hG4bK";

namespace {

const Data& magicCookie() {
  static const Data cookie(Parameter::MagicCookie);
  return cookie;
}

// q-values print with up to three decimals, without trailing zeros.
void encodeQValue(Data& out, uint32_t thousandths) {
  // Anything from 1000 up prints as 1. Below that, 500 becomes "0.500" and is trimmed to "0.5",
  // while 0 trims down to "0." and prints as "0".
  if (thousandths >= 1000) {
    out += '1';
    return;
  }
  char text[6] = {'0',
                  '.',
                  static_cast<char>('0' + thousandths / 100),
                  static_cast<char>('0' + thousandths / 10 % 10),
                  static_cast<char>('0' + thousandths % 10),
                  0};
  int length = 5;
  while (length > 2 && text[length - 1] == '0') {
    --length;
  }
  out.append(text, static_cast<Data::size_type>(length == 2 ? 1 : length));
}

// A quoted value is kept as it came, escapes included.
void encodeKeptQuoted(Data& out, const Data& value) {
  out += '"';
  out += value;
  out += '"';
}

}  // namespace

Parameter::Parameter(ParameterTypes::Type type, const Data& name) : mType(type) {
  if (type == ParameterTypes::UNKNOWN) {
    mName = name;  // the caller's text may go away
  }
}

bool Parameter::hasMagicCookie() const {
  // The size test must come first, because the shared view reads seven bytes without copying them.
  return mValue.size() >= 7 && isEqualNoCase(Data(Data::Share, mValue.data(), 7), magicCookie());
}

Data Parameter::getTransactionId() const {
  return hasMagicCookie() ? mValue.substr(7) : mValue;
}

void Parameter::reset(const Data& id) {
  // The joined text is complete before it is assigned, so id may refer to this parameter's own
  // value.
  mValue = magicCookie() + id;
  mHasValue = true;
}

bool Parameter::isEncodable() const {
  // Names may hold URI parameter characters ('[', ':', '&', ...) but nothing
  // that ends the name, the parameter or the line.
  static constexpr auto kNameBreakers = kBlankChars.with("=;,?<>\"");
  if (!isSafeHeaderText(mValue)) {
    return false;
  }
  if (mType != ParameterTypes::UNKNOWN) {
    return true;  // a known name is one of ours
  }
  if (mName.empty() || !isSafeHeaderText(mName)) {
    return false;
  }
  for (char c : mName) {
    if (kNameBreakers.contains(c)) {
      return false;
    }
  }
  return true;
}

void Parameter::encode(Data& out) const {
  ParameterTypes::Kind kind = getKind();
  out += getName();
  switch (kind) {
    case ParameterTypes::UInt32Kind:
      if (mHasValue) {
        out += '=';
        out.appendDecimal(mNumber);
      }
      return;
    case ParameterTypes::QValueKind:
      out += '=';
      encodeQValue(out, mNumber);
      return;
    case ParameterTypes::RportKind:
      // The non-const port() sets mHasValue even when no port is stored, so the zero test keeps a
      // bare rport from printing as "rport=0".
      if (mHasValue && mNumber != 0) {
        out += '=';
        out.appendDecimal(mNumber);
      }
      return;
    // Text kinds land here too. Quotes follow mQuoted, not the kind, and a flag read with a value,
    // such as lr=on, keeps it.
    case ParameterTypes::ExistsKind:
    default:
      if (mHasValue) {
        out += '=';
        if (mQuoted) {
          encodeKeptQuoted(out, mValue);
        } else {
          out += mValue;
        }
      }
      return;
  }
}

ParameterList::ParameterList(const ParameterList& other, Pool* pool) : mPool(pool) {
  if (other.mSize == 0) {
    return;
  }
  Parameter* items = allocate(other.mSize);
  try {
    std::uninitialized_copy(other.begin(), other.end(), items);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the block is returned here;
    // uninitialized_copy has already destroyed the copies it made.
    deallocate(items, other.mSize);
    throw;
  }
  mItems = items;
  mSize = other.mSize;
  mCapacity = other.mSize;
}

ParameterList& ParameterList::operator=(const ParameterList& other) {
  if (this != &other) {
    // Copying first leaves this list intact if it throws. After the swap, the temporary frees the
    // old parameters and storage.
    ParameterList copy(other, mPool);
    swap(copy);
  }
  return *this;
}

ParameterList::~ParameterList() {
  clear();
  deallocate(mItems, mCapacity);
}

void ParameterList::reserve(size_t capacity) {
  if (capacity <= mCapacity) {
    return;
  }
  if (mSize != 0) {
    relocate(capacity);
    return;
  }
  // The first reserve of nearly every list: nothing to move.
  Parameter* items = allocate(capacity);
  // An emptied list still owns its block, since clear keeps the storage.
  deallocate(mItems, mCapacity);
  mItems = items;
  mCapacity = capacity;
}

ParameterList::iterator ParameterList::erase(iterator position) {
  // Later parameters shift down one place, keeping their order, and the moved-from last slot is
  // destroyed. Erasing b from a, b, c returns the position now holding c. The position must not be
  // end().
  std::move(position + 1, end(), position);
  --mSize;
  std::destroy_at(mItems + mSize);
  return position;
}

void ParameterList::grow() {
  relocate(mCapacity == 0 ? 2 : 2 * mCapacity);
}

static_assert(std::is_nothrow_move_constructible_v<Parameter>,
              "relocate moves parameters and must not fail halfway");

void ParameterList::relocate(size_t capacity) {
  // Moving a Parameter cannot throw: only the allocation can fail, and then
  // the list is as it was.
  Parameter* items = allocate(capacity);
  std::uninitialized_move(begin(), end(), items);
  // Moved-from parameters are still objects and need destroying before their memory goes back.
  std::destroy(begin(), end());
  deallocate(mItems, mCapacity);
  mItems = items;
  mCapacity = capacity;
}

Parameter* ParameterList::allocate(size_t capacity) {
  return static_cast<Parameter*>(mPool->allocate(capacity * sizeof(Parameter), alignof(Parameter)));
}

void ParameterList::deallocate(Parameter* items, size_t capacity) {
  if (items != nullptr) {
    mPool->deallocate(items, capacity * sizeof(Parameter), alignof(Parameter));
  }
}

void ParameterList::swap(ParameterList& other) {
  // The pool travels with its block, as memory must return to the resource that supplied it.
  std::swap(mPool, other.mPool);
  std::swap(mItems, other.mItems);
  std::swap(mSize, other.mSize);
  std::swap(mCapacity, other.mCapacity);
}

}  // namespace resip
