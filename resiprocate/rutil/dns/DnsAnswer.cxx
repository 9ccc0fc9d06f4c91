/*
 * Turns a raw DNS response into typed records and works out how long a negative answer may be
 * kept. DnsAnswer::parse reads the header, skips the questions and sends the three record sections
 * through readSection, readRecord and readRdata. They share one Reader, whose offset moves through
 * the message and whose failure flag, once set, stays set. Reads after a failure give zeros or
 * empty strings, so callers can read several fields and check once at the end. Records of other
 * types or classes are skipped without failing the message.
 */
#include "rutil/dns/DnsAnswer.hxx"

#include <ares.h>

#include <algorithm>
#include <cstring>

namespace resip {

namespace {

// Six 16-bit fields: id, flags and the four section counts.
constexpr size_t kHeaderLength = 12;
constexpr int kClassIn = 1;

// Reads fields off the message; every read checks the bounds and fails the
// whole parse rather than reading past the end.
class Reader {
 public:
  // The message is not copied and must outlive the reader.
  Reader(const unsigned char* message, size_t length) : mMessage(message), mLength(length) {}

  bool ok() const { return mOk; }
  size_t offset() const { return mOffset; }
  void seek(size_t offset) {
    // An offset equal to the length is allowed: it is where the reader stands after the last
    // record.
    if (offset > mLength) {
      mOk = false;
    } else {
      mOffset = offset;
    }
  }

  uint16_t u16() {
    if (!require(2)) {
      return 0;
    }
    // Network byte order: the bytes 0x01 0x02 give 258.
    const uint16_t value = static_cast<uint16_t>((mMessage[mOffset] << 8) | mMessage[mOffset + 1]);
    mOffset += 2;
    return value;
  }

  uint32_t u32() {
    // Two statements, because the order of two calls within one expression is not fixed.
    const uint32_t high = u16();
    const uint32_t low = u16();
    return (high << 16) | low;
  }

  // A domain name, compressed or not, at the current offset (RFC 1035 4.1.4).
  Data name() {
    if (!mOk || mOffset >= mLength) {
      mOk = false;
      return Data::Empty;
    }
    char* expanded = nullptr;
    long consumed = 0;
    // The whole message is passed as well, since a compressed name points back into it. consumed
    // counts only the bytes at the current offset: a name that is just a pointer takes 2, however
    // long it expands.
    if (ares_expand_name(mMessage + mOffset, mMessage, static_cast<int>(mLength), &expanded,
                         &consumed) != ARES_SUCCESS) {
      mOk = false;
      return Data::Empty;
    }
    Data result(expanded);
    ares_free_string(expanded);
    seek(mOffset + static_cast<size_t>(consumed));
    return result;
  }

  // A <character-string>: one length byte and that many bytes.
  Data characterString() {
    if (!require(1)) {
      return Data::Empty;
    }
    const size_t length = mMessage[mOffset];
    ++mOffset;
    if (!require(length)) {
      return Data::Empty;
    }
    Data result(reinterpret_cast<const char*>(mMessage + mOffset),
                static_cast<Data::size_type>(length));
    mOffset += length;
    return result;
  }

  bool bytes(void* out, size_t length) {
    if (!require(length)) {
      return false;
    }
    std::memcpy(out, mMessage + mOffset, length);
    mOffset += length;
    return true;
  }

 private:
  bool require(size_t length) {
    // mOffset never exceeds mLength, so the subtraction cannot wrap, whereas mOffset + length
    // could overflow.
    if (!mOk || length > mLength - mOffset) {
      mOk = false;
    }
    return mOk;
  }

