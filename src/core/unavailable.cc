// Functions whose subsystems are not built yet. Each stays registered and, when a script
// calls it, ends the run through the fatal path naming the function; each subsystem removes
// its names from here as it lands.
#include "core/fatal.h"
#include "core/functions.h"

namespace tovel {

#define TOVEL_NOT_AVAILABLE(handler)                                              \
  void handler(RexxCall& call) {                                                 \
    fatal(call.prefix() + " function not available yet in this version\n");      \
  }

TOVEL_NOT_AVAILABLE(rx_get_attribute)
TOVEL_NOT_AVAILABLE(rx_set_attribute)
TOVEL_NOT_AVAILABLE(rx_set_flavor)
TOVEL_NOT_AVAILABLE(rx_do_bink_outbound)
TOVEL_NOT_AVAILABLE(rx_add_line)
TOVEL_NOT_AVAILABLE(rx_add_header)
TOVEL_NOT_AVAILABLE(rx_delete_line)
TOVEL_NOT_AVAILABLE(rx_get_to)
TOVEL_NOT_AVAILABLE(rx_get_from)
TOVEL_NOT_AVAILABLE(rx_get_subject)
TOVEL_NOT_AVAILABLE(rx_get_hdr)
TOVEL_NOT_AVAILABLE(rx_get_time)
TOVEL_NOT_AVAILABLE(rx_get_c_r_c)
TOVEL_NOT_AVAILABLE(rx_get_text)
TOVEL_NOT_AVAILABLE(rx_get_kludges)
TOVEL_NOT_AVAILABLE(rx_get_vias)
TOVEL_NOT_AVAILABLE(rx_write_string)
TOVEL_NOT_AVAILABLE(rx_kill_file)
TOVEL_NOT_AVAILABLE(rx_create_file)
TOVEL_NOT_AVAILABLE(rx_ignore_bsy)
TOVEL_NOT_AVAILABLE(rx_is_busy)
TOVEL_NOT_AVAILABLE(rx_add_intl)
TOVEL_NOT_AVAILABLE(rx_change_from)
TOVEL_NOT_AVAILABLE(rx_change_to)
TOVEL_NOT_AVAILABLE(rx_check_path)
TOVEL_NOT_AVAILABLE(rx_set_message_time)
TOVEL_NOT_AVAILABLE(rx_kill_kludge)
TOVEL_NOT_AVAILABLE(rx_subst_text)
TOVEL_NOT_AVAILABLE(rx_unpack)
TOVEL_NOT_AVAILABLE(rx_pack_pkt)
TOVEL_NOT_AVAILABLE(rx_do_brake_outbound)
TOVEL_NOT_AVAILABLE(rx_get_msg)
TOVEL_NOT_AVAILABLE(rx_get_raw_msg)
TOVEL_NOT_AVAILABLE(rx_zap_text)

}  // namespace tovel
