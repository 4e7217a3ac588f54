// DATA blocks from scripts: DefDataBlock builds blocks from stem variables, DefKeyWord runs
// a configuration keyword, GetBlockList lists the tags.
#include "config/config.h"
#include "config/data_blocks.h"
#include "config/plug_ins.h"
#include "config/rexx_functions.h"
#include "config/text_helpers.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"

namespace tovel {
namespace {

constexpr std::size_t kTypeArgMax = 63;
constexpr std::size_t kNameArgMax = 255;
constexpr std::size_t kValueArgMax = 255;

// Makes "CFG" and "CFG." the same stem, and turns an empty name into a lone dot.
std::string with_dot(std::string name) {
  if (name.empty() || name.back() != '.') name += '.';
  return name;
}

}  // namespace

namespace config {

// Replaces the block `tag` with the lines stem.1 to stem.n, where stem.0 holds n. The values come
// through `fetch`, and each goes through the same type parser as a DATA line of the configuration.
void define_block(RunState& r, std::string_view type_name, const std::string& tag,
                  const std::string& stem, const std::string& prefix, const StemFetch& fetch) {
  int number = type_by_name(type_name);
  // Checked before the old tag is dropped, so a wrong type name leaves an existing block's tag in
  // place. It also makes the parser call in the loop valid, as `parser` is not null from here on.
  if (number < 0 || data_block_type(number).parser == nullptr) {
    fatalf("%s unknown data type: `%s'\n", prefix.c_str(), std::string(type_name).c_str());
  }
  std::vector<DataBlock>& directory = data_store(r).directory;
  for (auto it = directory.begin(); it != directory.end(); ++it) {
    if (!iequals(it->tag, tag)) continue;
    // Released, not blanked: the tag may now take any type, and lists show no empty tag.
    directory.erase(it);
    logf(4, "%s tag %s has already been defined, reset\n", prefix.c_str(), tag.c_str());
    // Needed after the erase, which invalidates `it`. One removal is enough, since define_tag
    // doesn't add a tag that is already listed in any letter case.
    break;
  }
  auto count = fetch(stem, 0);
  if (!count) {
    logf(0, "define_block error: can't fetch `%s.0'\n", stem.c_str());
    return;
  }
  // With a count of zero or less the loop doesn't run and no line reaches the parser.
  int n = parse_decimal(trim_blanks(*count));
  for (int j = 1; j <= n; ++j) {
    auto value = fetch(stem, static_cast<std::size_t>(j));
    if (!value) {
      logf(3, "define_block error: can't fetch `%s.%d'\n", stem.c_str(), j);
      // Lines before the gap have already gone to the parser and are not taken back.
      return;
    }
    std::string line = trim_blanks(*value);
    // The value is logged through shown_data_line, which masks the password word of types that
    // have one.
    logf(5, "DefDataBlock, stem var: `%s.%d', value: `%s'\n", stem.c_str(), j,
         shown_data_line(r, type_name, line).c_str());
    data_block_type(number).parser(r, tag, line, prefix);
  }
}

// Finds blocks by their count variables. With the prefix "CFG.", the name "CFG.NAME.FRIENDS.0"
// gives type "NAME", tag "FRIENDS" and stem "CFG.NAME.FRIENDS". Only the first dot splits type
// from tag, so a tag may hold dots itself, and "CFG.NAME.0" gives an empty tag.
std::vector<StemBlock> collect_stem_blocks(std::string_view prefix,
                                           const std::vector<std::string>& names) {
  std::vector<StemBlock> blocks;
  for (std::string_view name : names) {
    if (!istarts_with(name, prefix) || !name.ends_with(".0")) continue;
    std::string_view stem = name.substr(0, name.size() - 2);
    // "CFG.0" passes the test above, but its stem "CFG" is shorter than the prefix "CFG.", and the
    // substr below would throw on it.
    if (stem.size() <= prefix.size()) continue;
    std::string_view rest = stem.substr(prefix.size());
    std::size_t dot = rest.find('.');
    std::string_view tag = dot == std::string_view::npos ? "" : rest.substr(dot + 1);
    blocks.push_back({std::string(rest.substr(0, dot)), std::string(tag), std::string(stem)});
  }
  return blocks;
}

}  // namespace config

void rx_def_data_block(RexxCall& call) {
  call.need_args_range(1, 2);
  RunState& r = call.state();
  const std::string prefix = call.prefix();
  // With two arguments one block is built and its stem name doubles as the tag. With one argument
  // the script's variables are searched for every block under that stem.
  if (call.argc() == 2) {
    std::string type = call.arg(0, kTypeArgMax);
    std::string stem = call.arg(1, kNameArgMax);
    // define_block adds the dot itself when it reads "stem.0", and the tag must not end in one.
    if (!stem.empty() && stem.back() == '.') stem.pop_back();
    config::define_block(r, type, stem, stem, prefix, &get_stem_var);
    return;
  }
  std::string stem_prefix = with_dot(call.arg(0, kNameArgMax));
  std::vector<std::string> names;
  for (auto& [name, value] : enumerate_vars()) names.push_back(std::move(name));
  for (const config::StemBlock& b : config::collect_stem_blocks(stem_prefix, names)) {
    config::define_block(r, b.type_name, b.tag, b.stem, prefix, &get_stem_var);
  }
}

void rx_def_key_word(RexxCall& call) {
  call.need_args(2);
  // The script's own prefix is handed on, so messages about the keyword name the script and not a
  // configuration line.
  config::define_keyword(call.state(), call.arg(0, kTypeArgMax), call.whole_arg(1, kValueArgMax),
                         call.prefix());
}

void rx_get_block_list(RexxCall& call) {
  if (call.argc() == 0) call.need_args(1);
  // REXX keeps the names of simple and stem symbols in upper case, so the stem has to match that
  // for the script to see the result.
  std::string stem = with_dot(to_upper(call.arg(0, kNameArgMax)));
  int type = -1;
  if (call.has(1)) {
    std::string name = call.arg(1, kTypeArgMax);
    type = config::type_by_name(name);
    // Must be fatal: a negative type means "all types" to block_list, so a mistyped name would
    // otherwise list every tag.
    if (type < 0) fatalf("%s incorrect block type `%s'\n", call.prefix().c_str(), name.c_str());
  }
  if (!set_stem_list(stem, config::block_list(call.state(), type))) call.set_incorrect_call();
}

}  // namespace tovel
