// The REXX functions of nodelists (nodelist_rexx.cc) and routing (routing.cc). The
// function table at the top lists these rows.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

void rx_get_uplink(RexxCall& call);
void rx_active_nodelists(RexxCall& call);
void rx_ndl_re_build(RexxCall& call);
void rx_get_nodelist_record(RexxCall& call);
void rx_get_nodelist_block(RexxCall& call);
void rx_set_routing(RexxCall& call);
void rx_get_routing(RexxCall& call);
void rx_route_to(RexxCall& call);

namespace nodelist {
inline constexpr RexxFunction kRexxFunctions[] = {
    {"SetRouting", &rx_set_routing},
    {"GetUplink", &rx_get_uplink},
    {"GetRouting", &rx_get_routing},
    {"RouteTo", &rx_route_to},
    {"ActiveNodelists", &rx_active_nodelists},
    {"NdlReBuild", &rx_ndl_re_build},
    {"GetNodelistRecord", &rx_get_nodelist_record},
    {"GetNodelistBlock", &rx_get_nodelist_block},
};
}  // namespace nodelist

}  // namespace tovel
