// Scratch directories for the unit tests and fuzz targets: a fresh directory under the
// directory named by an environment variable (TOVEL_TEST_TMP, set by the test runner, unless
// told otherwise) or /tmp, removed with everything in it when the object goes away.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tovel::os::testing {

class TestDir {
 public:
  explicit TestDir(const char* root_var = "TOVEL_TEST_TMP") {
    const char* base = std::getenv(root_var);
    std::string root = base != nullptr && *base != '\0' ? base : "/tmp";
    std::filesystem::create_directories(root);
    std::string templ = root + "/tovel-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    path_ = templ + "/";
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  // The directory, ending with '/'.
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + std::string(name); }

  // Writes a file below the directory and returns its path.
  std::string write(std::string_view name, std::string_view bytes) const {
    std::string p = *this / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // Makes a FIFO `name` in the directory: its path, or "" when it cannot be made.
  std::string make_fifo(std::string_view name) const {
    std::string p = *this / name;
    return ::mkfifo(p.c_str(), 0600) == 0 ? p : std::string();
  }

  // Removes everything below the directory, keeping the directory itself.
  void wipe() const {
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
      entries.push_back(entry.path());
    }
    for (const auto& p : entries) std::filesystem::remove_all(p, ec);
  }

  // The names in the directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The bytes of a file ("<missing>" when it cannot be opened).
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

}  // namespace tovel::os::testing
