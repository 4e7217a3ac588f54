// The REXX functions of the message operations: copy, move and kill (filing.cc), and new
// mail made, bounced or changed (mail_making.cc), file-attach paths (check_path.cc) and
// lines written into text files (write_string.cc). The function table at the top lists
// these rows.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

void rx_copy_area(RexxCall& call);
void rx_move(RexxCall& call);
void rx_kill(RexxCall& call);
void rx_bounce(RexxCall& call);
void rx_create_mail(RexxCall& call);
void rx_change_mail(RexxCall& call);
void rx_check_path(RexxCall& call);
void rx_write_string(RexxCall& call);

namespace operations {
inline constexpr RexxFunction kRexxFunctions[] = {
    {"CopyArea", &rx_copy_area},     {"Move", &rx_move},
    {"Bounce", &rx_bounce},          {"CreateMail", &rx_create_mail},
    {"ChangeMail", &rx_change_mail}, {"Kill", &rx_kill},
    {"CheckPath", &rx_check_path},   {"WriteString", &rx_write_string},
};
}  // namespace operations

}  // namespace tovel
