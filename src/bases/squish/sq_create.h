// A new, empty Squish base.
#pragma once

#include <string>

namespace tovel::bases::squish {

// Creates "<base>.sqi" (empty) and "<base>.sqd" holding the header of an empty base, both
// exclusively. Any failure is fatal and leaves neither file behind.
void create_new_sqbase(const std::string& base);

}  // namespace tovel::bases::squish
