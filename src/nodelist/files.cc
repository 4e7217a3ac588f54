#include "nodelist/files.h"

#include "core/os/dir.h"

namespace tovel::nodelist {
namespace {

bool day_number(std::string_view ext) {
  if (ext.empty()) return false;
  for (char c : ext) {
    if (c != '-' && (c < '0' || c > '9')) return false;
  }
  return true;
}

long ext_value(std::string_view ext) {
  long v = 0;
  for (char c : ext) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > 1000000000) break;
  }
  return v;
}

std::optional<std::string> newest_or_first(const std::string& dir, const std::string& templ) {
  std::string ext = templ.substr(templ.rfind('.') + 1);
  bool newest = ext == "???" || (!ext.empty() && ext.front() == '*');
  auto files = os::list_dir(dir, templ, os::EntryFilter::kFilesThroughLinks);
  if (!files || files->empty()) return std::nullopt;
  if (!newest) return files->front().name;
  const os::DirEntry* best = nullptr;
  long best_value = 0;
  for (const os::DirEntry& f : *files) {
    std::size_t dot = f.name.rfind('.');
    if (dot == std::string::npos || !day_number(std::string_view(f.name).substr(dot + 1))) continue;
    long value = ext_value(std::string_view(f.name).substr(dot + 1));
    if (best == nullptr || f.mtime > best->mtime ||
        (f.mtime == best->mtime && value > best_value)) {
      best = &f;
      best_value = value;
    }
  }
  if (best == nullptr) return std::nullopt;
  return best->name;
}

// A template without '.' asks for the newest day file; where there is none, a file of that
// name without any extension (a link NODELIST -> nodelist.350 that the sysop keeps current).
std::optional<std::string> resolve(const std::string& dir, const std::string& templ) {
  if (templ.find('.') != std::string::npos) return newest_or_first(dir, templ);
  if (auto day_file = newest_or_first(dir, templ + ".???")) return day_file;
  auto files = os::list_dir(dir, templ, os::EntryFilter::kFilesThroughLinks);
  if (!files) return std::nullopt;
  for (const os::DirEntry& f : *files) {
    if (f.name.find('.') == std::string::npos) return f.name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> find_nodelist_files(const std::string& dir,
                                                            const std::string& templates) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < templates.size()) {
    std::size_t start = templates.find_first_not_of(" \t", i);
    if (start == std::string::npos) break;
    std::size_t end = templates.find_first_of(" \t", start);
    if (end == std::string::npos) end = templates.size();
    auto name = resolve(dir, templates.substr(start, end - start));
    if (!name) return std::nullopt;
    names.push_back(std::move(*name));
    i = end;
  }
  if (names.empty()) return std::nullopt;
  return names;
}

}  // namespace tovel::nodelist
