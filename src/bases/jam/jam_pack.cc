// Packing a JAM base: the messages still in force copied into new files, numbered from 1,
// and the new files put in place of the old ones.
#include <algorithm>

#include "bases/jam/jam_base.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/fs.h"
#include "core/os/path.h"
#include "core/ascii.h"

namespace tovel::bases::jam {
namespace {

constexpr std::size_t kFlushBytes = 1u << 20;

// Bytes collected for one new file and written in large pieces.
struct Out {
  os::AtomicWriter file;
  std::string buf;
  std::uint64_t length = 0;
  os::Result failure;

  void add(const void* p, std::size_t n) {
    buf.append(static_cast<const char*>(p), n);
    length += n;
    if (buf.size() >= kFlushBytes) flush();
  }
  void flush() {
    if (failure.ok() && !buf.empty()) failure = file.write(buf);
    buf.clear();
  }
};

// The name an original keeps until every new file is in place.
std::string backup_name(const std::string& path) {
  return os::join(os::dir_name(path), "." + os::base_name(path) + ".pack-old");
}

}  // namespace

AreaResult JamBase::pack(const std::string& tag) {
  if (AreaResult r = open(); !r.ok()) return r;
  struct Closer {
    JamBase* b;
    ~Closer() { b->close(); }  // closing the files releases the locks
  } closer{this};
  if (AreaResult r = lock(); !r.ok()) return r;

  const std::string paths[3] = {jdt_path(), jdx_path(), jhr_path()};  // order of replacing
  for (const auto& p : paths) {
    if (os::path_exists(backup_name(p))) {
      logf(0, "jam_pack: `%s' is left from a pack that did not finish; base `%s' not packed\n",
           backup_name(p).c_str(), base_.c_str());
      return AreaResult::Failed(backup_name(p), "left from a pack that did not finish");
    }
  }

  JamHdrInfo info;
  if (AreaResult r = read_info(&info); !r.ok()) return r;
  std::uint64_t jhr_len = 0, jdt_len = 0, jdx_len = 0;
  if (AreaResult r = sizes(&jhr_len, &jdt_len, &jdx_len); !r.ok()) return r;
  const std::uint32_t count = static_cast<std::uint32_t>(jdx_len / JamIndex::kSize);
  if (count == 0 && jdt_len == 0 && jhr_len == JamHdrInfo::kSize) {
    log_msg(3, "jam_pack: nothing to do\n");
    return AreaResult::Ok();
  }

  // Which messages stay. A header that cannot be read stops the pack: nothing is dropped
  // that was not deleted.
  struct Kept {
    JamIndex index;
    JamMsgHeader header;
  };
  std::vector<Kept> kept;
  std::vector<std::uint32_t> old_numbers;
  for (std::uint32_t pos = 0; pos < count; ++pos) {
    JamIndex idx;
    if (AreaResult r = read_index(pos, &idx); !r.ok()) return r;
    if (idx.deleted()) continue;
    JamMsgHeader hdr;
    if (AreaResult r = read_header(idx, &hdr); !r.ok()) return r;
    if (hdr.attribute & kJamMsgDeleted) continue;
    kept.push_back({idx, hdr});
    old_numbers.push_back(info.base_msg_num + pos);
  }
  NumberMap numbers(old_numbers);

  std::string title = "packing JAM base (" + to_upper(tag) + ") ";
  con_out("\n%s", printable(title).c_str());
  long width = std::max<long>(1, 70 - static_cast<long>(title.size()));
  long step = std::max<long>(1, static_cast<long>(count) / width);

  Out out[3];  // new .jdt, .jdx, .jhr
  Out& ntxt = out[0];
  Out& nidx = out[1];
  Out& nhdr = out[2];
  for (int i = 0; i < 3; ++i) {
    if (os::Result r = out[i].file.open(paths[i]); !r.ok()) {
      return failed(paths[i], "jam_pack: can't create the new file", r);
    }
  }
  JamHdrInfo new_info = info;
  new_info.active_msgs = static_cast<std::uint32_t>(kept.size());
  new_info.mod_counter = info.mod_counter + 1;
  new_info.base_msg_num = 1;
  auto block = new_info.encode();
  nhdr.add(block.data(), block.size());

  std::vector<std::uint8_t> sub;
  std::string text;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Kept& k = kept[i];
    JamMsgHeader h = k.header;
    const std::uint64_t sub_at = std::uint64_t{k.index.hdr_offset} + JamMsgHeader::kSize;
    if (h.subfield_len > kMaxJamPart || sub_at + h.subfield_len > jhr_len) {
      return corrupt(jhr_path(), "SubfieldLen of message " + std::to_string(old_numbers[i]) +
                                     " runs past the end of the file");
    }
    if (h.txt_len > kMaxJamPart || std::uint64_t{h.txt_offset} + h.txt_len > jdt_len) {
      return corrupt(jdt_path(), "text of message " + std::to_string(old_numbers[i]) +
                                     " runs past the end of the file");
    }
    sub.resize(h.subfield_len);
    text.resize(h.txt_len);
    if ((!sub.empty() && jhr_.pread(sub.data(), sub.size(), sub_at) != sub.size()) ||
        (!text.empty() && jdt_.pread(text.data(), text.size(), h.txt_offset) != text.size())) {
      return failed(base_, "jam_pack: read error", os::Result::from_errno(EIO));
    }
    if (nhdr.length + JamMsgHeader::kSize + sub.size() > 0xFFFFFFFFu ||
        ntxt.length + text.size() > 0xFFFFFFFFu) {
      return failed(base_, "jam_pack: packed base too large", os::Result::from_errno(EFBIG));
    }
    h.message_number = static_cast<std::uint32_t>(i + 1);
    h.txt_offset = static_cast<std::uint32_t>(ntxt.length);
    // A reply link to a message that is gone would lead to another one: it is dropped.
    h.reply_to = numbers.exact(h.reply_to);
    h.reply_1st = numbers.exact(h.reply_1st);
    h.reply_next = numbers.exact(h.reply_next);
    auto idx = JamIndex{k.index.to_crc, static_cast<std::uint32_t>(nhdr.length)}.encode();
    nidx.add(idx.data(), idx.size());
    auto fixed = h.encode();
    nhdr.add(fixed.data(), fixed.size());
    nhdr.add(sub.data(), sub.size());
    ntxt.add(text.data(), text.size());
    if ((static_cast<long>(i) + 1) % step == 0) con_out(".");
  }
  for (auto& o : out) {
    o.flush();
    if (!o.failure.ok()) return failed(o.file.temp_path(), "jam_pack: error writing", o.failure);
  }

