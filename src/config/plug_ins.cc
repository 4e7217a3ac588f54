// The plug-in slots of the configuration reader, kept in the configuration state, and the
// password masking that stands in when no DATA-block code says otherwise.
#include "config/internal.h"
#include "config/state.h"
#include "config/text_helpers.h"
#include "core/run_state.h"
#include "message/address.h"

namespace tovel::config {

// Every type whose name begins with PASSWORD is masked, also a misspelt one: the reader
// logs a line before its type is checked.
std::string mask_password_line(std::string_view type, std::string_view line) {
  if (!istarts_with(type, "PASSWORD")) return std::string(line);
  if (iequals(type, "PASSWORDADDRESS")) {
    // Every word but an address is masked, so a line with its words swapped shows no
    // password either.
    std::string shown, rest(line), word;
    while (get_word(rest, word)) {
      if (!shown.empty()) shown += ' ';
      shown += message::parse_addr(word) ? word : "********";
    }
    return shown;
  }
  std::string rest(line), word;
  get_word(rest, word);
  return rest.empty() ? "********" : "******** " + rest;
}

void set_data_block_handlers(RunState& r, const DataBlockHandlers& handlers) {
  DataBlockHandlers& slot = state(r).data_handlers;
  if (handlers.tag_defined) slot.tag_defined = handlers.tag_defined;
  if (handlers.add_line) slot.add_line = handlers.add_line;
  if (handlers.shown_line) slot.shown_line = handlers.shown_line;
}

const DataBlockHandlers& data_block_handlers(const ConfigState& s) {
  return s.data_handlers;
}

std::string shown_data_line(RunState& r, std::string_view type, std::string_view line) {
  return state(r).data_handlers.shown_line(type, line);
}

void set_area_handler(RunState& r, AreaKind kind, AreaHandler handler) {
  state(r).area_handlers[index_of(kind)] = handler;
}
AreaHandler area_handler(const ConfigState& s, AreaKind kind) {
  return s.area_handlers[index_of(kind)];
}

void set_base_creator(RunState& r, AreaKind kind, BaseCreator create) {
  state(r).base_creators[index_of(kind)] = create;
}
BaseCreator base_creator(const ConfigState& s, AreaKind kind) {
  return s.base_creators[index_of(kind)];
}

void set_echo_area_handler(RunState& r, EchoAreaHandler handler) {
  state(r).echo_handler = handler;
}
EchoAreaHandler echo_area_handler(const ConfigState& s) {
  return s.echo_handler;
}

void set_archiver_file_reader(RunState& r, ArchiverFileReader reader) {
  state(r).archiver_reader = reader;
}
ArchiverFileReader archiver_file_reader(const ConfigState& s) {
  return s.archiver_reader;
}

}  // namespace tovel::config
