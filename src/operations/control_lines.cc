#include "operations/control_lines.h"

#include <cctype>
#include <optional>

#include "core/ascii.h"
#include "core/log.h"
#include "core/run.h"
#include "message/parse.h"
#include "nodelist/routing.h"

namespace tovel::operations {

using message::FtnAddress;
using message::KludgeId;
using message::LineList;

namespace {

// One past the last piece of the line starting at i. An empty element (left by an emptied
// line) is a line of its own and ends the line before it.
std::size_t end_of(const LineList& lines, std::size_t i) {
  if (i < lines.size() && lines[i].empty()) return i + 1;
  for (; i < lines.size(); ++i) {
    if (message::line_ends_at(lines, i)) return i + 1;
    if (i + 1 < lines.size() && lines[i + 1].empty()) return i + 1;
  }
  return lines.size();
}

bool starts_at(const LineList& lines, std::size_t i) {
  return i == 0 || i >= lines.size() || message::line_ends_at(lines, i - 1) ||
         lines[i - 1].empty() || lines[i].empty();
}

std::string line_at(const LineList& lines, std::size_t i) {
  std::string out;
  for (std::size_t e = end_of(lines, i); i < e; ++i) out += lines[i];
  return out;
}

// Replaces the logical line starting at i (all its pieces) by the one piece `line`.
void replace_line(LineList& lines, std::size_t i, std::string line) {
  std::size_t end = end_of(lines, i);
  lines[i] = std::move(line);
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
              lines.begin() + static_cast<std::ptrdiff_t>(end));
}

// Removes the logical line starting at i; the number of pieces removed.
std::size_t remove_line(LineList& lines, std::size_t i) {
  std::size_t end = end_of(lines, i);
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i),
              lines.begin() + static_cast<std::ptrdiff_t>(end));
  return end - i;
}

// The origin line starting at i gets `addr`; a line of several pieces is split again.
void replace_origin_at(LineList& lines, std::size_t i, const FtnAddress& addr) {
  std::string line = line_at(lines, i);
  std::string changed = replace_origin(line, addr);
  if (changed == line) return;
  std::size_t end = end_of(lines, i);
  LineList pieces = message::split_text(changed);
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i),
              lines.begin() + static_cast<std::ptrdiff_t>(end));
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin(), pieces.end());
}

std::string intl_value(const message::MsgHeader& h) {
  return strprintf("%u:%u/%u %u:%u/%u", h.dest.zone, h.dest.net, h.dest.node, h.orig.zone,
                   h.orig.net, h.orig.node);
}

}  // namespace

void change_netmail_kludges(RunState& r, message::MsgHeader& h, LineList& lines,
                            std::string_view system) {
  FtnAddress own = message::match_aka(r, system, h.dest).address;
  std::optional<std::string> topt;
  std::optional<std::string> fmpt;
  if (h.dest.point != 0) topt = strprintf("\x01TOPT %u\r", h.dest.point);
  if (h.orig.point != 0)
    fmpt = strprintf(
        "\x01"
        "FMPT %u\r",
        h.orig.point);

  std::optional<std::size_t> old_fmpt;
  std::optional<std::size_t> old_topt;
  std::size_t place = 0;  // where new FMPT and TOPT lines go: after the DOMAIN and INTL lines
  for (std::size_t i = 0; i < lines.size(); i = end_of(lines, i)) {
    const std::string& piece = lines[i];
    if (message::is_origin_line(piece)) {
      replace_origin_at(lines, i, h.orig);
      continue;
    }
    const message::KludgeDef* k = message::kludge_name(piece);
    if (k == nullptr) continue;
    switch (k->id) {
      case KludgeId::kDomain:
        replace_line(lines, i, "");
        ++place;
        break;
      case KludgeId::kFmpt:
        if (fmpt) {
          replace_line(lines, i, *fmpt);
          fmpt.reset();
        } else {
          old_fmpt = i;
        }
        break;
      case KludgeId::kTopt:
        if (topt) {
          replace_line(lines, i, *topt);
          topt.reset();
        } else {
          old_topt = i;
        }
        break;
      case KludgeId::kIntl:
        h.intl = intl_value(h);
        replace_line(lines, i, "\x01INTL " + h.intl + "\r");
        ++place;
        break;
      case KludgeId::kVia:
        if (end_of(lines, i) == lines.size()) {
          replace_line(lines, i, message::make_via_line(r, own));
        }
        break;
      default:
        break;
    }
  }

  if (old_fmpt) {
    std::size_t removed = remove_line(lines, *old_fmpt);
    if (old_topt && *old_topt > *old_fmpt) *old_topt -= removed;
  }
  if (old_topt) remove_line(lines, *old_topt);
  // Never inside a long line: the place moves down to the next line start.
  if (place > lines.size()) place = lines.size();
  while (!starts_at(lines, place)) ++place;
  auto at = lines.begin() + static_cast<std::ptrdiff_t>(place);
  if (fmpt) at = lines.insert(at, *fmpt);
  if (topt) lines.insert(at, *topt);
}

void change_echomail_kludges(RunState& r, const message::MsgHeader& h, LineList& lines) {
  std::string origin = message::format_addr(h.orig);
  if (!h.orig.domain.empty()) origin += "@" + h.orig.domain;
  for (std::size_t i = 0; i < lines.size(); i = end_of(lines, i)) {
    const std::string& piece = lines[i];
    if (piece.size() >= 6 && iequals(std::string_view(piece).substr(0, 6), "\x01MSGID")) {
      replace_line(lines, i, strprintf("\x01MSGID: %s %08x\r", origin.c_str(), unique_serial(r)));
    } else if (message::is_origin_line(piece)) {
      replace_origin_at(lines, i, h.orig);
    }
  }
}

std::string replace_origin(std::string_view line, const FtnAddress& addr) {
  std::size_t open = line.rfind('(');
  std::size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::string(line);
  }
  std::size_t digit = open + 1;
  while (digit < close && !std::isdigit(static_cast<unsigned char>(line[digit]))) ++digit;
  if (digit >= close) return std::string(line);
  std::string_view old = line.substr(digit, close - digit);
  if (!message::parse_addr(old)) {
    logf(4, "replace_origin: error parsing origin address:`%s'\n",
         std::string(line.substr(0, line.find_last_not_of("\r\n") + 1)).c_str());
    return std::string(line);
  }
  FtnAddress plain = addr;
  plain.domain.clear();
  return std::string(line.substr(0, digit)) + message::format_addr(plain) +
         std::string(line.substr(close));
}

void apply_route_option(RunState& r, const std::string& route, message::MsgHeader& h) {
  if (route.empty()) return;
  if (auto to = message::parse_addr(route)) {
    h.route_to = *to;
    return;
  }
  logf(4, "set_route: `%s' is not valid ADDR, try block route\n", route.c_str());
  nodelist::set_route(r, route, h);
}

}  // namespace tovel::operations
