#include "bases/squish/sq_create.h"

#include <algorithm>

#include "bases/new_base.h"
#include "bases/squish/sq_base.h"

namespace tovel::bases::squish {
namespace {

bool is_new_sqd(ByteSpan bytes) {
  auto empty = SqBase::empty().encode();
  return std::equal(bytes.begin(), bytes.end(), empty.begin(), empty.end());
}

}  // namespace

std::optional<std::size_t> create_new_sqbases(std::span<const std::string> bases,
                                              config::BaseMaking what) {
  auto header = SqBase::empty().encode();
  const BaseFile files[] = {
      {".sqi", {}},
      {".sqd", {header.begin(), header.end()}, false, &is_new_sqd},
  };
  return make_bases_files("create_new_sqbase", bases, files, what == config::BaseMaking::kCheck);
}

bool create_new_sqbase(const std::string& base, config::BaseMaking what) {
  return !create_new_sqbases(std::span(&base, 1), what);
}

}  // namespace tovel::bases::squish
