// The selectors, one per DATA type that can describe a message or the moment of the call.
// Each answers one Request (select/internal.h); errors in direct data and missing blocks
// are fatal with the selector's own message.
#pragma once

#include "select/internal.h"

namespace tovel::select {

bool select_address(const Request& q);
bool select_address_name(const Request& q);
bool select_attribute(const Request& q);
bool select_date(const Request& q);
bool select_day_of_week(const Request& q);
bool select_echo_name(const Request& q);
bool select_file_age(const Request& q);
bool select_files(const Request& q);
bool select_kludge(const Request& q);
bool select_message_age(const Request& q);
bool select_message_length(const Request& q);
bool select_name(const Request& q);
bool select_nodelist(const Request& q);
bool select_password_address(const Request& q);
bool select_password_name(const Request& q);
bool select_process_age(const Request& q);
bool select_readdress_list(const Request& q);
bool select_routing(const Request& q);
bool select_subject(const Request& q);
bool select_system(const Request& q);
bool select_text_string(const Request& q);
bool select_version9(const Request& q);

}  // namespace tovel::select
