// The installed plug-ins of the configuration reader and the defaults that stand in for
// them. Slots are function-local statics: modules may install from static initialisers.
#include <array>

#include "config/internal.h"
#include "config/text_helpers.h"
#include "core/fatal.h"

namespace tovel::config {
namespace {

bool no_tag_defined(std::string_view) {
  return false;
}

[[noreturn]] void unknown_data_type(const std::string& type, const std::string&, const std::string&,
                                    const std::string& prefix) {
  fatalf("%s unknown data type: `%s'\n", prefix.c_str(), type.c_str());
}

// Every type whose name begins with PASSWORD is masked, also a misspelt one: the reader
// logs a line before its type is checked.
std::string mask_password_line(std::string_view type, std::string_view line) {
  if (!istarts_with(type, "PASSWORD")) return std::string(line);
  std::string rest(line), word;
  get_word(rest, word);
  return rest.empty() ? "********" : "******** " + rest;
}

DataBlockHandlers& data_slot() {
  static DataBlockHandlers handlers{&no_tag_defined, &unknown_data_type, &mask_password_line};
  return handlers;
}

std::array<AreaHandler, 6>& area_slots() {
  static std::array<AreaHandler, 6> slots{};
  return slots;
}

EchoAreaHandler& echo_slot() {
  static EchoAreaHandler slot = nullptr;
  return slot;
}

ArchiverFileReader& archiver_slot() {
  static ArchiverFileReader slot = nullptr;
  return slot;
}

}  // namespace

void set_data_block_handlers(const DataBlockHandlers& handlers) {
  DataBlockHandlers& slot = data_slot();
  if (handlers.tag_defined) slot.tag_defined = handlers.tag_defined;
  if (handlers.add_line) slot.add_line = handlers.add_line;
  if (handlers.shown_line) slot.shown_line = handlers.shown_line;
}

const DataBlockHandlers& data_block_handlers() {
  return data_slot();
}

std::string shown_data_line(std::string_view type, std::string_view line) {
  return data_slot().shown_line(type, line);
}

void set_area_handler(AreaKeyword keyword, AreaHandler handler) {
  area_slots()[static_cast<std::size_t>(keyword)] = handler;
}
AreaHandler area_handler(AreaKeyword keyword) {
  return area_slots()[static_cast<std::size_t>(keyword)];
}

void set_echo_area_handler(EchoAreaHandler handler) {
  echo_slot() = handler;
}
EchoAreaHandler echo_area_handler() {
  return echo_slot();
}

void set_archiver_file_reader(ArchiverFileReader reader) {
  archiver_slot() = reader;
}
ArchiverFileReader archiver_file_reader() {
  return archiver_slot();
}

}  // namespace tovel::config
