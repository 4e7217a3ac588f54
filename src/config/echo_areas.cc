// ECHOAREA and BADAREA: "tag path|-0 [flags] links...". An echo area records its links and,
// unless it passes mail through, defines a FIDO, SQUISH or JAM area of its own tag that
// carries echomail. BADAREA must be the last echo-area line.
#include <cstdio>
#include <optional>

#include "config/areas.h"
#include "config/text_helpers.h"
#include "core/ascii.h"
#include "core/log.h"
#include "message/address.h"

namespace tovel::config {
namespace {

// The type a "-x" word names; an unknown one is logged and names none.
std::optional<EchoType> echo_type_flag(const std::string& word) {
  char c = word.size() > 1 ? word[1] : '\0';
  switch (c) {
    case '$':
      log_msg(4, "type is squish\n");
      return EchoType::kSquish;
    case 'J':
    case 'j':
      log_msg(4, "type is jam\n");
      return EchoType::kJam;
    case 'F':
    case 'f':
      log_msg(4, "type is msg\n");
      return EchoType::kMsg;
    case '0':
      log_msg(4, "type is pass\n");
      return EchoType::kPass;
    default:
      logf(4, "unknown flag -%s, ignored\n", word.substr(1, 1).c_str());
      return std::nullopt;
  }
}

// The flags and links after the path word. False on an address that does not parse.
bool read_echo_words(std::string rest, EchoArea& echo, std::optional<EchoType>& type) {
  std::string word;
  while (get_word(rest, word)) {
    if (word.front() == '-') {
      if (!type) type = echo_type_flag(word);
      continue;
    }
    auto link = message::parse_addr(word);
    if (!link) {
      std::fprintf(stderr, "incorrect addr: `%s'\n", printable(word).c_str());
      return false;
    }
    logf(4, "got link: `%s'\n", word.c_str());
    echo.links.insert(echo.links.begin(), *link);
  }
  return true;
}

AreaKind area_type_of(EchoType type) {
  if (type == EchoType::kSquish) return AreaKind::kSquish;
  if (type == EchoType::kJam) return AreaKind::kJam;
  return AreaKind::kFido;
}

}  // namespace

bool def_echo(RunState& r, const std::string& arg, const std::string& prefix, bool bad_area) {
  AreaLists& lists = areas(r);
  if (lists.bad_area_defined) {
    std::fputs("bad area already defined\n", stderr);
    return false;
  }
  if (bad_area) {
    log_msg(4, "define badarea\n");
    lists.bad_area_defined = true;
  }
  EchoArea echo;
  echo.bad = bad_area;
  std::string rest = arg, word;
  if (!get_word(rest, word)) return false;
  echo.tag = word;
  logf(4, "def_echo: got atag: `%s'\n", echo.tag.c_str());

  std::optional<EchoType> type;
  std::string path;
  if (!get_word(rest, word)) return false;
  if (word.front() == '-') {
    if (word != "-0") return false;
    log_msg(4, "type is pass\n");
    type = EchoType::kPass;
  } else {
    path = word;
    logf(4, "def_echo: got apath: `%s'\n", path.c_str());
  }
  if (!read_echo_words(rest, echo, type) || echo.links.empty()) return false;
  if (!type) {
    log_msg(4, "type is msg\n");
    type = EchoType::kMsg;
  }
  echo.type = *type;

  if (echo.type != EchoType::kPass) {
    AreaDef def;
    def.tag = to_upper(echo.tag);
    def.echomail = true;
    define_message_area(r, area_type_of(echo.type), path, std::move(def), prefix);
  }
  lists.echo_areas.insert(lists.echo_areas.begin(), std::move(echo));
  return true;
}

}  // namespace tovel::config
