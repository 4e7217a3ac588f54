// The REXX functions of the message operations: copy, move and kill (filing.cc), and new
// mail made, bounced or changed (mail_making.cc). The function table at the top lists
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

namespace operations {
inline constexpr RexxFunction kRexxFunctions[] = {
    {"CopyArea", &rx_copy_area},     {"Move", &rx_move},
    {"Bounce", &rx_bounce},          {"CreateMail", &rx_create_mail},
    {"ChangeMail", &rx_change_mail}, {"Kill", &rx_kill},
};
}  // namespace operations

}  // namespace tovel
