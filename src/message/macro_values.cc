// The built-in macro table and its two look-ups.
#include <cstdio>

#include "core/ascii.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/run_state.h"
#include "core/timefmt.h"
#include "core/version.h"
#include "message/area_facts.h"
#include "message/dates.h"
#include "message/macros.h"
#include "message/msg.h"
#include "message/seen_by.h"
#include "message/state.h"
#include "message/vocab.h"

namespace tovel::message {
namespace {

constexpr std::size_t kBoundedMax = 255;

std::string local_date() {
  auto tm = os::local_time(os::now());
  if (!tm) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", (tm->tm_mon + 1) % 100, tm->tm_mday % 100,
                tm->tm_year % 100);
  return buf;
}

std::string local_clock() {
  auto tm = os::local_time(os::now());
  return tm ? format_hms(*tm) : "";
}

// Domain of the own address chosen towards `addr` by the current area's SYSTEM block.
std::string own_domain(RunState& r, const FtnAddress& addr) {
  return match_aka(r, macro_context(r).current_area_system(), addr).address.domain;
}

std::string own_system(RunState& r) {
  std::string system = macro_context(r).current_area_system();
  const Current& m = current(r);
  if (m.CurMsgNum == 0 || system.empty()) return format_addr(main_address(r));
  return format_addr(match_aka(r, system, m.CurMsg.dest).address);
}

// INTL is "destination origin": INTLTO is the first word, INTLFROM what follows it.
std::string intl_word(std::string_view intl, bool first, Engine engine) {
  if (engine == Engine::kUnbounded) intl = intl.substr(0, 99);
  std::size_t blank = intl.find(' ');
  if (first) return std::string(intl.substr(0, blank));
  if (blank == std::string_view::npos) return {};
  std::string_view rest = intl.substr(blank);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return std::string(rest);
}

// What a packet macro gives outside a packet area, or in a PKT area before a packet is
// open: empty in the bounded engine; nullopt (left unexpanded) in the other. Nothing more
// to say when the packet's value is there.
std::optional<std::optional<std::string>> outside_packet(const MacroContext& context,
                                                         Engine engine) {
  auto kind = context.current_area_kind();
  if (!kind || !is_packet_kind(*kind)) {
    if (engine == Engine::kBounded) return std::optional<std::string>("");
    return std::optional<std::string>();
  }
  if (*kind == AreaKind::kPkt && engine == Engine::kUnbounded && !context.packet_open()) {
    return std::optional<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> packet_file(RunState& r, Engine engine) {
  const MacroContext& context = macro_context(r);
  if (auto outside = outside_packet(context, engine)) return *outside;
  auto file = context.packet_file();
  if (!file) return engine == Engine::kBounded ? std::optional<std::string>("") : std::nullopt;
  return file;
}

std::optional<std::string> packet_address(RunState& r, bool from, Engine engine) {
  const MacroContext& context = macro_context(r);
  if (auto outside = outside_packet(context, engine)) return *outside;
  auto addr = from ? context.packet_from() : context.packet_to();
  if (!addr) return engine == Engine::kBounded ? std::optional<std::string>("") : std::nullopt;
  return format_addr(*addr);
}

// The SEEN-BY entries of the message in memory; in the bounded engine only the entries
// that fit whole, so that a cut never names another system.
std::string seen_by(RunState& r, Engine engine) {
  auto entries = seen_by_entries(current(r).MsgText);
  return format_entries(entries, engine == Engine::kBounded ? kBoundedMax : std::string::npos);
}

enum class Need { kNone, kMessage, kPacket, kMissing };

struct MacroDef {
  const char* name;
  Need need;
  std::optional<std::string> (*value)(RunState&, Engine);
};

using H = MsgHeader;
const H& cur(RunState& r) {
  return current(r).CurMsg;
}
const H& old(RunState& r) {
  return current(r).OldMsg;
}

#define MACRO(name, need, expr)                              \
  {                                                          \
    name, need, [](RunState& r, Engine e) -> std::optional<std::string> { \
      (void)r;                                                           \
      (void)e;                                                           \
      return expr;                                           \
    }                                                        \
  }

const MacroDef kMacros[] = {
    MACRO("ATTRIBUTES", Need::kMessage, attributes_text(cur(r))),
    MACRO("FROM", Need::kMessage, format_addr(cur(r).orig)),
    MACRO("FROMDOMAIN", Need::kMessage, own_domain(r, cur(r).orig)),
    MACRO("FROMNAME", Need::kMessage, cur(r).from_name),
    MACRO("INTLFROM", Need::kMessage, intl_word(cur(r).intl, false, e)),
    MACRO("INTLTO", Need::kMessage, intl_word(cur(r).intl, true, e)),
    MACRO("LINECOUNT", Need::kMessage, std::to_string(cur(r).body_lines)),
    MACRO("LOCALDATE", Need::kNone, local_date()),
    MACRO("LOCALTIME", Need::kNone, local_clock()),
    MACRO("MSGIDFROM", Need::kMessage, cur(r).msgid),
    MACRO("MSGLENGTH", Need::kMessage, std::to_string(text_length(current(r)))),
    MACRO("NODELIST", Need::kMissing, std::nullopt),
    MACRO("PROGRAM", Need::kNone, std::string(kProgramName) + " " + kVersion),
    MACRO("REPLYTO", Need::kMessage, cur(r).reply),
    MACRO("ROUTETO", Need::kMessage, format_addr(cur(r).route_to)),
    MACRO("SEENBY", Need::kMessage, seen_by(r, e)),
    MACRO("SUBJECT", Need::kMessage, cur(r).subject),
    MACRO("SYSOP", Need::kMissing, std::nullopt),
    MACRO("SYSTEM", Need::kNone, own_system(r)),
    MACRO("SYSTEMTIME", Need::kNone, via_stamp(r)),
    MACRO("TIME", Need::kMessage, cur(r).date),
    MACRO("TO", Need::kMessage, format_addr(cur(r).dest)),
    MACRO("TODOMAIN", Need::kMessage, own_domain(r, cur(r).dest)),
    MACRO("TONAME", Need::kMessage, cur(r).to_name),
    MACRO("TZ", Need::kNone, strprintf("%+d", utc_offset(r))),
    MACRO("OLDATTRIBUTES", Need::kMessage, attributes_text(cur(r))),
    MACRO("OLDFROM", Need::kMessage, format_addr(old(r).orig)),
    MACRO("OLDFROMDOMAIN", Need::kMessage, own_domain(r, old(r).orig)),
    MACRO("OLDFROMNAME", Need::kMessage, old(r).from_name),
    MACRO("OLDINTLFROM", Need::kMessage, intl_word(old(r).intl, false, e)),
    MACRO("OLDINTLTO", Need::kMessage, intl_word(old(r).intl, true, e)),
    MACRO("OLDLINECOUNT", Need::kMessage, std::to_string(old(r).body_lines)),
    MACRO("OLDMSGIDFROM", Need::kMessage, old(r).msgid),
    MACRO("OLDMSGLENGTH", Need::kMessage, std::to_string(old(r).text_length)),
    MACRO("OLDREPLYTO", Need::kMessage, old(r).reply),
    MACRO("OLDROUTETO", Need::kMessage, format_addr(old(r).route_to)),
    MACRO("OLDSUBJECT", Need::kMessage, old(r).subject),
    MACRO("OLDTIME", Need::kMessage, old(r).date),
    MACRO("OLDTO", Need::kMessage, format_addr(old(r).dest)),
    MACRO("OLDTODOMAIN", Need::kMessage, own_domain(r, old(r).dest)),
    MACRO("OLDTONAME", Need::kMessage, old(r).to_name),
    MACRO("PKTFILE", Need::kPacket, packet_file(r, e)),
    MACRO("PKTFROM", Need::kPacket, packet_address(r, true, e)),
    MACRO("PKTTO", Need::kPacket, packet_address(r, false, e)),
};
#undef MACRO

const MacroDef* find_macro(std::string_view name) {
  for (const auto& m : kMacros) {
    if (iequals(name, m.name)) return &m;
  }
  return nullptr;
}

}  // namespace

std::optional<AreaKind> MacroContext::current_area_kind() const {
  return std::nullopt;
}
std::string MacroContext::current_area_system() const {
  return {};
}
bool MacroContext::packet_open() const {
  return false;
}
std::optional<FtnAddress> MacroContext::packet_from() const {
  return std::nullopt;
}
std::optional<FtnAddress> MacroContext::packet_to() const {
  return std::nullopt;
}
std::optional<std::string> MacroContext::packet_file() const {
  return std::nullopt;
}

std::optional<std::string> macro_value(RunState& r, std::string_view name, Engine engine) {
  const MacroDef* m = find_macro(name);
  if (m == nullptr) return std::nullopt;
  if (m->need == Need::kMissing) {
    logf(0, "macro not yet implemented: `%s'\n", m->name);
    return std::nullopt;
  }
  bool needs_message =
      m->need == Need::kMessage || (m->need == Need::kPacket && engine == Engine::kBounded);
  if (needs_message && current(r).CurMsgNum == 0) {
    log_msg(4, "expanding macro: no active message in memory\n");
    return std::nullopt;
  }
  if (engine == Engine::kBounded) logf(4, "macro to expand: `%s'\n", m->name);
  auto value = m->value(r, engine);
  if (!value) return std::nullopt;
  if (engine == Engine::kBounded) {
    value->resize(std::min(value->size(), kBoundedMax));
    logf(4, "expanded macro: `%s'\n", value->c_str());
  }
  return value;
}

}  // namespace tovel::message
