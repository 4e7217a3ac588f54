#include "bases/squish/sq_create.h"

#include "bases/new_base.h"
#include "bases/squish/sq_base.h"

namespace tovel::bases::squish {

void create_new_sqbase(const std::string& base) {
  NewBaseFiles files("create_new_sqbase");
  files.make_empty(base + ".sqi");
  files.make_with(base + ".sqd", SqBase::empty().encode());
  files.keep();
}

}  // namespace tovel::bases::squish
