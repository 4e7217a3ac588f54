// The REXX functions of the configuration: DATA blocks and keywords defined by scripts,
// and the lists of blocks, areas and echo-area links. The function table at the top lists
// these rows.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

// data_rexx.cc
void rx_def_data_block(RexxCall& call);
void rx_def_key_word(RexxCall& call);
void rx_get_block_list(RexxCall& call);
// area_functions.cc
void rx_get_echo_name(RexxCall& call);
void rx_get_area_list(RexxCall& call);
void rx_get_echo_links(RexxCall& call);

namespace config {
inline constexpr RexxFunction kRexxFunctions[] = {
    {"GetEchoName", &rx_get_echo_name},   {"DefDataBlock", &rx_def_data_block},
    {"DefKeyWord", &rx_def_key_word},     {"GetAreaList", &rx_get_area_list},
    {"GetBlockList", &rx_get_block_list}, {"GetEchoLinks", &rx_get_echo_links},
};
}  // namespace config

}  // namespace tovel