  const unsigned char* mMessage;
  size_t mLength;
  size_t mOffset = 0;
  bool mOk = true;
};

// Reads the fields of one record's data. Null means a type not read here or an address of the
// wrong length. When a field read fails, a record may still be built from zeros, but the reader's
// failure flag makes readRecord refuse it.
DnsRecordPtr readRdata(Reader& reader, const Data& owner, int type, uint32_t ttl, size_t rdlength) {
  switch (type) {
    case RRType::A: {
      in_addr addr{};
      if (rdlength != sizeof(addr) || !reader.bytes(&addr, sizeof(addr))) {
        return nullptr;
      }
      return std::make_shared<DnsHostRecord>(owner, ttl, addr);
    }
    case RRType::AAAA: {
      in6_addr addr{};
      if (rdlength != sizeof(addr) || !reader.bytes(&addr, sizeof(addr))) {
        return nullptr;
      }
      return std::make_shared<DnsAAAARecord>(owner, ttl, addr);
    }
    case RRType::CNAME:
      return std::make_shared<DnsCnameRecord>(owner, ttl, reader.name());
    case RRType::SOA: {
      const Data mname = reader.name();
      reader.name();  // rname
      for (int field = 0; field < 4; ++field) {
        reader.u32();  // serial, refresh, retry, expire
      }
      const uint32_t minimum = reader.u32();
      return std::make_shared<DnsSoaRecord>(owner, ttl, mname, minimum);
    }
    case RRType::SRV: {
      // Read into locals first, because the order in which function arguments are evaluated is
      // unspecified.
      const int priority = reader.u16();
      const int weight = reader.u16();
      const int port = reader.u16();
      const Data target = reader.name();
      return std::make_shared<DnsSrvRecord>(owner, ttl, priority, weight, port, target);
    }
    case RRType::NAPTR: {
      DnsNaptrRecord::Fields fields;
      fields.order = reader.u16();
      fields.preference = reader.u16();
      fields.flags = reader.characterString();
      fields.service = reader.characterString();
      fields.regexp = reader.characterString();
      fields.replacement = reader.name();
      return std::make_shared<DnsNaptrRecord>(owner, ttl, std::move(fields));
    }
    default:
      return nullptr;
  }
}

// One record; false when the message is malformed. A record of a type or
// class not read here leaves out empty.
bool readRecord(Reader& reader, DnsRecordPtr& out) {
  out.reset();
  const Data owner = reader.name();
  const int type = reader.u16();
  const int klass = reader.u16();
  // RFC 2181 8: a TTL with the top bit set counts as 0.
  uint32_t ttl = reader.u32();
  if (ttl > 0x7fffffffu) {
    ttl = 0;
  }
  const size_t rdlength = reader.u16();
  if (!reader.ok()) {
    return false;
  }
  const size_t rdataStart = reader.offset();
  // May lie past the end of the message; the seek below then fails the parse.
  const size_t rdataEnd = rdataStart + rdlength;
  if (klass == kClassIn) {
    out = readRdata(reader, owner, type, ttl, rdlength);
    // The rdata must hold exactly what its fields took.
    if (out && reader.offset() != rdataEnd) {
      return false;
    }
  }
  // Skips data that was not read, or only in part, so the next record starts at the right place.
  reader.seek(rdataEnd);
  return reader.ok();
}

bool readSection(Reader& reader, unsigned count, DnsRecords* into) {
  // count comes from the message and may be far too high; the loop ends at the first record that
  // runs out of bytes.
  for (unsigned i = 0; i < count; ++i) {
    DnsRecordPtr record;
    if (!readRecord(reader, record)) {
      return false;
    }
    if (record && into != nullptr) {
      into->push_back(std::move(record));
    }
  }
  return true;
}

}  // namespace

// All or nothing: a malformed record in any section discards the records already read and the
// truncation flag. Only the rcode is kept, and a message shorter than the header does not give
// even that.
bool DnsAnswer::parse(const unsigned char* message, size_t length) {
  *this = DnsAnswer();
  if (message == nullptr || length < kHeaderLength) {
    return false;
  }
  Reader reader(message, length);
  reader.u16();  // id
  const uint16_t flags = reader.u16();
  const unsigned questions = reader.u16();
  const unsigned answers = reader.u16();
  const unsigned authorities = reader.u16();
  const unsigned additionals = reader.u16();
  // Flags of 0x8183, for example, give not truncated and rcode 3 (no such name).
  mTruncated = (flags & 0x0200) != 0;
  mRcode = flags & 0x000f;

  for (unsigned i = 0; i < questions && reader.ok(); ++i) {
    reader.name();
    reader.seek(reader.offset() + 4);  // type, class
  }
  const bool ok = reader.ok() && readSection(reader, answers, &mAnswers) &&
                  readSection(reader, authorities, &mAuthorities) &&
                  readSection(reader, additionals, &mAdditionals);
  if (!ok) {
    const int rcode = mRcode;
    *this = DnsAnswer();
    mRcode = rcode;
  }
  return ok;
}

// Uses the first SOA record of the authority section and takes the smaller of its TTL and its
// minimum field: 3600 and 300 give 300. Without an SOA the result is -1, which no 32-bit TTL can
// equal in the wider return type.
int64_t DnsAnswer::negativeTtl() const {
  for (const DnsRecordPtr& record : mAuthorities) {
    if (record->type() == RRType::SOA) {
      return std::min(record->ttl(), static_cast<const DnsSoaRecord&>(*record).minimum());
    }
  }
  return -1;
}

}  // namespace resip
