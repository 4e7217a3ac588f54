#include "core/os/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/os/path.h"

namespace tovel::os {
namespace {

char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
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
  DIR* d = opendir(parent.empty() ? "." : parent.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = readdir(d)) {
    std::string_view candidate = e->d_name;
    if (candidate == "." || candidate == ".." || !equal_nocase(candidate, leaf)) continue;
    if (!best || name_less(candidate, *best)) best = std::string(candidate);
  }
  closedir(d);
  if (!best) return std::nullopt;
  return parent + *best;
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

}  // namespace tovel::os
