#include "bases/append_queue.h"

#include <algorithm>

#include "bases/dispatch.h"
#include "bases/toss.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/run_state.h"
#include "message/state.h"

namespace tovel::bases {

AppendQueue::AppendQueue(EffectKind kind, Payload payload, std::vector<std::uint8_t> tail)
    : kind_(kind), payload_(payload), tail_(std::move(tail)) {}

AppendQueue::~AppendQueue() {
  discard();
}

AppendQueue::Held* AppendQueue::find(const std::string& path) {
  for (Held& h : files_) {
    if (h.path == path) return &h;
  }
  return nullptr;
}

bool AppendQueue::holds(const std::string& path) const {
  return std::any_of(files_.begin(), files_.end(), [&](const Held& h) { return h.path == path; });
}

std::vector<std::string> AppendQueue::paths() const {
  std::vector<std::string> out;
  for (const Held& h : files_) out.push_back(h.path);
  return out;
}

std::uint64_t AppendQueue::at(const Held& h) const {
  return h.size == 0 ? 0 : h.size - tail_.size();
}

void AppendQueue::hold(const std::string& path, os::File f, std::uint64_t size, ByteSpan first) {
  Held h;
  h.path = path;
  h.file = std::move(f);
  h.size = size;
  if (size == 0) h.bytes.assign(first.begin(), first.end());
  files_.push_back(std::move(h));
}

void AppendQueue::add(const std::string& path, ByteSpan bytes, std::optional<MsgRef> ref) {
  Held* h = find(path);
  if (h == nullptr) return;
  h->bytes.insert(h->bytes.end(), bytes.begin(), bytes.end());
  if (ref) h->messages.push_back(*ref);
}

void AppendQueue::cut_back(Held& h, const char* what) {
  if (!h.file.is_open()) return;
  if (h.size == 0) {
    (void)h.file.close();
    (void)os::remove_file(h.path);
    return;
  }
  os::Result r = h.file.truncate(h.size);
  if (r.ok() && !tail_.empty()) r = h.file.pwrite(tail_.data(), tail_.size(), at(h));
  if (!r.ok()) {
    logf(0, "%s: could not cut `%s' back to %llu bytes\n", what, h.path.c_str(),
         static_cast<unsigned long long>(h.size));
  }
  (void)h.file.close();
}

bool AppendQueue::flush(EffectSink* sink, const char* what) {
  bool all = true;
  for (Held& h : files_) {
    if (h.written || !h.file.is_open()) continue;
    std::vector<std::uint8_t> out = std::move(h.bytes);
    h.bytes = {};
    out.insert(out.end(), tail_.begin(), tail_.end());
    std::sort(h.messages.begin(), h.messages.end());
    h.messages.erase(std::unique(h.messages.begin(), h.messages.end()), h.messages.end());
    bool journaled = false;
    if (sink != nullptr) {
      EffectRecord e{kind_, h.messages, payload_(h.path, at(h), h.size, out)};
      journaled = sink->journal(std::move(e));
      if (!journaled) {
        cut_back(h, what);
        sink->failed(h.messages, false);
        all = false;
        continue;
      }
    }
    if (os::Result w = h.file.pwrite(out.data(), out.size(), at(h)); !w.ok()) {
      logf(0, "%s: error writing `%s': %s\n", what, h.path.c_str(), w.text().c_str());
      cut_back(h, what);
      if (sink != nullptr) sink->failed(h.messages, journaled);
      all = false;
      continue;
    }
    h.written = true;
  }
  // A file cut back is let go: a later add takes it (or another) anew.
  std::erase_if(files_, [](const Held& h) { return !h.file.is_open(); });
  return all;
}

void AppendQueue::start_sync() {
  for (Held& h : files_) {
    if (h.written) h.file.start_writeback();
  }
}

AreaResult AppendQueue::sync() {
  std::vector<os::File*> files;
  sync_files(files);
  return synced(os::sync_files(files));
}

void AppendQueue::sync_files(std::vector<os::File*>& out) {
  for (Held& h : files_) {
    if (h.written) out.push_back(&h.file);
  }
}

AreaResult AppendQueue::synced(std::span<const os::Result> results) {
  AreaResult result;
  std::size_t k = 0;
  for (Held& h : files_) {
    if (!h.written) continue;
    os::Result y = k < results.size() ? results[k++] : h.file.sync();
    if (y.ok()) y = h.file.close();
    if (!y.ok() && result.ok()) result = AreaResult::from(y, h.path);
  }
  std::erase_if(files_, [](const Held& h) { return h.written; });
  return result;
}

void AppendQueue::discard() {
  for (Held& h : files_) {
    if (h.written) {
      (void)h.file.close();
    } else {
      cut_back(h, "append");
    }
  }
  files_.clear();
}

QueuingArea::QueuingArea(RunState& r, AreaKind kind, const config::AreaDef& def, EffectKind effect,
                         AppendQueue::Payload payload, std::vector<std::uint8_t> tail,
                         const char* writer)
    : Area(kind, def), queue_run_(r), queue_(effect, payload, std::move(tail)), writer_(writer) {}

bool QueuingArea::flush_files(EffectSink& sink) {
  if (queue_.empty()) return false;
  (void)queue_.flush(&sink, writer_);
  return true;
}

AreaResult QueuingArea::flush() {
  if (!queue_.flush(nullptr, writer_)) {
    (void)queue_.sync();
    return AreaResult::Failed(path(), "queued messages not written");
  }
  return queue_.sync();
}

void QueuingArea::start_sync() {
  queue_.start_sync();
}

AreaResult QueuingArea::sync() {
  return queue_.sync();
}

void QueuingArea::sync_files(std::vector<os::File*>& out) {
  queue_.sync_files(out);
}

AreaResult QueuingArea::synced(std::span<const os::Result> results) {
  return queue_.synced(results);
}

AreaResult QueuingArea::release() {
  if (queue_.empty()) return AreaResult::Ok();
  const bool ok = flush_for_toss(queue_run_, *this);
  AreaResult y = queue_.sync();
  if (!ok) return AreaResult::Failed(path(), "queued messages not written");
  return y;
}

std::vector<std::string> QueuingArea::held_files() const {
  return queue_.paths();
}

AppendQueue* QueuingArea::queue_for(const AddOptions& options) {
  if (options.may_queue && message_in_toss(queue_run_)) return &queue_;
  // Written at once, and not taken back with the group: the files held are written first,
  // so that it may go into one of them.
  if (!queue_.empty()) (void)release();
  return nullptr;
}

}  // namespace tovel::bases
