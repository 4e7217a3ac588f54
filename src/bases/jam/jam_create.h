// A new, empty JAM base.
#pragma once

#include <string>

namespace tovel::bases::jam {

// Creates the four files of an empty base, exclusively: "<base>.jdt" and "<base>.jdx"
// empty, "<base>.jlr" empty (kept as it is when one is already there: JAM readers refuse a
// base without it), and last "<base>.jhr" holding the header information block. Any
// failure is fatal and leaves none of the files it made behind.
void create_new_jambase(const std::string& base);

}  // namespace tovel::bases::jam
