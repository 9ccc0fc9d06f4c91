/*
 * Builds a zip archive of one stored file in memory and then writes it out in one go. readEntry
 * loads the source with its checksum and time, and archiveOf lays out the local header, the
 * content, the central directory and the end record. The destination is opened only after that, so
 * a source that cannot be read leaves an existing destination untouched. Content and archive are
 * held together, which takes about twice the file's size in memory.
 */
#include "zip_writer.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace libwebrtc {

namespace {

// Record signatures and values of the zip format (PKWARE APPNOTE 4.3).
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndOfCentralDirectorySignature = 0x06054b50;
constexpr uint16_t kVersionNeeded = 20;
// The high byte 3 stands for Unix and tells readers to look for a Unix mode in the external
// attributes.
constexpr uint16_t kVersionMadeByUnix = (3 << 8) | 20;
// Declares the name to be UTF-8; its bytes are written as given, without conversion.
constexpr uint16_t kFlagUtf8Name = 0x0800;
constexpr uint16_t kMethodStored = 0;
// Octal: a regular file with rw-r--r--. The source's own permissions are not carried over.
constexpr uint32_t kRegularFileMode = 0100644;

// crc32_z takes a size_t length, unlike crc32 with its narrower uInt. The inner call with Z_NULL
// yields the starting value.
uint32_t crc32Of(const std::vector<char>& data) {
  // The zip format's CRC-32 is zlib's (PKWARE APPNOTE 4.4.7).
  return static_cast<uint32_t>(
      crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

struct DosTime {
  uint16_t time = 0;
  uint16_t date = (1 << 5) | 1;  // 1980-01-01, the earliest date zip can hold
};

// Uses local time, as zip times carry no zone. A file that cannot be examined, or one older than
// zip dates allow, gets the default instead of an error.
DosTime dosTimeOf(const std::string& path) {
  DosTime result;
  struct stat info {};
  struct tm local {};
  if (stat(path.c_str(), &info) != 0 || localtime_r(&info.st_mtime, &local) == nullptr ||
      local.tm_year < 80) {
    return result;
  }
  // Hours, minutes and seconds take 5, 6 and 5 bits, so seconds are halved: 14:30:21 becomes 28672
  // + 960 + 10 = 29642 and reads back as 14:30:20.
  result.time =
      static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  // tm_year counts from 1900 but zip from 1980, and tm_mon starts at 0 but zip months at 1.
  result.date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                      local.tm_mday);
  return result;
}

// Splits values by shifting, so the output does not depend on the host's byte order: 0x04034b50
// becomes 50 4B 03 04.
class LittleEndianWriter {
 public:
  void u16(uint16_t value) {
    bytes_.push_back(static_cast<char>(value & 0xFF));
    bytes_.push_back(static_cast<char>(value >> 8));
  }
  void u32(uint32_t value) {
    u16(static_cast<uint16_t>(value & 0xFFFF));
    u16(static_cast<uint16_t>(value >> 16));
  }
  void text(const std::string& value) { bytes_.insert(bytes_.end(), value.begin(), value.end()); }
  void data(const std::vector<char>& value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
  }
  size_t size() const { return bytes_.size(); }
  const std::vector<char>& bytes() const { return bytes_; }

 private:
  std::vector<char> bytes_;
};

struct Entry {
  std::string name;
  std::vector<char> content;
  uint32_t crc = 0;
  DosTime modified;
};

// The fields that the local and the central header share, in their order.
void writeCommonFields(LittleEndianWriter& out, const Entry& entry) {
  // These fields take 26 bytes. Both headers must agree on them, so a change here reaches both.
  out.u16(kVersionNeeded);
  out.u16(kFlagUtf8Name);
  out.u16(kMethodStored);
  out.u16(entry.modified.time);
  out.u16(entry.modified.date);
  out.u32(entry.crc);
  out.u32(static_cast<uint32_t>(entry.content.size()));  // compressed size
  out.u32(static_cast<uint32_t>(entry.content.size()));  // uncompressed size
  out.u16(static_cast<uint16_t>(entry.name.size()));
  out.u16(0);  // extra field length
}

// For a 5-byte name and 100 bytes of content, the local part takes 30 + 5 + 100 = 135 bytes, the
// central directory 46 + 5 = 51 and the end record 22, 208 in all.
std::vector<char> archiveOf(const Entry& entry) {
  LittleEndianWriter out;
  out.u32(kLocalHeaderSignature);
  writeCommonFields(out, entry);
  out.text(entry.name);
  out.data(entry.content);

  const size_t central_offset = out.size();
  out.u32(kCentralHeaderSignature);
  out.u16(kVersionMadeByUnix);
  writeCommonFields(out, entry);
  out.u16(0);  // comment length
  out.u16(0);  // disk number
  out.u16(0);  // internal attributes
  // The Unix mode belongs in the upper 16 bits of the external attributes.
  out.u32(kRegularFileMode << 16);
  out.u32(0);  // offset of the local header
  out.text(entry.name);
  // Measured before the end record is appended, which is not part of the directory.
  const size_t central_size = out.size() - central_offset;

  out.u32(kEndOfCentralDirectorySignature);
  out.u16(0);  // this disk
  out.u16(0);  // disk of the central directory
  out.u16(1);  // entries on this disk
  out.u16(1);  // entries in total
  out.u32(static_cast<uint32_t>(central_size));
  out.u32(static_cast<uint32_t>(central_offset));
  out.u16(0);  // comment length
  return out.bytes();
}

// "logs/a.txt" gives "a.txt"; a path ending in a slash gives an empty name, which readEntry
// refuses.
std::string fileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool readEntry(const std::string& source, const std::string& entry_name, Entry& entry,
               std::string& error) {
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    error = "cannot open " + source;
    return false;
  }
  entry.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read " + source;
    return false;
  }
  // Without the zip64 extension sizes and offsets must fit 32 bits.
  entry.name = entry_name.empty() ? fileNameOf(source) : entry_name;
  // The name length has a 16-bit field. Capping the content at half the 32-bit range leaves ample
  // room for headers and names, so the directory offset fits too.
  if (entry.name.empty() || entry.name.size() > std::numeric_limits<uint16_t>::max() ||
      entry.content.size() > std::numeric_limits<uint32_t>::max() / 2) {
    error = "entry name or size out of range for " + source;
    return false;
  }
  entry.crc = crc32Of(entry.content);
  entry.modified = dosTimeOf(source);
  return true;
}

}  // namespace

bool writeZipWithOneFile(const std::string& source, const std::string& destination,
                         const std::string& entry_name, std::string& error) {
  if (source.empty() || destination.empty()) {
    error = "empty source or destination path";
    return false;
  }
  Entry entry;
  if (!readEntry(source, entry_name, entry, error)) {
    return false;
  }
  const std::vector<char> archive = archiveOf(entry);
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (out) {
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    // Closing flushes the buffer and records a failure in the stream, so the check below also
    // catches errors such as a full disk.
    out.close();
  }
  if (!out) {
    std::remove(destination.c_str());
    error = "cannot write " + destination;
    return false;
  }
  return true;
}

}  // namespace libwebrtc
