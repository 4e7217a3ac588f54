/*
 * Reads and changes the messages of one JAM base through three open files: an index record in the
 * .jdx leads to a fixed header with its subfields in the .jhr, and that header leads to the text
 * in the .jdt. Readers go through read_index, read_header and read_body, each using what the step
 * before returned. add, update and remove work under the lock and write in the order text, header,
 * index record, header block, undoing earlier steps when one fails. Between adds, the held_
 * members and queue_ carry the lock, sizes and unwritten messages; a non-empty queue goes with a
 * held lock, and lock() flushes it before another change begins.
 */
#include "bases/jam/jam_base.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/os/dir.h"
#include "core/os/path.h"

namespace tovel::bases::jam {
namespace {

// The order is shared with paths_ and with the files array in open(): index 0 is the header file,
// 1 the text, 2 the index. Changing it here alone would make jhr_path() and its siblings name the
// wrong file.
constexpr const char* kExt[3] = {".jhr", ".jdt", ".jdx"};
// Offsets and message numbers are stored in 32 bits, so add and update refuse growth past this
// value before they narrow a 64-bit sum. index_count uses it as a cap for the same reason.
constexpr std::uint64_t kMaxOffset = 0xFFFFFFFFu;

// Looks in the directory of the base for leaf plus extension in whatever case it has there. A base
// without a directory is searched for in ".", and only the leaf of the match is returned, so the
// path stays as relative as the one given. When nothing matches, the plain concatenation is
// returned, which gives open() a name to report.
std::string find_part(const std::string& base, const char* ext) {
  std::string dir = os::dir_name(base);
  std::string leaf = os::base_name(base);
  if (auto found = os::find_file_nocase(dir.empty() ? "." : dir, leaf + ext)) {
    return dir.empty() ? os::base_name(*found) : *found;
  }
  return base + ext;
}

os::Result pwrite_all(os::File& f, ByteSpan bytes, std::uint64_t offset) {
  return f.pwrite(bytes.data(), bytes.size(), offset);
}

template <std::size_t N>
os::Result pwrite_all(os::File& f, const std::array<std::uint8_t, N>& bytes, std::uint64_t offset) {
  return f.pwrite(bytes.data(), N, offset);
}

// Reads exactly n bytes at offset; false on a short read or an error.
bool pread_exact(os::File& f, void* buf, std::size_t n, std::uint64_t offset) {
  auto got = f.pread(buf, n, offset);
  return got && *got == n;
}

}  // namespace

// The paths are resolved here already so that the path accessors give usable names before open(),
// which looks them up again.
JamBase::JamBase(std::string base) : base_(std::move(base)) {
  for (int i = 0; i < 3; ++i) paths_[i] = find_part(base_, kExt[i]);
}

std::string JamBase::jlr_path() const {
  return find_part(base_, ".jlr");
}

AreaResult JamBase::open() {
  // Reopening an open base first writes its queue through the old files.
  close();
  os::File* files[3] = {&jhr_, &jdt_, &jdx_};
  for (int i = 0; i < 3; ++i) {
    paths_[i] = find_part(base_, kExt[i]);
    auto opened = os::open_file(paths_[i], {os::Access::kReadWrite, os::Disposition::kOpenExisting,
                                            os::Sharing::kDenyNone});
    if (!opened.ok()) {
      logf(0, "openJAM: error opening *%s file `%s': %s\n", kExt[i], paths_[i].c_str(),
           opened.result.text().c_str());
      // is_open() looks at the .jhr alone, and that one is opened first. Without this close, a
      // missing .jdt or .jdx would leave an object that claims to be open.
      close();
      return AreaResult::from(opened.result, paths_[i]);
    }
    *files[i] = std::move(opened.file);
  }
  return AreaResult::Ok();
}

JamBase::~JamBase() {
  if (queue_.count != 0) close();
}

void JamBase::close() {
  // Must come before the files are replaced, since flush writes through them.
  if (queue_.count != 0) (void)flush();  // a failure is logged by flush
  held_ = false;                         // closing the files drops the lock
  jhr_ = os::File();
  jdt_ = os::File();
  jdx_ = os::File();
}

AreaResult JamBase::corrupt(const std::string& file, const std::string& what, int code) {
  logf(0, "JAM base `%s': %s\n", file.c_str(), what.c_str());
  return AreaResult::Corrupt(file, what).with_code(code);
}

AreaResult JamBase::failed(const std::string& file, const char* what, const os::Result& r,
                           int code) {
  logf(0, "JAM base `%s': %s: %s\n", file.c_str(), what, r.text().c_str());
  AreaResult out = AreaResult::from(r, file);
  // Guards against an os::Result that carries no error: the caller is reporting a failure, so the
  // status must not come out as success.
  if (out.ok()) out.status = AreaStatus::kFailed;
  out.reason = std::string(what) + ": " + r.text();
  out.code = code;
  return out;
}

AreaResult JamBase::lock(int wait_ms) {
  // Queued messages go first; a lock kept by add is taken over by this writer, which
  // releases it when done.
  if (AreaResult r = flush(); !r.ok()) return r;
  // The sizes and header block kept by add stop being true once this writer changes the files, so
  // the next add has to read them again.
  held_ = false;
  os::Result r = jhr_.try_lock_range(0, 1, true);
  // Only a busy lock is worth waiting for. Any other error goes straight to the failure below, and
  // so does a busy lock when wait_ms is 0.
  if (r.busy() && wait_ms > 0) {
    logf(3, "JAM base `%s' locked by another process, trying again for up to %d ms\n",
         jhr_path().c_str(), wait_ms);
    const std::int64_t start = os::steady_ms();
    r = jhr_.lock_range_within(0, 1, true, wait_ms);
    if (r.ok()) {
      logf(2, "JAM base `%s' locked after %lld ms\n", jhr_path().c_str(),
           static_cast<long long>(os::steady_ms() - start));
    }
  }
  if (!r.ok()) {
    logf(0, "error locking JAM base `%s': %s\n", jhr_path().c_str(), r.text().c_str());
    return AreaResult::from(r, jhr_path()).with_code(kJamLocked);
  }
  log_msg(3, "JAM base locked OK\n");
  return AreaResult::Ok();
}

void JamBase::unlock() {
  if (jhr_.unlock_range(0, 1).ok()) {
    log_msg(3, "JAM base unlocked OK\n");
  } else {
    log_msg(0, "error unlocking JAM base\n");
  }
}

AreaResult JamBase::read_info(JamHdrInfo* info) {
  std::array<std::uint8_t, JamHdrInfo::kSize> raw{};
  auto got = jhr_.pread(raw.data(), raw.size(), 0);
  if (!got) return failed(jhr_path(), "read error", os::Result::from_errno(EIO));
  // The count actually read is passed on, not the buffer size, so decode can tell a file shorter
  // than the block from a block of zeros.
  auto h = JamHdrInfo::decode(ByteSpan(raw.data(), *got));
  if (!h.ok()) return corrupt(jhr_path(), h.error, kJamBadSignature);
  // Message numbers are computed as position plus base_msg_num. With 0 the first message would get
  // number 0, which NumberMap uses for "none".
  if (h->base_msg_num == 0) h->base_msg_num = 1;
  *info = *h;
  return AreaResult::Ok();
}

AreaResult JamBase::write_info(const JamHdrInfo& info) {
  os::Result r = pwrite_all(jhr_, info.encode(), 0);
  if (r.ok()) return AreaResult::Ok();
  return failed(jhr_path(), "error writing the header block", r, kJamWrite);
}

AreaResult JamBase::sizes(std::uint64_t* jhr, std::uint64_t* jdt, std::uint64_t* jdx) {
  auto a = jhr_.size(), b = jdt_.size(), c = jdx_.size();
  if (!a || !b || !c)
    return failed(base_, "cannot get the file sizes", os::Result::from_errno(EIO));
  // Besides catching a damaged file, this keeps add and update from appending a message header
  // inside the area of the header block, an offset read_header would reject.
  if (*a < JamHdrInfo::kSize) {
    return corrupt(jhr_path(), "shorter than its header block", kJamBadSignature);
  }
  *jhr = *a;
  *jdt = *b;
  *jdx = *c;
  return AreaResult::Ok();
}

AreaResult JamBase::index_count(std::uint32_t* count) {
  auto n = jdx_.size();
  if (!n) return failed(jdx_path(), "cannot get its size", os::Result::from_errno(EIO));
  *count = static_cast<std::uint32_t>(std::min<std::uint64_t>(*n / JamIndex::kSize, kMaxOffset));
  return AreaResult::Ok();
}

AreaResult JamBase::read_index(std::uint32_t pos, JamIndex* rec) {
  std::array<std::uint8_t, JamIndex::kSize> raw{};
  auto got = jdx_.pread(raw.data(), raw.size(), std::uint64_t{pos} * JamIndex::kSize);
  if (!got) return failed(jdx_path(), "read error", os::Result::from_errno(EIO));
  // A short read means the position is at or past the end, which is an ordinary answer for a
  // caller walking the index, so it is not logged.
  if (*got < raw.size()) return AreaResult::NotFound();
  *rec = *JamIndex::decode(raw);
  return AreaResult::Ok();
}

AreaResult JamBase::read_header(const JamIndex& rec, JamMsgHeader* hdr) {
  auto size = jhr_.size();
  if (!size) return failed(jhr_path(), "cannot get its size", os::Result::from_errno(EIO));
  // An offset inside the header block cannot be a message. The sum is made in 64 bits, so an
  // offset near the 32-bit limit cannot wrap round and pass.
  if (rec.hdr_offset < JamHdrInfo::kSize ||
      std::uint64_t{rec.hdr_offset} + JamMsgHeader::kSize > *size) {
    return corrupt(jhr_path(),
                   "message header offset " + std::to_string(rec.hdr_offset) + " outside the file",
                   kJamSeek);
  }
  std::array<std::uint8_t, JamMsgHeader::kSize> raw{};
  if (!pread_exact(jhr_, raw.data(), raw.size(), rec.hdr_offset)) {
    return failed(jhr_path(), "read error", os::Result::from_errno(EIO));
  }
  auto h = JamMsgHeader::decode(raw);
  if (!h.ok()) {
    // Four bytes are compared, the letters and the closing NUL. If they match, the signature was
    // good and decode refused the header for something else, which is reported as a bad revision.
    int code = std::equal(raw.begin(), raw.begin() + 4, "JAM") ? kJamBadRevision : kJamBadSignature;
    return corrupt(jhr_path(), h.error + " at offset " + std::to_string(rec.hdr_offset), code);
  }
  *hdr = *h;
  return AreaResult::Ok();
}

// Needs msg->index and msg->header filled in beforehand, as they give the places to read. Both
// lengths are checked before the buffers are allocated, so a damaged length can't ask for
// gigabytes.
AreaResult JamBase::read_body(JamStored* msg) {
  const JamMsgHeader& h = msg->header;
  auto jhr_size = jhr_.size();
  auto jdt_size = jdt_.size();
  if (!jhr_size || !jdt_size) {
    return failed(base_, "cannot get the file sizes", os::Result::from_errno(EIO));
  }
  std::uint64_t sub_at = std::uint64_t{msg->index.hdr_offset} + JamMsgHeader::kSize;
  if (h.subfield_len > kMaxJamPart || sub_at + h.subfield_len > *jhr_size) {
    return corrupt(jhr_path(), "SubfieldLen " + std::to_string(h.subfield_len) + " of message " +
                                   std::to_string(h.message_number) +
                                   " runs past the end of the file");
  }
  // The 64-bit sum matters: an offset of 4294967000 with a length of 1000 would come out as 704 in
  // 32 bits and seem to lie within the file.
  if (h.txt_len > kMaxJamPart || std::uint64_t{h.txt_offset} + h.txt_len > *jdt_size) {
    return corrupt(jdt_path(), "text of message " + std::to_string(h.message_number) + " (" +
                                   std::to_string(h.txt_len) + " bytes at " +
                                   std::to_string(h.txt_offset) +
                                   ") runs past the end of the file");
  }
  std::vector<std::uint8_t> sub(h.subfield_len);
  if (!sub.empty() && !pread_exact(jhr_, sub.data(), sub.size(), sub_at)) {
    return failed(jhr_path(), "read error", os::Result::from_errno(EIO));
  }
  // Damage inside the subfield block is not fatal: what could be decoded is kept, the cut is
  // logged and the message is still returned.
  bool cut = false;
  msg->subfields = decode_subfields(sub, &cut);
  if (cut) {
    logf(2, "JAM base `%s': subfields of message %u cut short\n", jhr_path().c_str(),
         h.message_number);
  }
  msg->text.assign(h.txt_len, '\0');
  if (h.txt_len != 0 && !pread_exact(jdt_, msg->text.data(), h.txt_len, h.txt_offset)) {
    return failed(jdt_path(), "read error", os::Result::from_errno(EIO));
  }
  // A text ends at its first NUL: what some writers store after it is no text.
  msg->text.resize(std::min(msg->text.find('\0'), msg->text.size()));
  return AreaResult::Ok();
}

// Starts either from the state the previous add left in the held_ members or from a fresh lock and
// a fresh look at the files. Number and offsets follow from the file sizes alone; the message is
// then queued or written, and the resulting state is stored again if the lock is kept.
AreaResult JamBase::add(JamMsgHeader hdr, JamEncoded enc, std::uint32_t* number, AddMode mode,
                        int lock_wait_ms) {
  *number = 0;
  // A message written at once comes after the queued ones.
  if (mode != AddMode::kQueue) {
    if (AreaResult r = flush(); !r.ok()) return r;
  }
  JamHdrInfo info;
  std::uint64_t jhr_len = 0, jdt_len = 0, jdx_len = 0;
  const bool was_held = held_;
  if (was_held) {
    info = held_info_;
    jhr_len = held_jhr_;
    jdt_len = held_jdt_;
    jdx_len = held_jdx_;
  } else if (AreaResult r = lock(lock_wait_ms); !r.ok()) {
    return r;
  }
  // Released on every failure, and after a success unless the caller keeps it.
  bool keep = false;
  struct Unlock {
    JamBase* b;
    bool* keep;
    ~Unlock() {
      if (!*keep) b->release_lock();
    }
  } unlock_at_end{this, &keep};
  // Cleared until the work has succeeded, so an early return can't leave sizes behind that a later
  // add would trust. The end of the function sets it again, as does the full-base branch, where
  // the held values still describe the queue.
  held_ = false;

  if (!was_held) {
    if (AreaResult r = read_info(&info); !r.ok()) return r;
    if (AreaResult r = sizes(&jhr_len, &jdt_len, &jdx_len); !r.ok()) return r;
  }
  // With base_msg_num 101 and five index records, pos is 5 and the new message gets number 106. An
  // incomplete record at the end of the .jdx is not counted, and the new record goes over it.
  const std::uint64_t pos = jdx_len / JamIndex::kSize;
  const std::uint64_t num = pos + info.base_msg_num;
  // Everything that will be narrowed to 32 bits is checked before the first byte is written or
  // queued, so a refusal needs no undoing.
  if (num > kMaxOffset || jhr_len + JamMsgHeader::kSize + enc.subfields.size() > kMaxOffset ||
      jdt_len + enc.text.size() > kMaxOffset || (pos + 1) * JamIndex::kSize > kMaxOffset) {
    logf(0, "JAM base `%s' is full: no room for another message\n", base_.c_str());
    if (queue_.count != 0) {
      // The queued messages still fit: they are written, only this one is refused.
      keep = true;
      held_ = true;
    }
    return AreaResult::Failed(jhr_path(), "base full").with_code(kJamWrite);
  }
  hdr.message_number = static_cast<std::uint32_t>(num);
  hdr.txt_offset = static_cast<std::uint32_t>(jdt_len);
  hdr.txt_len = static_cast<std::uint32_t>(enc.text.size());
  hdr.subfield_len = static_cast<std::uint32_t>(enc.subfields.size());
  JamIndex idx{enc.to_crc, static_cast<std::uint32_t>(jhr_len)};
  auto fixed = hdr.encode();
  // Both sizes are taken now because queueing may move enc.text away, and the held sizes at the
  // end still need them.
  const std::size_t head_size = fixed.size() + enc.subfields.size();
  const std::size_t text_size = enc.text.size();
  const JamHdrInfo info_before = info;
  ++info.active_msgs;
  ++info.mod_counter;

  if (mode == AddMode::kQueue) {
    // Only the first queued message sets the starting offsets. Later ones follow without a gap,
    // because the held sizes grow by exactly what is queued, and so flush can write each file from
    // one offset.
    if (queue_.count == 0) {
      queue_.jhr_at = jhr_len;
      queue_.jdt_at = jdt_len;
      queue_.jdx_at = pos * JamIndex::kSize;
      queue_.old_info = info_before;
    }
    // The checksum and size have to be taken before the text is moved from.
    queue_.text_sum.add(enc.text);
    queue_.text_size += enc.text.size();
    constexpr std::size_t kMovedFrom = 4096, kGathered = 64 * 1024;
    // The pieces, joined in order, must be the byte run the txt_offset values were computed for.
    // Texts of 3000, 5000 and 2000 bytes therefore make three pieces: the long one is moved in
    // whole and clears last_gathers, so the 2000 bytes open a new piece and are not added to the
    // first.
    auto& texts = queue_.texts;
    if (enc.text.size() >= kMovedFrom) {
      texts.push_back(std::move(enc.text));
      queue_.last_gathers = false;
    } else {
      // A gathering piece never grows past its reserved 65536 bytes: 21 texts of 3000 bytes fill
      // 63000, and the 22nd starts another. last_gathers is false in an empty queue, so
      // texts.back() is not reached when there is no piece.
      if (!queue_.last_gathers || texts.back().size() + enc.text.size() > kGathered) {
        texts.emplace_back().reserve(kGathered);
        queue_.last_gathers = true;
      }
      texts.back() += enc.text;
    }
    queue_.head.insert(queue_.head.end(), fixed.begin(), fixed.end());
    queue_.head.insert(queue_.head.end(), enc.subfields.begin(), enc.subfields.end());
    queue_.head_sum.add(fixed.data(), fixed.size());
    queue_.head_sum.add(enc.subfields.data(), enc.subfields.size());
    auto rec = idx.encode();
    queue_.index.insert(queue_.index.end(), rec.begin(), rec.end());
    queue_.index_sum.add(rec.data(), rec.size());
    ++queue_.count;
  } else {
    // Text, then header, then the index record that makes the message visible, then the
    // block. A failure takes back everything written, so the base is as it was.
    auto undo = [&]() {
      take_back(jdt_.truncate(jdt_len));
      take_back(jhr_.truncate(jhr_len));
      take_back(jdx_.truncate(jdx_len));
    };
    std::vector<std::uint8_t> head(fixed.begin(), fixed.end());
    head.insert(head.end(), enc.subfields.begin(), enc.subfields.end());
    os::Result w = jdt_.pwrite(enc.text.data(), enc.text.size(), jdt_len);
    if (!w.ok()) {
      undo();
      return failed(jdt_path(), "error writing the text", w, kJamWrite);
    }
    w = pwrite_all(jhr_, head, jhr_len);
    if (!w.ok()) {
      undo();
      return failed(jhr_path(), "error writing the message header", w, kJamWrite);
    }
    w = pwrite_all(jdx_, idx.encode(), pos * JamIndex::kSize);
    if (!w.ok()) {
      undo();
      return failed(jdx_path(), "error writing the index", w, kJamWrite);
    }
    if (AreaResult r = write_info(info); !r.ok()) {
      undo();
      return r;
    }
  }
  *number = hdr.message_number;
  if (mode != AddMode::kNow) {
    keep = true;
    held_ = true;
    // Describes the base as it will be after this message, including queued ones not yet on disk.
    // The next add computes its number and offsets from it, and flush writes this header block
    // last.
    held_info_ = info;
    held_jhr_ = jhr_len + head_size;
    held_jdt_ = jdt_len + text_size;
    held_jdx_ = (pos + 1) * JamIndex::kSize;
  }
  return AreaResult::Ok();
}

AreaResult JamBase::flush() {
  if (queue_.count == 0) return AreaResult::Ok();
  // The queue is taken out of the object before anything is written. After a failure nothing
  // remains queued, so a later flush or the destructor won't write the same messages again over a
  // base that may have moved on.
  Queue q = std::move(queue_);
  queue_ = Queue{};
  auto undo = [&]() {
    take_back(jdt_.truncate(q.jdt_at));
    take_back(jhr_.truncate(q.jhr_at));
    take_back(jdx_.truncate(q.jdx_at));
    // What this object trusted is gone with the queue: the next add reads the base again.
    release_lock();
    logf(0, "JAM base `%s': %u new messages not written\n", base_.c_str(), q.count);
  };
  // The lock is already held here, since queueing keeps it. Index records go after the texts and
  // headers they lead to, so a reader never follows one to bytes still unwritten.
  os::Result w = jdt_.pwrite_pieces(q.texts, q.jdt_at);
  if (!w.ok()) {
    AreaResult r = failed(jdt_path(), "error writing the text", w, kJamWrite);
    undo();
    return r;
  }
  w = pwrite_all(jhr_, q.head, q.jhr_at);
  if (!w.ok()) {
    AreaResult r = failed(jhr_path(), "error writing the message header", w, kJamWrite);
    undo();
    return r;
  }
  w = pwrite_all(jdx_, q.index, q.jdx_at);
  if (!w.ok()) {
    AreaResult r = failed(jdx_path(), "error writing the index", w, kJamWrite);
    undo();
    return r;
  }
  // held_info_ already counts the queued messages, as each add stored its own result there. On
  // success it and the held sizes stay valid for the next add.
  if (AreaResult r = write_info(held_info_); !r.ok()) {
    undo();
    return r;
  }
  logf(4, "JAM base `%s': %u new messages written\n", base_.c_str(), q.count);
  return AreaResult::Ok();
}

AreaResult JamBase::release() {
  AreaResult r = flush();
  // A failed flush has released the lock and cleared held_ already; the test avoids unlocking
  // twice.
  if (held_) release_lock();
  return r;
}

void JamBase::release_lock() {
  held_ = false;
  unlock();
}

// Under the lock: the message is still the one read (its index record unchanged), and
// its header and the header block as they are now.
// A step that takes back part of a failed change. Its own failure leaves the base as the
// failed change left it (still readable: the steps are ordered so), and is logged.
void JamBase::take_back(const os::Result& r) {
  if (!r.ok()) {
    logf(0, "JAM base `%s': a failed change could not be taken back: %s\n", jhr_path().c_str(),
         r.text().c_str());
  }
}

AreaResult JamBase::reread(std::uint32_t pos, const JamStored& was, JamMsgHeader* on_disk,
                           JamHdrInfo* info) {
  JamIndex current;
  // A message moved to a new header or deleted by another program has a different index record. A
  // header rewritten in place may leave the record equal, which is why the header is read again
  // below and not taken from `was`. An unreadable record is reported as a change too.
  if (AreaResult r = read_index(pos, &current); !r.ok() || !(current == was.index)) {
    logf(0, "JAM base `%s': message %u changed by another process since it was read\n",
         jhr_path().c_str(), was.header.message_number);
    return AreaResult::Failed(jdx_path(), "message changed by another process since it was read");
  }
  if (AreaResult r = read_header(was.index, on_disk); !r.ok()) return r;
  return read_info(info);
}

// Takes one of two ways after the same checks. Unchanged subfields let the fixed header be
// overwritten where it stands; otherwise header and subfields go to the end of the .jhr and the
// index record is moved there. The text is handled separately and appended only if it differs.
AreaResult JamBase::update(std::uint32_t pos, const JamStored& was, JamMsgHeader hdr,
                           const JamEncoded& enc, JamIndex* now) {
  if (AreaResult r = lock(); !r.ok()) return r;
  struct Unlock {
    JamBase* b;
    ~Unlock() { b->unlock(); }
  } unlock_at_end{this};

  JamMsgHeader on_disk;
  JamHdrInfo info;
  if (AreaResult r = reread(pos, was, &on_disk, &info); !r.ok()) return r;
  std::uint64_t jhr_len = 0, jdt_len = 0, jdx_len = 0;
  if (AreaResult r = sizes(&jhr_len, &jdt_len, &jdx_len); !r.ok()) return r;

  // The subfields as stored, to tell whether the header can stay where it is.
  std::vector<std::uint8_t> old_sub;
  if (on_disk.subfield_len <= kMaxJamPart &&
      std::uint64_t{was.index.hdr_offset} + JamMsgHeader::kSize + on_disk.subfield_len <= jhr_len) {
    old_sub.resize(on_disk.subfield_len);
    if (!old_sub.empty() &&
        !pread_exact(jhr_, old_sub.data(), old_sub.size(),
                     std::uint64_t{was.index.hdr_offset} + JamMsgHeader::kSize)) {
      old_sub.clear();
    }
  }
  // The length test is needed because old_sub is also empty when the stored block was too long or
  // unreadable. A stored length of 40 that could not be read would otherwise match a new message
  // without subfields.
  const bool same_sub = old_sub == enc.subfields && on_disk.subfield_len == enc.subfields.size();
  // was.text was cut at its first NUL. If 100 bytes are stored with a NUL at 90, an unchanged text
  // compares equal at 90 bytes, but the stored length differs and the text is written anew.
  const bool same_text = was.text == enc.text && on_disk.txt_len == enc.text.size();
  // Counts both parts as if they were appended, even when one of them will stay in place.
  if (jhr_len + JamMsgHeader::kSize + enc.subfields.size() > kMaxOffset ||
      jdt_len + enc.text.size() > kMaxOffset) {
    logf(0, "JAM base `%s' is full: no room for the changed message\n", base_.c_str());
    return AreaResult::Failed(jhr_path(), "base full").with_code(kJamWrite);
  }

  // Number, lengths and offset are set here whatever the caller put in hdr; the number comes from
  // the disk, so a change can't renumber the message.
  hdr.message_number = on_disk.message_number;
  hdr.subfield_len = static_cast<std::uint32_t>(enc.subfields.size());
  hdr.txt_len = static_cast<std::uint32_t>(enc.text.size());
  hdr.txt_offset = same_text ? on_disk.txt_offset : static_cast<std::uint32_t>(jdt_len);
  auto undo_appends = [&]() {
    take_back(jdt_.truncate(jdt_len));
    take_back(jhr_.truncate(jhr_len));
  };
  if (!same_text) {
    os::Result w = jdt_.pwrite(enc.text.data(), enc.text.size(), jdt_len);
    if (!w.ok()) {
      undo_appends();
      return failed(jdt_path(), "error writing the text", w, kJamWrite);
    }
  }
  JamIndex idx{enc.to_crc, was.index.hdr_offset};
  if (same_sub) {
    // One write of the fixed header: readers see the old one or the new one.
    os::Result w = pwrite_all(jhr_, hdr.encode(), was.index.hdr_offset);
    if (!w.ok()) {
      take_back(pwrite_all(jhr_, on_disk.encode(), was.index.hdr_offset));
      undo_appends();
      return failed(jhr_path(), "error writing the message header", w, kJamWrite);
    }
    // The header offset is the same in both records, so only a changed to_crc makes this write
    // necessary.
    if (!(idx == was.index)) {
      w = pwrite_all(jdx_, idx.encode(), std::uint64_t{pos} * JamIndex::kSize);
      if (!w.ok()) {
        take_back(pwrite_all(jhr_, on_disk.encode(), was.index.hdr_offset));
        undo_appends();
        return failed(jdx_path(), "error writing the index", w, kJamWrite);
      }
    }
    ++info.mod_counter;
    if (AreaResult r = write_info(info); !r.ok()) {
      // Undone in reverse order: the index record, the fixed header, then anything appended.
      take_back(pwrite_all(jdx_, was.index.encode(), std::uint64_t{pos} * JamIndex::kSize));
      take_back(pwrite_all(jhr_, on_disk.encode(), was.index.hdr_offset));
      undo_appends();
      return r;
    }
    *now = idx;
    return AreaResult::Ok();
  }

  // A new header at the end; the index is pointed at it, and only then is the old header
  // marked deleted. A failure before the index moved leaves the old message in force.
  idx.hdr_offset = static_cast<std::uint32_t>(jhr_len);
  std::vector<std::uint8_t> head;
  {
    auto fixed = hdr.encode();
    head.assign(fixed.begin(), fixed.end());
    head.insert(head.end(), enc.subfields.begin(), enc.subfields.end());
  }
  os::Result w = pwrite_all(jhr_, head, jhr_len);
  if (!w.ok()) {
    undo_appends();
    return failed(jhr_path(), "error writing the message header", w, kJamWrite);
  }
  w = pwrite_all(jdx_, idx.encode(), std::uint64_t{pos} * JamIndex::kSize);
  if (!w.ok()) {
    // The old index record goes back before the files are shortened; the other way round, it could
    // point past the end of the .jhr for a moment.
    take_back(pwrite_all(jdx_, was.index.encode(), std::uint64_t{pos} * JamIndex::kSize));
    undo_appends();
    return failed(jdx_path(), "error writing the index", w, kJamWrite);
  }
  ++info.mod_counter;
  if (AreaResult r = write_info(info); !r.ok()) {
    take_back(pwrite_all(jdx_, was.index.encode(), std::uint64_t{pos} * JamIndex::kSize));
    undo_appends();
    return r;
  }
  *now = idx;
  // subfield_len is left alone, so the old header still tells how many bytes follow it in the
  // file.
  JamMsgHeader old = on_disk;
  old.attribute |= kJamMsgDeleted;
  old.txt_len = 0;
  w = pwrite_all(jhr_, old.encode(), was.index.hdr_offset);
  if (!w.ok()) {
    // The message is in force under its new header; the old one is no longer indexed and
    // goes at the next pack.
    logf(1, "JAM base `%s': old header of message %u not marked deleted: %s\n", jhr_path().c_str(),
         hdr.message_number, w.text().c_str());
  }
  return AreaResult::Ok();
}

// The index record is overwritten, not taken out, so the positions of later messages and the
// numbers derived from them stay the same, and the next add does not reuse this number.
AreaResult JamBase::remove(std::uint32_t pos, const JamStored& was, std::uint32_t previous) {
  if (AreaResult r = lock(); !r.ok()) return r;
  struct Unlock {
    JamBase* b;
    ~Unlock() { b->unlock(); }
  } unlock_at_end{this};

  JamMsgHeader on_disk;
  JamHdrInfo info;
  if (AreaResult r = reread(pos, was, &on_disk, &info); !r.ok()) return r;

  JamMsgHeader gone = on_disk;
  gone.attribute |= kJamMsgDeleted;
  os::Result w = pwrite_all(jhr_, gone.encode(), was.index.hdr_offset);
  if (!w.ok()) {
    take_back(pwrite_all(jhr_, on_disk.encode(), was.index.hdr_offset));
    return failed(jhr_path(), "error writing the message header", w, kJamWrite);
  }
  w = pwrite_all(jdx_, JamIndex{}.encode(), std::uint64_t{pos} * JamIndex::kSize);
  if (!w.ok()) {
    take_back(pwrite_all(jdx_, was.index.encode(), std::uint64_t{pos} * JamIndex::kSize));
    take_back(pwrite_all(jhr_, on_disk.encode(), was.index.hdr_offset));
    return failed(jdx_path(), "error writing the index", w, kJamWrite);
  }
  // A damaged count may already be 0 and must not go below it.
  if (info.active_msgs > 0) --info.active_msgs;
  ++info.mod_counter;
  if (AreaResult r = write_info(info); !r.ok()) {
    take_back(pwrite_all(jdx_, was.index.encode(), std::uint64_t{pos} * JamIndex::kSize));
    take_back(pwrite_all(jhr_, on_disk.encode(), was.index.hdr_offset));
    return r;
  }
  fix_lastread(on_disk.message_number, previous);
  return AreaResult::Ok();
}

// Runs once the removal is complete, and its failure is only logged: the message is gone either
// way. A missing or empty last-read file means there is nothing to move.
void JamBase::fix_lastread(std::uint32_t number, std::uint32_t previous) {
  std::string path = jlr_path();
  auto bytes = os::read_whole_file(path);
  if (!bytes || bytes->empty()) return;
  bool changed = false;
  auto* p = reinterpret_cast<std::uint8_t*>(bytes->data());
  // Steps by whole records; an incomplete one at the end is not decoded but is written back
  // unchanged with the rest.
  for (std::size_t i = 0; i + JamLastRead::kSize <= bytes->size(); i += JamLastRead::kSize) {
    auto rec = *JamLastRead::decode(ByteSpan(p + i, JamLastRead::kSize));
    bool hit = false;
    // The two fields are tested separately. When 12 is removed and 11 precedes it, a record with
    // last read 12 and highest read 15 becomes 11 and 15.
    if (rec.last_read_msg == number) rec.last_read_msg = previous, hit = true;
    if (rec.high_read_msg == number) rec.high_read_msg = previous, hit = true;
    if (!hit) continue;
    auto enc = rec.encode();
    std::copy(enc.begin(), enc.end(), p + i);
    changed = true;
  }
  if (!changed) return;
  if (os::Result r = os::replace_file(path, *bytes); !r.ok()) {
    logf(0, "JAM base: can't update last-read file `%s': %s\n", path.c_str(), r.text().c_str());
  }
}

// The new number is the place in the sorted list, counted from 1. With 3, 5 and 9 kept, 5 gives 2
// and 6 gives 0. The binary search depends on kept_ being ascending.
std::uint32_t NumberMap::exact(std::uint32_t old) const {
  auto it = std::lower_bound(kept_.begin(), kept_.end(), old);
  if (it == kept_.end() || *it != old) return 0;
  return static_cast<std::uint32_t>(it - kept_.begin() + 1);
}

// upper_bound stops at the first kept number above `old`, so its distance from the start is the
// count of kept numbers not above it, which is also the new number of the last of them. With 3, 5
// and 9 kept, 6 gives 2, 9 gives 3 and 2 gives 0.
std::uint32_t NumberMap::at_or_below(std::uint32_t old) const {
  auto it = std::upper_bound(kept_.begin(), kept_.end(), old);
  return static_cast<std::uint32_t>(it - kept_.begin());
}

}  // namespace tovel::bases::jam
