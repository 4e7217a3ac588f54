// The option arguments of the mail-making functions (CopyArea, Move, CreateMail, Bounce,
// ChangeMail): the record NewMsgArgs that says how a new message differs from its base, and
// the reader get_new_msgarg that fills it from options such as "-t @2:5020/1 Ivan Petrov".
//
// An option argument is an option word and a value. The value is direct when it begins
// with "@" ("-s @Hello"), else it names a DATA block ("-s GREETING"). Surrounding quotes
// of at least two characters are removed from either.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bases/pkt/pkt_header.h"
#include "config/data_blocks.h"
#include "message/msg.h"
#include "message/seen_by.h"

namespace tovel {
struct RunState;
}

namespace tovel::operations {

// Longest text of an origin line, tearline, area tag or route.
inline constexpr std::size_t kOptionTextMax = 63;

// How the new message differs from its base. The calling operation fills it with its
// defaults first (from_header gives the base header's fields), then the options change it.
struct NewMsgArgs {
  message::FtnAddress orig;
  std::string from_name;  // at most 35 characters
  message::FtnAddress dest;
  std::string to_name;  // at most 35 characters
  std::string subject;  // at most 71 characters
  std::uint16_t attr = 0;
  std::uint16_t kludge_flags = 0;
  std::uint32_t int_flags = 0;
  std::optional<message::LineList> tpl;             // lines of a template file (-h)
  std::optional<message::LineList> text;            // lines given directly or from a stem (-l)
  std::int32_t tpl_line = 1;                        // body line the template goes before
  std::int32_t text_line = 1;                       // body line the text goes before
  std::optional<std::string> origin;                // text of a new origin line (-o)
  std::optional<std::string> tearline;              // text of a new tearline (-r)
  std::optional<std::string> area_tag;              // tag of a new AREA line (-e): echomail
  std::int64_t date = 0;                            // new message date (-d); 0: none
  std::string route;                                // route address or ROUTING block name (-u)
  std::optional<bases::pkt::PktHeader> pkt_header;  // packet-header settings (-p)
  std::optional<message::Forwarding> forwarding;    // SEEN-BY and PATH of a copy sent on (-b)

  // The addresses, names, subject, attributes and flags of `h`; nothing else set.
  static NewMsgArgs from_header(const message::MsgHeader& h);
};

// Where option values that name REXX stems are read from; the calling script's variables
// unless a test puts something else in.
struct OptionSources {
  config::StemFetch fetch;
  OptionSources();
};

// Reads the option arguments in order into `args`; a later option overwrites an earlier
// one, except -h and -l, which only set a template or text the record does not hold yet.
// Blocks and the template directory are those of run `r`. `prefix` starts the messages
// ("REXX (COPYAREA),"). Unknown options, undefined blocks and unknown attribute names are
// fatal; an unreadable date is logged and ignored; a missing template file is logged and
// leaves the record without a template.
void get_new_msgarg(RunState& r, std::span<const std::string> options, std::string_view prefix,
                    NewMsgArgs& args, const OptionSources& sources = OptionSources());

// Sets (or with a leading "!", clears) the bit named `word` in the attribute word, the
// FLAGS bits or the internal flags, the first table that knows the name. Clearing Intl is
// ignored. An unknown name is fatal ("SetAttribute error: incorrect `<word>'").
void apply_attr_word(std::string_view word, std::uint16_t& attr, std::uint16_t& kludge_flags,
                     std::uint32_t& int_flags);

// Every one of zone, net, node and point of `pattern` that is not a wildcard replaces the
// target's; the pattern's domain replaces the target's.
void merge_addr(const message::FtnAddress& pattern, message::FtnAddress& target);

}  // namespace tovel::operations
