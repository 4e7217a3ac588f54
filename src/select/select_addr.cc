// Selectors of the types built around addresses: ADDRESS, ADDRESSNAME, the age and length
// types, the two password types, READDRESSLIST, ROUTING, SYSTEM and the nodelist types.
#include "config/data_formats.h"
#include "config/data_parsers.h"
#include "core/ascii.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "message/lookups.h"
#include "message/vocab.h"
#include "select/internal.h"
#include "select/selectors.h"
#include "select/state.h"

namespace tovel::select {
namespace {

using message::kAddrAny;

// The address test of the selectors that log each comparison: "<who>: compare `<addr>' in
// msg and `<pattern>' in block<end>".
bool logged_match(RunState& r, const char* who, const char* end, const FtnAddress& addr,
                  const FtnAddress& pattern, bool relaxed) {
  // This runs once per block line, so the addresses are formatted only when the log wants them.
  if (log_wanted(4)) {
    logf(4, "%s: compare `%s' in msg and `%s' in block%s", who, message::format_addr(addr).c_str(),
         message::format_addr(pattern).c_str(), end);
  }
  return pattern_match(r, addr, pattern, relaxed);
}

// The name test of ADDRESSNAME: the line's expression when it has one, else text_match.
bool name_matches(RunState& r, const std::string& name, const std::string& wanted,
                  const std::optional<Expression>& expr, bool relaxed) {
  // An expression decides alone; neither relaxed nor macro expansion applies to it.
  if (expr) return expr->search(name);
  return text_match(name, expanded_line(r, wanted), relaxed);
}

// "msg older than the age": now minus the age compared, unsigned, with the message time,
// so a time that could not be read (0) is older than any age.
bool older_than(std::int64_t time, std::int64_t age) {
  // With now = 4,000,000 and an age of 30 days (2,592,000 seconds) the limit is 1,408,000. A time
  // of 1,000,000 passes; a time of exactly 1,408,000 does not, as the comparison is strict.
  return static_cast<std::uint64_t>(os::now() - age) > static_cast<std::uint64_t>(time);
}

// The direct data of MESSAGEAGE and PROCESSAGE: an age word and an optional pattern.
config::AgeLine direct_age(const Request& q, const char* who) {
  std::string rest(q.text);
  std::string word = take_word(rest);
  auto age = config::parse_age(word);
  if (!age) fatalf("%s error: (direct data), incorrect age : `%s'", who, word.c_str());
  // An age without a pattern applies to any address.
  if (rest.empty()) return {*age, config::any_address()};
  // Only the first word after the age is read as the pattern; words behind it are not looked at.
  auto pattern = message::parse_addr_pattern(take_word(rest));
  if (!pattern) {
    fatalf("%s error: (direct data) incorrect address : `%s'\n", who, std::string(q.text).c_str());
  }
  return {*age, *pattern};
}

template <DataType T>
bool age_select(const Request& q, std::int64_t time, const char* who, const char* missing) {
  const FtnAddress& addr = side_address(q);
  if (q.direct) {
    config::AgeLine line = direct_age(q, who);
    return older_than(time, line.age) && pattern_match(q.run, addr, line.pattern, false);
  }
  for (const config::AgeLine& line : need_block<T>(q, missing).lines) {
    if (older_than(time, line.age) && pattern_match(q.run, addr, line.pattern, false)) return true;
  }
  return false;
}

// Relaxed waives the password and leaves the decision to the caller's address or name test.
// Otherwise the whole subject must equal the password, case ignored.
bool password_ok(const Request& q, const std::string& password) {
  return q.relaxed || iequals(password, q.msg().subject);
}

}  // namespace

bool select_address(const Request& q) {
  const FtnAddress& addr = side_address(q);
  if (q.direct) {
    auto pattern = message::parse_addr_pattern(q.text);
    if (!pattern) fatalf("incorrect address in `SelectAddr': `%s'\n", std::string(q.text).c_str());
    return logged_match(q.run, "select address", "\n", addr, *pattern, q.relaxed);
  }
  const auto& block =
      need_block<DataType::kAddress>(q, "select_address: no such <Data Address> : `%s'\n");
  // The index answers unless each comparison is to be logged.
  const AddressIndex& index = address_index(q.run.get<SelectState>(), block);
  // A block the index cannot stand for, such as one with a "#" line that asks the nodelists, is
  // walked instead. Both ways must give the same answer, because the log level alone may choose
  // between them.
  if (index.usable && !log_wanted(4)) return index_match(index, addr, q.relaxed);
  for (const FtnAddress& pattern : block.lines) {
    if (logged_match(q.run, "select address", "\n", addr, pattern, q.relaxed)) return true;
  }
  return false;
}

bool select_address_name(const Request& q) {
  const FtnAddress& addr = side_address(q);
  const std::string& name = side_name(q);
  if (q.direct) {
    std::string rest(q.text);
    std::string word = take_word(rest);
    auto pattern = message::parse_addr(word);
    if (!pattern) {
      fatalf("select_addrname error: incorrect address in Data AddressName : `%s' (%s)\n",
             word.c_str(), rest.c_str());
    }
    // A relaxed request without a name would otherwise match any name, since text_match accepts an
    // empty wanted.
    if (rest.empty()) {
      fatalf("select_addrname error: incorrect name in Data AddressName : `%s'\n",
             std::string(q.text).c_str());
    }
    // rest is everything after the address, so a name of two words stays one text. Relaxed loosens
    // both halves, the point and the name.
    return pattern_match(q.run, addr, *pattern, q.relaxed) &&
           text_match(name, config::cut(rest, message::kNameMax), q.relaxed);
  }
  const auto& block =
      need_block<DataType::kAddressName>(q, "select_addrname: no such <Data AddressName> : `%s'\n");
  for (const config::AddressNameLine& line : block.lines) {
    // Both halves must hold on one line; an address from one line and a name from another make no
    // match.
    if (pattern_match(q.run, addr, line.pattern, q.relaxed) &&
        name_matches(q.run, name, line.name, line.expr, q.relaxed)) {
      return true;
    }
  }
  return false;
}

bool select_message_age(const Request& q) {
  return age_select<DataType::kMessageAge>(q, q.msg().msg_time, "select_msgage",
                                           "select_msgage error: no such <Data MsgAge> : `%s'\n");
}

bool select_process_age(const Request& q) {
  const message::MsgHeader& m = q.msg();
  // The time is checked as well as the flag, because older_than takes a time of 0 as older than
  // any age and an unstamped message would pass.
  bool stamped = (m.int_flags & message::kIntLastvia) != 0 && m.last_via_time != 0;
  // Leaving here also means that direct data is not parsed and a missing block is not reported.
  if (!stamped) return false;
  return age_select<DataType::kProcessAge>(
      q, m.last_via_time, "select_prage", "select_prage error: no such <Data ProcessAge> : `%s'\n");
}

bool select_message_length(const Request& q) {
  const FtnAddress& addr = side_address(q);
  std::int64_t length = message::text_length(q.m);
  auto passes = [&](const config::LengthLine& line) {
    // The length must be exceeded, not just reached: a line with 10 refuses a length of 10 and
    // accepts 11. Relaxed drops the length test but keeps the address test, points included.
    return (q.relaxed || line.length < length) && pattern_match(q.run, addr, line.pattern, false);
  };
  if (q.direct) {
    std::string rest(q.text);
    std::string word = take_word(rest);
    // parse_length is asked only for a number word; 16k ends in the fatal message below.
    auto value = config::is_number_word(word) ? config::parse_length(word) : std::nullopt;
    if (!value) fatalf("select_msglen error: incorrect length: %s", word.c_str());
    config::LengthLine line{*value, config::any_address()};
    if (!rest.empty()) {
      // The whole rest is parsed as the pattern here, not just its next word as in direct_age.
      auto pattern = message::parse_addr_pattern(rest);
      if (!pattern) fatalf("select_msglen error: incorrect address: `%s'\n", rest.c_str());
      line.pattern = *pattern;
    }
    return passes(line);
  }
  const auto& block = need_block<DataType::kMessageLength>(
      q, "select_msglen error: no such <Data MessageLenth> : `%s'\n");
  for (const config::LengthLine& line : block.lines) {
    if (passes(line)) return true;
  }
  return false;
}

bool select_password_address(const Request& q) {
  const FtnAddress& addr = side_address(q);
  if (q.direct) {
    std::string rest(q.text);
    // The quotes must go before the comparison, or they would count as part of the password.
    std::string password = unquote(take_word(rest));
    auto pattern = message::parse_addr_pattern(take_word(rest));
    // The word is not shown: with the words swapped it would be the password.
    if (!pattern) {
      fatalf("select_passaddr error: incorrect address in `SelectPasswordAddr': `********'\n");
    }
    // Relaxed waives the password inside password_ok, yet the point is still compared as written.
    return password_ok(q, password) && pattern_match(q.run, addr, *pattern, false);
  }
  const auto& block = need_block<DataType::kPasswordAddress>(
      q, "select_passaddr error: no such <Data PasswordAddress> : `%s'\n");
  for (const config::PasswordAddressLine& line : block.lines) {
    if (password_ok(q, line.password) && pattern_match(q.run, addr, line.address, false)) {
      return true;
    }
  }
  return false;
}

bool select_password_name(const Request& q) {
  const std::string& name = side_name(q);
  if (q.direct) {
    std::string rest(q.text);
    std::string password = unquote(take_word(rest));
    // The password comes first and the name is all that follows: "Secret9 max power" splits into
    // Secret9 and max power, which equals Max Power because iequals ignores case. Relaxed does not
    // loosen the name.
    return iequals(config::cut(rest, message::kNameMax), name) && password_ok(q, password);
  }
  const auto& block = need_block<DataType::kPasswordName>(
      q, "select_passname error: no such <Data PasswordName> : `%s'\n");
  for (const config::PasswordNameLine& line : block.lines) {
    if (iequals(line.name, name) && password_ok(q, line.password)) return true;
  }
  return false;
}

bool select_readdress_list(const Request& q) {
  const FtnAddress& addr = side_address(q);
  const auto& block = need_block<DataType::kReaddressList>(
      q, "select_readdresslist: no such <Data ReAddress> : `%s'\n");
  for (const config::ReaddressLine& line : block.lines) {
    // Of a line such as "1:1/1 2:2/2" only the pattern 1:1/1 is compared. A message to 1:1/1.5
    // therefore passes only when relaxed.
    if (logged_match(q.run, "select_readdresslist", " \n", addr, line.pattern, q.relaxed)) return true;
  }
  return false;
}

bool select_routing(const Request& q) {
  // The destination is used whatever q.dir says, so SelectFrom and SelectTo give the same answer.
  const FtnAddress& dest = q.msg().dest;
  // Only the wanted side can be a wildcard; kAddrAny in the message's own address has no such
  // effect.
  auto field = [](std::uint16_t want, std::uint16_t have) {
    return want == have || want == kAddrAny;
  };
  const auto& block =
      need_block<DataType::kRouting>(q, "select_routing: no such <Data Routing> : `%s'\n");
  for (const config::RoutingLine& line : block.lines) {
    for (const FtnAddress& t : line.targets) {
      if (field(t.zone, dest.zone) && field(t.net, dest.net) && field(t.node, dest.node) &&
          (q.relaxed || field(t.point, dest.point))) {
        return true;
      }
    }
  }
  return false;
}

bool select_system(const Request& q) {
  const FtnAddress& addr = side_address(q);
  const auto& block =
      need_block<DataType::kSystem>(q, "select_system: no such <Data System> : `%s'\n");
  for (const message::SystemLine& line : block.lines) {
    if (logged_match(q.run, "select_system", " \n", addr, line.address, q.relaxed)) return true;
  }
  return false;
}

bool select_nodelist(const Request& q) {
  const auto& block =
      need_block<DataType::kNodelist>(q, "select_nodelist: no such <Data Nodelist> : `%s'\n");
  // The lookups know a block by its position, which is recovered from its address. This works only
  // while need_block returns a reference into the storage of blocks_of and not a copy.
  std::size_t index = &block - config::blocks_of<DataType::kNodelist>(q.run).data();
  return message::nodelist_lookups(q.run).is_listed(index, side_address(q)).has_value();
}

bool select_version9(const Request& q) {
  const auto& block =
      need_block<DataType::kVersion9>(q, "select_v9: no such <Data Version9> : `%s'\n");
  // The position counts among the Version9 blocks only and must not be used for the Nodelist
  // lookup.
  std::size_t index = &block - config::blocks_of<DataType::kVersion9>(q.run).data();
  return message::nodelist_lookups(q.run).is_v9_listed(index, side_address(q)).has_value();
}

}  // namespace tovel::select
