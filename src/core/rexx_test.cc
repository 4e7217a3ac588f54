#include "core/rexx.h"

#include <gtest/gtest.h>

namespace tovel {
namespace {

// The user's REGINA_OPTIONS and what it must become; nullopt: left as it is.
TEST(InterpreterOptions, UnknownFunctionsBecomeErrorsUnlessTheUserChose) {
  struct Case {
    std::optional<std::string> user;
    std::optional<std::string> want;
  } cases[] = {
      {std::nullopt, "NOEXT_COMMANDS_AS_FUNCS"},
      {"", "NOEXT_COMMANDS_AS_FUNCS"},
      {"  ", "NOEXT_COMMANDS_AS_FUNCS"},
      {"LINEOUTTRUNC", "LINEOUTTRUNC NOEXT_COMMANDS_AS_FUNCS"},
      {"ext_commands_as_funcs", std::nullopt},
      {"LINEOUTTRUNC EXT_COMMANDS_AS_FUNCS", std::nullopt},
      {"NoExt_Commands_As_Funcs FLUSHSTACK", std::nullopt},
      // A longer word holding the name is another option.
      {"XEXT_COMMANDS_AS_FUNCS", "XEXT_COMMANDS_AS_FUNCS NOEXT_COMMANDS_AS_FUNCS"},
      {"EXT_COMMANDS_AS_FUNCSX", "EXT_COMMANDS_AS_FUNCSX NOEXT_COMMANDS_AS_FUNCS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(interpreter_options(c.user), c.want) << c.user.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tovel
