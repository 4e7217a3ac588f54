// A new, empty JAM base.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "config/plug_ins.h"

namespace tovel::bases::jam {

// Makes the files of "<base>" that are missing, exclusively: "<base>.jdt" and "<base>.jdx"
// empty, "<base>.jlr" empty (kept as it is when one is already there: JAM readers refuse a
// base without it), and last "<base>.jhr" holding the header information block. A base
// whose making was cut short (empty .jdt or .jdx, or the .jhr of an empty base, without the
// rest) is completed, with a level-1 line. False, with nothing made, when a file there
// holds anything more (messages): such a base is never made again. Any failure to make a
// file is fatal and leaves none of the files it made behind. With BaseMaking::kCheck only
// the answer is given and nothing is made.
[[nodiscard]] bool create_new_jambase(const std::string& base,
                                      config::BaseMaking what = config::BaseMaking::kMake);
// The same for many bases (made together: their headers synced together, their
// directory once); the index of the first refused, nullopt when all are made.
[[nodiscard]] std::optional<std::size_t> create_new_jambases(std::span<const std::string> bases,
                                                             config::BaseMaking what);

}  // namespace tovel::bases::jam