  // The new header file is locked as the old one is before it takes the name, so that
  // no writer gets in between.
  auto new_lock = os::open_file(nhdr.file.temp_path(), {os::Access::kReadWrite});
  if (!new_lock.ok() || !new_lock.file.try_lock_range(0, 1, true).ok()) {
    return failed(nhdr.file.temp_path(), "jam_pack: can't lock the new header file",
                  new_lock.result);
  }

  // The old files keep a second name until all three new ones are in place; a failure on
  // the way puts the old ones back.
  int linked = 0;
  for (; linked < 3; ++linked) {
    if (os::Result r = os::link_file(paths[linked], backup_name(paths[linked])); !r.ok()) {
      for (int j = 0; j < linked; ++j) (void)os::remove_file(backup_name(paths[j]));
      return failed(paths[linked], "jam_pack: can't keep the old file", r);
    }
  }
  for (int i = 0; i < 3; ++i) {
    os::Result r = out[i].file.commit();
    if (r.ok()) continue;
    for (int j = 0; j < i; ++j) {
      if (os::Result back = os::rename_replace(backup_name(paths[j]), paths[j]); !back.ok()) {
        logf(0, "jam_pack: can't put back `%s' as `%s': %s\n", backup_name(paths[j]).c_str(),
             paths[j].c_str(), back.text().c_str());
      }
    }
    for (int j = i; j < 3; ++j) (void)os::remove_file(backup_name(paths[j]));
    return failed(paths[i], "jam_pack: can't put the new file in place", r);
  }
  for (const auto& p : paths) (void)os::remove_file(backup_name(p));

  // Readers' last-read records follow their messages.
  std::string jlr = jlr_path();
  if (auto bytes = os::read_whole_file(jlr); bytes && !bytes->empty()) {
    auto* p = reinterpret_cast<std::uint8_t*>(bytes->data());
    for (std::size_t i = 0; i + JamLastRead::kSize <= bytes->size(); i += JamLastRead::kSize) {
      auto rec = *JamLastRead::decode(ByteSpan(p + i, JamLastRead::kSize));
      rec.last_read_msg = numbers.at_or_below(rec.last_read_msg);
      rec.high_read_msg = numbers.at_or_below(rec.high_read_msg);
      auto enc = rec.encode();
      std::copy(enc.begin(), enc.end(), p + i);
    }
    if (os::Result r = os::replace_file(jlr, *bytes); !r.ok()) {
      logf(0, "jam_pack: can't update last-read file `%s': %s\n", jlr.c_str(), r.text().c_str());
    }
  }
  con_out(" done.\n");
  logf(1, "JAM area: %s.  Original size= %llu. Packed size= %llu.\n", tag.c_str(),
       static_cast<unsigned long long>(jdt_len), static_cast<unsigned long long>(ntxt.length));
  return AreaResult::Ok();
}

}  // namespace tovel::bases::jam
