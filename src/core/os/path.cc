/*
 * Shapes path strings byte by byte, leaving ".." parts and symbolic links as they are.
 * normalize_dir folds slashes before it strips "./", and make_absolute strips "./" before join
 * puts the current directory in front.
 */
#include "core/os/path.h"

#include "core/os/env.h"

namespace tovel::os {
namespace {

// Loops because "././x" holds the prefix twice. The slashes after each "./" go too, or ".//x"
// would turn into the absolute "/x".
std::string_view drop_leading_dot_slash(std::string_view path) {
  while (path.size() >= 2 && path[0] == '.' && path[1] == '/') {
    path.remove_prefix(2);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  }
  return path;
}

std::string fold_slashes(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

}  // namespace

std::string join(std::string_view dir, std::string_view name) {
  if (dir.empty() || (!name.empty() && name.front() == '/')) return std::string(name);
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  // For the directory "/" the loop above has left nothing, so this slash is what restores the
  // root: "/" and "etc" give "/etc".
  out += '/';
  out.append(name);
  return out;
}

std::string normalize_dir(std::string_view path) {
  std::string folded = fold_slashes(path);
  if (folded == "/") return folded;
  std::string out(drop_leading_dot_slash(folded));
  // A lone "." has no slash for the helper to match, so it is emptied here.
  if (out == ".") out.clear();
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string base_name(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Keeps the slash, so dir_name(p) + base_name(p) gives p back.
std::string dir_name(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string file_part_any_sep(std::string_view path) {
  auto sep = path.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::optional<std::string> make_absolute(std::string_view path) {
  std::string out;
  if (!path.empty() && path.front() == '/') {
    out = std::string(path);
  } else {
    std::string cwd = current_dir();
    if (cwd.empty()) return std::nullopt;
    out = join(cwd, drop_leading_dot_slash(path));
  }
  if (path_too_long(out)) return std::nullopt;
  return out;
}

}  // namespace tovel::os
