#include "stack/ParserContainer.hxx"

#include <cstdint>
#include <cstring>

namespace resip {

namespace {

// Received values may hold line folds (CRLF followed by a blank); any other
// CR, LF or NUL could end the header line.
bool isSafeValue(const char* p, const char* end) {
  // Nearly always there is no CR, LF or NUL at all; memchr says so fastest.
  const auto length = static_cast<size_t>(end - p);
  if (memchr(p, '\r', length) == nullptr && memchr(p, '\n', length) == nullptr &&
      memchr(p, '\0', length) == nullptr) {
    return true;
  }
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

void beginLine(const Data& name, Data& out) {
  out.append(name.data(), name.size());
  out.append(": ", 2);
}

// An unchanged value's text is as received or was checked when set.
void appendRawLine(const Data& name, const HeaderFieldValue& value, Data& out) {
  beginLine(name, out);
  out.append(value.getBuffer(), value.getLength());
  out.append("\r\n", 2);
}

// Ends the line begun at lineStart, or drops it when the changed value
// (from valueStart on) holds a line break. Raw values came off the wire
// line by line or were checked when set.
void endLine(const Data& name, Data& out, Data::size_type lineStart, Data::size_type valueStart) {
  if (!isSafeValue(out.data() + valueStart, out.data() + out.size())) {
    WarningLog(<< "Discarding header '" << name << "' with a line break or NUL in its value");
    out.truncate(lineStart);
    return;
  }
  out.append("\r\n", 2);
}

}  // namespace

HeaderFieldValue ArenaTextCopier::copy(const HeaderFieldValue& text) const {
  if (text.empty()) {
    return text;
  }
  auto* kept = static_cast<char*>(mArena.allocateHere(text.getLength(), 1));
  memcpy(kept, text.getBuffer(), text.getLength());
  return HeaderFieldValue(kept, text.getLength());
}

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
    grow();
  }
  memmove(mKits + index + 1, mKits + index, (mSize - index) * sizeof(Kit));
  mKits[index] = kit;
  ++mSize;
}

void ParserContainerBase::KitList::erase(size_t index) {
  memmove(mKits + index, mKits + index + 1, (mSize - index - 1) * sizeof(Kit));
  --mSize;
}

void ParserContainerBase::clear() {
  destroyValues(0, mKits.size());
  mKits.clear();
}

void ParserContainerBase::appendCopiesOf(const ParserContainerBase& other,
                                         const TextCopier& copier) {
  mKits.reserve(mKits.size() + other.mKits.size());
  // The received line the values at hand came from, and its copy: values
  // inside it are found in the copy rather than copied again.
  HeaderFieldValue line;
  HeaderFieldValue copiedLine;
  for (const Kit& kit : other.mKits) {
    if (kit.lineValues > 0) {
      line = kit.line;
      copiedLine = copier.copy(line);
    }
    if (kit.pc != nullptr && kit.pc->isChanged()) {
      mKits.push_back(Kit{HeaderFieldValue(), HeaderFieldValue(), 0, copyValue(*kit.pc)});
      continue;
    }
    // A value copied by hand from an unchanged one keeps its text itself.
    const HeaderFieldValue& text = kit.pc != nullptr ? kit.pc->getHeaderField() : kit.hfv;
    const auto start = reinterpret_cast<uintptr_t>(text.getBuffer());
    const auto lineStart = reinterpret_cast<uintptr_t>(line.getBuffer());
    const bool inLine = !line.empty() && start >= lineStart &&
                        start + text.getLength() <= lineStart + line.getLength();
    const HeaderFieldValue value =
        inLine ? HeaderFieldValue(copiedLine.getBuffer() + (start - lineStart), text.getLength())
               : copier.copy(text);
    mKits.push_back(
        Kit{value, kit.lineValues > 0 ? copiedLine : HeaderFieldValue(), kit.lineValues, nullptr});
  }
}

void ParserContainerBase::setReceivedLine(size_t first, const HeaderFieldValue& line) {
  if (first < mKits.size()) {
    mKits[first].line = line;
    mKits[first].lineValues = static_cast<uint32_t>(mKits.size() - first);
  }
}

bool ParserContainerBase::encodeValue(size_t index, Data& out) const {
  checkIndex(index);
  const Kit& kit = mKits[index];
  if (kit.pc != nullptr) {
    kit.pc->encode(out);
    return kit.pc->isChanged();
  }
  kit.hfv.encode(out);
  return false;
}

void ParserContainerBase::encodeValues(const Data& name, HeaderLineWriter& out) const {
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

void ParserContainerBase::insertBuilt(size_t index, ParserCategory* value) {
  if (index < mKits.size()) {
    forgetReceivedLines();
  }
  mKits.insert(index, Kit{HeaderFieldValue(), HeaderFieldValue(), 0, value});
}

void ParserContainerBase::eraseAt(size_t index) {
  checkIndex(index);
  forgetReceivedLines();
  destroyValues(index, index + 1);
  mKits.erase(index);
}

void ParserContainerBase::failIndex() {
  throw std::out_of_range("ParserContainer index");
}

bool ParserContainerBase::unchanged(size_t first, size_t count) const {
  for (size_t i = first; i < first + count; ++i) {
    if (mKits[i].pc != nullptr && mKits[i].pc->isChanged()) {
      return false;
    }
  }
  return true;
}

void ParserContainerBase::encodeOnItsOwnLine(const Data& name, const Kit& kit, Data& out) const {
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

void ParserContainerBase::forgetReceivedLines() {
  for (Kit& kit : mKits) {
    kit.line = HeaderFieldValue();
    kit.lineValues = 0;
  }
}

}  // namespace resip
