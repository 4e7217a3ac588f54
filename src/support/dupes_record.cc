#include "support/dupes_record.h"

#include <algorithm>
#include <cstring>

#include "core/crc32.h"

namespace tovel::support {
namespace {

// The text up to its first NUL: header and MSGID texts are C strings in every base.
std::string_view up_to_nul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// The text field as stored: up to the first NUL, at most 39 bytes, NULs after it.
void normalise_text(std::array<std::uint8_t, 40>& field) {
  auto end = std::find(field.begin(), field.begin() + kDupeMsgidMax, std::uint8_t{0});
  std::fill(end, field.end(), std::uint8_t{0});
}

}  // namespace

DupeRecord DupeRecord::make(std::uint32_t header_crc, std::uint32_t msgid_crc,
                            std::string_view msgid) {
  DupeRecord r;
  r.header_crc = header_crc;
  r.msgid_crc = msgid_crc;
  std::string_view text = up_to_nul(msgid).substr(0, kDupeMsgidMax);
  std::memcpy(r.msgid.data(), text.data(), text.size());
  return r;
}

Decoded<DupeRecord> DupeRecord::decode(ByteSpan bytes) {
  Decoded<DupeRecord> d = decode_record<DupeRecord>(bytes, "duplicate record");
  if (d.ok()) normalise_text(d->msgid);
  return d;
}

std::array<std::uint8_t, DupeRecord::kSize> DupeRecord::encode() const {
  return encode_record(*this);
}

std::string DupeRecord::msgid_text() const {
  return load_fixed_text(msgid.data(), kDupeMsgidMax);
}

DupeFileContent decode_dupe_file(ByteSpan bytes) {
  DupeFileContent out;
  std::size_t whole = bytes.size() / DupeRecord::kSize;
  out.records.reserve(whole);
  for (std::size_t i = 0; i < whole; ++i) {
    auto rec = DupeRecord::decode(bytes.subspan(i * DupeRecord::kSize, DupeRecord::kSize));
    out.records.push_back(*rec);  // a whole record always decodes
  }
  out.partial_bytes = bytes.size() % DupeRecord::kSize;
  return out;
}

std::string encode_dupe_file(const std::vector<DupeRecord>& records) {
  std::string out;
  out.reserve(records.size() * DupeRecord::kSize);
  for (const DupeRecord& r : records) {
    auto bytes = r.encode();
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return out;
}

std::uint32_t dupe_checksum(std::initializer_list<std::string_view> texts) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::string_view t : texts) {
    t = up_to_nul(t);
    crc = crc32_update(crc, t.data(), t.size());
  }
  return crc;
}

}  // namespace tovel::support
