// The REXX functions of the message model: macro expansion for scripts, and the queries
// that read the current message out (query_rexx.cc). The function table at the top lists
// these rows.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

void rx_expand_macro(RexxCall& call);
void rx_get_to(RexxCall& call);
void rx_get_from(RexxCall& call);
void rx_get_subject(RexxCall& call);
void rx_get_time(RexxCall& call);
void rx_get_hdr(RexxCall& call);
void rx_get_text(RexxCall& call);
void rx_get_kludges(RexxCall& call);
void rx_get_vias(RexxCall& call);
void rx_get_msg(RexxCall& call);
void rx_get_raw_msg(RexxCall& call);

namespace message {
inline constexpr RexxFunction kRexxFunctions[] = {
    {"ExpandMacro", &rx_expand_macro}, {"GetTo", &rx_get_to},           {"GetFrom", &rx_get_from},
    {"GetSubject", &rx_get_subject},   {"GetTime", &rx_get_time},       {"GetHdr", &rx_get_hdr},
    {"GetText", &rx_get_text},         {"GetKludges", &rx_get_kludges}, {"GetVias", &rx_get_vias},
    {"GetMsg", &rx_get_msg},           {"GetRawMsg", &rx_get_raw_msg},
};
}  // namespace message

}  // namespace tovel
