// The REXX functions of the area definitions: GetAreaList, GetEchoName and GetEchoLinks.
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/rexx_functions.h"
#include "core/ascii.h"
#include "message/address.h"
#include "message/msg.h"
#include "message/text.h"

namespace tovel {
namespace {

constexpr std::size_t kStemNameMax = 120;

// A stem base as the functions pass it to the interpreter: upper case, ending with '.'.
std::string stem_base(std::string name) {
  if (name.empty() || name.back() != '.') name += '.';
  return to_upper(name);
}

std::vector<std::string> formatted_links(RunState& r, std::string_view tag) {
  std::vector<std::string> out;
  if (const config::EchoArea* echo = config::find_echo_area(r, tag)) {
    for (const message::FtnAddress& link : echo->links) out.push_back(message::format_addr(link));
  }
  return out;
}

}  // namespace

// GetAreaList(stem): the tags of every area but the TEXT ones; a rejected stem name is an
// incorrect call.
void rx_get_area_list(RexxCall& call) {
  call.need_args(1);
  std::string stem = stem_base(call.arg(0, kStemNameMax));
  if (!set_stem_list(stem, config::area_tag_list(call.state()))) {
    call.set_incorrect_call();
    return;
  }
  call.set_result(std::string());
}

// GetEchoName(): the tag of the AREA line that opens the text of the current message,
// after its leading kludges and SEEN-BY lines; empty when there is none.
void rx_get_echo_name(RexxCall& call) {
  call.need_args(0);
  call.set_result(message::area_tag(message::current(call.state()).MsgText).value_or(""));
}

// GetEchoLinks(tag[, stem]): the links of the echo area, as one text or into a stem.
void rx_get_echo_links(RexxCall& call) {
  call.need_args_range(1, 2);
  std::vector<std::string> links = formatted_links(call.state(), call.arg(0, config::kAreaTagMax));
  if (!call.has(1)) {
    std::string text;
    for (const std::string& link : links) text += (text.empty() ? "" : " ") + link;
    call.set_result(std::move(text));
    return;
  }
  std::string stem = stem_base(call.arg(1, kStemNameMax, kArgTrim | kArgExpand));
  // A name the interpreter refuses ends the run.
  set_stem_list_or_fatal(stem, links);
  call.set_result(std::string());
}

}  // namespace tovel
