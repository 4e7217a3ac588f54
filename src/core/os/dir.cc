#include "core/os/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <unordered_map>

#include "core/os/path.h"

namespace tovel::os {
namespace {

char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-folded byte order; raw bytes break ties so equal-but-for-case names keep one order.
bool name_less(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(fold(a[i]));
    auto y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Plain '*' and '?' matching with one back-tracking point, the classic linear scheme.
bool match_plain(std::string_view pat, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || fold(pat[p]) == fold(name[n]))) {
      ++p, ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

FileStat from_stat(const struct stat& st) {
  FileStat fs;
  fs.size = static_cast<std::uint64_t>(st.st_size);
  fs.mtime = static_cast<std::int64_t>(st.st_mtime);
  fs.is_dir = S_ISDIR(st.st_mode);
  fs.is_regular = S_ISREG(st.st_mode);
  fs.is_link = S_ISLNK(st.st_mode);
  fs.readonly = (st.st_mode & S_IWUSR) == 0;
  return fs;
}

bool passes(const FileStat& fs, EntryFilter filter) {
  switch (filter) {
    case EntryFilter::kFiles:
    case EntryFilter::kFilesThroughLinks:
      return fs.is_regular;
    case EntryFilter::kDirs:
      return fs.is_dir;
    case EntryFilter::kFilesAndDirs:
      return fs.is_regular || fs.is_dir;
    case EntryFilter::kAll:
      return true;
  }
  return false;
}

Result from_call(int rc) {
  return rc == 0 ? Result::success() : Result::from_errno(errno);
}

// --- The listings of the case-insensitive look-up -----------------------------------------
//
// A file not there under its exact or lower-case name is looked for among every name of its
// directory, and a run that opens hundreds of bases in one directory would read it hundreds
// of times. So a directory read for a look-up is kept: its names by case-folded spelling,
// and the directory's identity and modification time as it was read. A kept listing must
// never make a file that exists look missing:
//
// - the directory is watched (inotify) from before it is read, and every entry created,
//   removed or renamed in it since, by this process or any other on this machine, is applied
//   to the names kept;
// - a change of the directory's modification time that no such event explains (a change
//   made over the network, where no events come) has it read again, and so does another
//   directory under the same name, or a lost watch;
// - without a watch (no inotify, or its limits reached) a listing answers only while the
//   directory's modification time is the one it was read with, and only when that time lay
//   well before the read: a change in the same tick of the file system's clock would not
//   show;
// - a name found is checked to exist before it is given, and the directory read again when
//   it does not.
//
// One process, one thread: a child made by fork drops what it inherited (the watches'
// events belong to the parent).

std::uint64_t g_directory_reads = 0;
bool g_watching = true;

constexpr std::size_t kMaxListings = 64;
// FAT keeps times to two seconds; other file systems' ticks are finer.
constexpr std::int64_t kRacyNs = 2'000'000'000;
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = fold(c);
  return out;
}

struct DirStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t mtime_ns = 0;
};

std::int64_t ns_of(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

DirStamp stamp_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, ns_of(st.st_mtim)};
}

struct Listing {
  DirStamp stamp;
  int wd = -1;           // the watch, or -1
  bool trusted = false;  // a name missing from it is missing from the directory
  bool stale = false;    // read it again before use (the watch lost its events)
  bool changed = false;  // events applied since the stamp was taken
  std::uint64_t used = 0;
  std::unordered_map<std::string, std::vector<std::string>> names;  // folded -> as stored

  void add(std::string_view name) {
    auto& spellings = names[folded(name)];
    if (std::find(spellings.begin(), spellings.end(), name) == spellings.end()) {
      spellings.emplace_back(name);
    }
  }
  void remove(std::string_view name) {
    auto it = names.find(folded(name));
    if (it == names.end()) return;
    std::erase(it->second, name);
    if (it->second.empty()) names.erase(it);
  }
  // The first, in listing order, of the names spelt `key` without case.
  std::optional<std::string> best(const std::string& key) const {
    auto it = names.find(key);
    if (it == names.end()) return std::nullopt;
    return *std::min_element(it->second.begin(), it->second.end(),
                             [](const auto& a, const auto& b) { return name_less(a, b); });
  }
};

