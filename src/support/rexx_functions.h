// The REXX functions of the support services: global variables, the file-box path and the
// caches (globals.cc), the duplicate test (dupes.cc), and deleting and creating files
// (files.cc). ClearCaches is exported but not
// registered: a script registers it itself. The function table at the top lists these rows.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

void rx_rx_search(RexxCall& call);
void rx_set_global_var(RexxCall& call);
void rx_get_global_var(RexxCall& call);
void rx_un_set_global_var(RexxCall& call);
void rx_set_fbox_path(RexxCall& call);
void rx_clear_caches(RexxCall& call);
void rx_is_dupe(RexxCall& call);
void rx_kill_file(RexxCall& call);
void rx_create_file(RexxCall& call);

namespace support {
inline constexpr RexxFunction kRexxFunctions[] = {
    {"rxSearch", &rx_rx_search},          {"SetGlobalVar", &rx_set_global_var},
    {"GetGlobalVar", &rx_get_global_var}, {"UnSetGlobalVar", &rx_un_set_global_var},
    {"SetFboxPath", &rx_set_fbox_path},   {"IsDupe", &rx_is_dupe},
    {"ClearCaches", &rx_clear_caches},    {"KillFile", &rx_kill_file},
    {"Createfile", &rx_create_file},
};
}  // namespace support

}  // namespace tovel
