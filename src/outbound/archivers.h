// The archivers of a run: the definitions read from the archiver file (COMPRESSFILE), the
// recognition of an archive's archiver by its ident bytes, and the work directory Unpack
// extracts into. Packing and unpacking run these programs through start_packer (packer.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovel {
struct RunState;
}

namespace tovel::outbound {

inline constexpr std::size_t kArchiverNameMax = 19;
inline constexpr std::size_t kExtensionMax = 3;
inline constexpr std::size_t kIdentMax = 128;
// Longest line of the archiver file; a longer one is an error, not two lines.
inline constexpr std::size_t kArchiverLineMax = 254;

// A command of the archiver file, split into words once when the file is read: the
// program's full path, then its arguments. Placeholders (%a, %f, %d) stay in the words
// until complete_command (packer.h) fills them in; no shell ever sees them.
struct Command {
  std::vector<std::string> words;
  // The words joined by blanks, for the log.
  std::string text() const;
};

struct ArchiverDef {
  std::string name;       // the section's name (ADDRESSPACKER lines and the log use it)
  std::string extension;  // at most 3 characters
  // Where the ident stands: 0 or more counts from the start of the file, a negative value
  // back from its end (-22: the last 22 bytes begin with it).
  std::int32_t ident_offset = 0;
  std::string ident;  // 1 to 128 bytes
  Command add;        // holds %a (archive) and %f (files)
  Command extract;    // holds %a and %f, and may hold %d (the directory to extract into)
  std::string view;   // kept and logged, not used
  int ratio = 0;      // expected unpacked size / packed size, in tenths; 0: not configured
};

struct ArchiverState {
  static constexpr const char* kStateName = "archivers";
  // In file order, which is the order detection tries them in.
  std::vector<ArchiverDef> archivers;
  // Where Unpack extracts to when set (its second argument); kept for the rest of the run.
  std::string work_dir;
  // The directories cleared of leftover private directories in this run (clear_leftovers),
  // each with the prefix it was cleared of.
  std::vector<std::string> cleared;
};

ArchiverState& archiver_state(RunState& r);

// Makes the state and plugs the archiver file reader and the archiver look-up of
// ADDRESSPACKER lines into the configuration reader; free_config empties the list.
void install(RunState& r);

// The definitions of the archiver file `path` whose text is `text`. Every error is fatal,
// with the prefix "<path> -- line #<n>,". The programs of Add and Extract lines are looked
// up as they are read (a name with '/' relative to the home directory, then as given; a
// bare name in PATH) and stored with their full paths.
std::vector<ArchiverDef> parse_archiver_file(RunState& r, const std::string& path,
                                             std::string_view text);

// Reads the archiver file into the run's list (replacing it) and logs every definition at
// level 5. False, logged at level 3, when the file cannot be read.
bool read_compress_cfg(RunState& r, const std::string& path);

// The definition named `name` (without regard to case), or null.
const ArchiverDef* find_archiver(RunState& r, std::string_view name);

// The first definition, in list order, whose ident stands at its offset in the archive,
// or null. An ident that would stand before the start or past the end of the file is no
// match. Failures to open or read the archive are logged at level 0 and end the detection.
const ArchiverDef* detect_arctype(RunState& r, const std::string& archive);

}  // namespace tovel::outbound
