#include "stack/ParserContainer.hxx"

#include <cstring>

namespace resip {

namespace {

// Received values may hold line folds (CRLF followed by a blank); any other
// CR, LF or NUL could end the header line.
bool isSafeValue(const char* p, const char* end) {
  for (; p < end; ++p) {
    char c = *p;
    if (c != '\r' && c != '\n' && c != '\0') {
      continue;
    }
    bool fold = c == '\r' && end - p > 2 && p[1] == '\n' && (p[2] == ' ' || p[2] == '\t');
    if (!fold) {
      return false;
    }
    p += 2;
  }
  return true;
}

}  // namespace

ParserContainerBase::KitList::~KitList() {
  if (mKits != &mFirst) {
    mPool->deallocate(mKits, mCapacity * sizeof(Kit), alignof(Kit));
  }
}

void ParserContainerBase::KitList::reserve(size_t count) {
  if (count <= mCapacity) {
    return;
  }
  auto* kits = static_cast<Kit*>(mPool->allocate(count * sizeof(Kit), alignof(Kit)));
  memcpy(kits, mKits, mSize * sizeof(Kit));
  if (mKits != &mFirst) {
    mPool->deallocate(mKits, mCapacity * sizeof(Kit), alignof(Kit));
  }
  mKits = kits;
  mCapacity = count;
}

void ParserContainerBase::KitList::insert(size_t index, const Kit& kit) {
  if (mSize == mCapacity) {
    reserve(mCapacity * 2);
  }
  memmove(mKits + index + 1, mKits + index, (mSize - index) * sizeof(Kit));
  mKits[index] = kit;
  ++mSize;
}

void ParserContainerBase::KitList::erase(size_t index) {
  memmove(mKits + index, mKits + index + 1, (mSize - index - 1) * sizeof(Kit));
  --mSize;
}

void ParserContainerBase::endLine(const Data& name, Data& out, Data::size_type lineStart,
                                  Data::size_type valueStart) {
  if (!isSafeValue(out.data() + valueStart, out.data() + out.size())) {
    WarningLog(<< "Discarding header '" << name << "' with a line break or NUL in its value");
    out.truncate(lineStart);
    return;
  }
  out.append("\r\n", 2);
}

}  // namespace resip