class Listings {
 public:
  // The path of the entry of `dir` spelt `key` without case (key already folded).
  std::optional<std::string> find(const std::string& dir, const std::string& key) {
    adopt_after_fork();
    drain();
    struct stat st {};
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      drop(dir);
      return std::nullopt;
    }
    DirStamp now = stamp_of(st);
    Listing* l = kept(dir, now);
    bool fresh = l == nullptr;
    if (fresh && (l = read(dir, now)) == nullptr) return std::nullopt;
    l->used = ++clock_;
    auto name = l->best(key);
    if (name && file_stat(dir + *name)) return dir + *name;
    if (!name && (fresh || l->trusted)) return std::nullopt;
    // Kept, but the name found is gone or the listing could not vouch for a miss.
    if ((l = read(dir, now)) == nullptr) return std::nullopt;
    name = l->best(key);
    if (!name) return std::nullopt;
    return dir + *name;
  }

  void reset(bool watch) {
    adopt_after_fork();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -2;
    listings_.clear();
    g_watching = watch;
  }

 private:
  // The listing of `dir` when it may answer for the directory as `now` describes it.
  Listing* kept(const std::string& dir, const DirStamp& now) {
    auto it = listings_.find(dir);
    if (it == listings_.end()) return nullptr;
    Listing& l = it->second;
    if (l.stale || l.stamp.dev != now.dev || l.stamp.ino != now.ino) {
      drop(dir);  // its watch, if any, may be on another directory now
      return nullptr;
    }
    if (l.stamp.mtime_ns != now.mtime_ns) {
      if (l.wd < 0 || !l.changed) return nullptr;  // changed, and not by what the events say
      l.stamp.mtime_ns = now.mtime_ns;
    }
    l.changed = false;
    return &l;
  }

  // Reads `dir`, which `before` describes as it was just before.
  Listing* read(const std::string& dir, const DirStamp& before) {
    Listing& l = listings_[dir];
    if (l.wd < 0) l.wd = watch(dir);  // first, so that nothing done meanwhile escapes it
    struct timespec start {};
    clock_gettime(CLOCK_REALTIME, &start);
    ++g_directory_reads;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    struct stat st {};
    if (d == nullptr || fstat(dirfd(d), &st) != 0) {
      if (d != nullptr) closedir(d);
      drop(dir);
      return nullptr;
    }
    l.names.clear();
    while (const dirent* e = readdir(d)) {
      std::string_view name = e->d_name;
      if (name != "." && name != "..") l.add(name);
    }
    closedir(d);
    l.stamp = stamp_of(st);
    if (l.stamp.dev != before.dev || l.stamp.ino != before.ino) {
      release_watch(l.wd, dir);  // replaced meanwhile: the watch may be on the old one
      l.wd = -1;
    }
    l.trusted = l.wd >= 0 || l.stamp.mtime_ns + kRacyNs < ns_of(start);
    l.stale = l.changed = false;
    make_room(dir);
    return &listings_[dir];
  }

  int watch(const std::string& dir) {
    if (!g_watching) return -1;
    if (fd_ == -2) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return -1;
    return inotify_add_watch(fd_, dir.empty() ? "." : dir.c_str(), kWatchMask);
  }

  void release_watch(int wd, const std::string& owner) {
    if (wd < 0 || fd_ < 0) return;
    for (const auto& [dir, l] : listings_) {
      if (l.wd == wd && dir != owner) return;  // the same directory under another name
    }
    (void)inotify_rm_watch(fd_, wd);
  }

  void drop(const std::string& dir) {
    auto it = listings_.find(dir);
    if (it == listings_.end()) return;
    release_watch(it->second.wd, dir);
    listings_.erase(it);
  }

  // Keeps at most kMaxListings, dropping the one used longest ago (never `keep`).
  void make_room(const std::string& keep) {
    if (listings_.size() <= kMaxListings) return;
    auto oldest = listings_.end();
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
      if (it->first != keep &&
          (oldest == listings_.end() || it->second.used < oldest->second.used)) {
        oldest = it;
      }
    }
    if (oldest != listings_.end()) drop(oldest->first);
  }

  // Applies every event waiting on the watches to the listings they concern.
  void drain() {
    if (fd_ < 0) return;
    alignas(struct inotify_event) char buf[16 * 1024];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return;  // EAGAIN: nothing more
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
        apply(*e);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      }
    }
  }

  void apply(const struct inotify_event& e) {
    if ((e.mask & IN_Q_OVERFLOW) != 0) {
      for (auto& entry : listings_) entry.second.stale = true;  // events were lost
      return;
    }
    for (auto& entry : listings_) {
      Listing& l = entry.second;
      if (l.wd != e.wd) continue;
      if ((e.mask & IN_IGNORED) != 0) l.wd = -1;
      if ((e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        l.stale = true;
        continue;
      }
      if (e.len == 0) continue;
      std::string_view name(e.name);
      if ((e.mask & (IN_CREATE | IN_MOVED_TO)) != 0) l.add(name);
      if ((e.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) l.remove(name);
      l.changed = true;
    }
  }

  // A child of fork shares the parent's watch descriptor: reading it would take the
  // parent's events. The child closes its copy and starts with nothing kept.
  void adopt_after_fork() {
    pid_t pid = getpid();
    if (pid == owner_) return;
    if (owner_ != 0 && fd_ >= 0) ::close(fd_);
    if (owner_ != 0) listings_.clear();
    fd_ = -2;
    owner_ = pid;
  }

  int fd_ = -2;  // -2: no watch made yet; -1: none can be made
  pid_t owner_ = 0;
  std::uint64_t clock_ = 0;
  std::unordered_map<std::string, Listing> listings_;
};

Listings& listings() {
  static Listings* kept = new Listings;  // never destroyed: look-ups may run at exit
  return *kept;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (pattern.empty() || match_plain(pattern, name)) return true;
  // "x.*" also names "x": the extension part may be absent altogether.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return match_plain(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

std::optional<std::vector<DirEntry>> list_dir(const std::string& dir, std::string_view pattern,
                                              EntryFilter filter) {
  ++g_directory_reads;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<DirEntry> out;
  bool failed = false;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(d);
    if (e == nullptr) {
      failed = errno != 0;
      break;
    }
    std::string_view name = e->d_name;
    if (name.empty() || name.front() == '.' || !wildcard_match(pattern, name)) continue;
    struct stat st {};
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode) && filter == EntryFilter::kFilesThroughLinks &&
        fstatat(dirfd(d), e->d_name, &st, 0) != 0) {
      continue;  // a link that leads nowhere
    }
    DirEntry entry;
    static_cast<FileStat&>(entry) = from_stat(st);
    if (!passes(entry, filter)) continue;
    entry.name = std::string(name);
    out.push_back(std::move(entry));
  }
  closedir(d);
  if (failed) return std::nullopt;
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return name_less(a.name, b.name); });
  return out;
}

