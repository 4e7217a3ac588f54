// Running outside programs (archivers) without a shell, and splitting their configured
// command lines into words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovel::os {

// Runs argv[0] with the arguments argv[1..] and waits for it. A bare name is searched in
// PATH; a name holding '/' is a path (relative to the current directory). No shell is
// involved, nothing is appended to the name. The program reads /dev/null as standard input,
// shares standard output and error, and starts with default signal handling and an empty
// signal mask. A non-empty working_dir becomes its current directory (ours never changes).
// Returns the program's exit status (0..255), or -1 when it could not be started (missing,
// not executable, working directory missing, empty argv) or ended by a signal.
int run_program(const std::vector<std::string>& argv, const std::string& working_dir = "");

// Splits a configured command line into words: blanks (spaces and tabs) separate words,
// and a "..." stretch belongs to the word it is in, blanks included, with the quotes
// removed (`"a b"c` is one word `a bc`; `""` is an empty word). An unclosed quote runs to
// the end of the text.
std::vector<std::string> split_command_words(std::string_view text);

}  // namespace tovel::os
