// The REXX functions of the message operations: copy, move and kill (filing.cc), new
// mail made, bounced or changed (mail_making.cc), and the text of the current message
// edited and checksummed (text_rexx.cc). The function table at the top lists these rows.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

void rx_copy_area(RexxCall& call);
void rx_move(RexxCall& call);
void rx_kill(RexxCall& call);
void rx_bounce(RexxCall& call);
void rx_create_mail(RexxCall& call);
void rx_change_mail(RexxCall& call);
void rx_add_line(RexxCall& call);
void rx_add_header(RexxCall& call);
void rx_delete_line(RexxCall& call);
void rx_subst_text(RexxCall& call);
void rx_kill_kludge(RexxCall& call);
void rx_zap_text(RexxCall& call);
void rx_get_crc(RexxCall& call);

namespace operations {
inline constexpr RexxFunction kRexxFunctions[] = {
    {"CopyArea", &rx_copy_area},     {"Move", &rx_move},
    {"Bounce", &rx_bounce},          {"CreateMail", &rx_create_mail},
    {"ChangeMail", &rx_change_mail}, {"Kill", &rx_kill},
    {"AddLine", &rx_add_line},       {"AddHeader", &rx_add_header},
    {"DeleteLine", &rx_delete_line}, {"SubstText", &rx_subst_text},
    {"KillKludge", &rx_kill_kludge}, {"ZapText", &rx_zap_text},
    {"GetCRC", &rx_get_crc},
};
}  // namespace operations

}  // namespace tovel