std::optional<std::string> find_file_nocase(const std::string& dir, const std::string& name) {
  std::string exact = join(dir, name);
  if (file_stat(exact)) return exact;
  std::string parent = dir_name(exact);
  std::string leaf = base_name(exact);
  std::string lower = leaf;
  for (char& c : lower) c = fold(c);
  if (lower != leaf && file_stat(parent + lower)) return parent + lower;
  return listings().find(parent, lower);
}

std::optional<FileStat> file_stat(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return from_stat(st);
}

std::optional<FileStat> file_stat_follow(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return from_stat(st);
}

Result make_dir(const std::string& path) {
  return from_call(mkdir(path.c_str(), 0777));
}

Result make_dirs(const std::string& path) {
  if (auto st = file_stat_follow(path)) {
    return st->is_dir ? Result::success() : Result{Status::kExists, EEXIST};
  }
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string parent = dir_name(trimmed);
  if (!parent.empty() && parent != trimmed) {
    Result r = make_dirs(parent);
    if (!r.ok()) return r;
  }
  Result r = make_dir(trimmed);
  // Another process may have made it meanwhile: what counts is that it is a directory now.
  if (r.status == Status::kExists) {
    auto st = file_stat_follow(trimmed);
    if (st && st->is_dir) return Result::success();
  }
  return r;
}

Result remove_file(const std::string& path) {
  return from_call(unlink(path.c_str()));
}

Result remove_dir(const std::string& path) {
  return from_call(rmdir(path.c_str()));
}

Result set_readonly(const std::string& path, bool readonly) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Result::from_errno(errno);
  mode_t mode = st.st_mode & 07777;
  mode = readonly ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  return from_call(chmod(path.c_str(), mode));
}

namespace testing {

std::uint64_t directory_reads() {
  return g_directory_reads;
}

void reset_listings(bool watch) {
  listings().reset(watch);
}

}  // namespace testing
}  // namespace tovel::os
