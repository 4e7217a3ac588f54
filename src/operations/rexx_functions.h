// The REXX functions of the message operations: copy, move and kill (filing.cc), new
// mail made, bounced or changed (mail_making.cc), the header operations (attributes.cc,
// header_ops.cc), the text of the current message edited and checksummed (text_rexx.cc),
// file-attach paths (check_path.cc) and lines written into text files (write_string.cc).
// The function table at the top lists these rows.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

void rx_copy_area(RexxCall& call);
void rx_move(RexxCall& call);
void rx_kill(RexxCall& call);
void rx_bounce(RexxCall& call);
void rx_create_mail(RexxCall& call);
void rx_change_mail(RexxCall& call);
void rx_get_attribute(RexxCall& call);
void rx_set_attribute(RexxCall& call);
void rx_set_flavor(RexxCall& call);
void rx_add_intl(RexxCall& call);
void rx_change_from(RexxCall& call);
void rx_change_to(RexxCall& call);
void rx_set_message_time(RexxCall& call);
void rx_check_path(RexxCall& call);
void rx_write_string(RexxCall& call);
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
    // header operations
    {"GetAttribute", &rx_get_attribute},
    {"SetAttribute", &rx_set_attribute},
    {"SetFlavor", &rx_set_flavor},
    {"AddIntl", &rx_add_intl},
    {"ChangeFrom", &rx_change_from},
    {"ChangeTo", &rx_change_to},
    {"SetMessageTime", &rx_set_message_time},
    {"CheckPath", &rx_check_path},   {"WriteString", &rx_write_string},
    {"AddLine", &rx_add_line},       {"AddHeader", &rx_add_header},
    {"DeleteLine", &rx_delete_line}, {"SubstText", &rx_subst_text},
    {"KillKludge", &rx_kill_kludge}, {"ZapText", &rx_zap_text},
    {"GetCRC", &rx_get_crc},
};
}  // namespace operations

}  // namespace tovel
