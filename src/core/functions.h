// The REXX external functions in registration order: REXX name, exported entry name and
// typed handler; ENTRY rows define an exported entry, the ALIAS row (SetFlavour) shares
// the entry of SetFlavor. InitTovel and ClearCaches are
// exported too but not registered by the table: a script registers them itself.
#pragma once

#include "core/rexx_call.h"

// Each row passes four fields to X: REXX name, exported entry name, handler and kind, and the code
// that expands the list decides which of them to use. One edit here therefore reaches every
// expansion. The order of the rows is the registration order, so moving a row is a visible change.
// The handler must be spelled out in each row, because its name does not always follow from the
// REXX name: GetCRC goes to rx_get_c_r_c and Createfile to rx_create_file. Each row but the last
// needs its trailing backslash, since the macro ends at the first line without one.
#define TOVEL_FUNCTIONS(X) \
  X(Scan, Scan, rx_scan, ENTRY) \
  X(ReadMsg, ReadMsg, rx_read_msg, ENTRY) \
  X(SetRouting, SetRouting, rx_set_routing, ENTRY) \
  X(SelectFrom, SelectFrom, rx_select_from, ENTRY) \
  X(SelectTo, SelectTo, rx_select_to, ENTRY) \
  X(Select, Select, rx_select, ENTRY) \
  X(CopyArea, CopyArea, rx_copy_area, ENTRY) \
  X(Move, Move, rx_move, ENTRY) \
  X(Bounce, Bounce, rx_bounce, ENTRY) \
  X(CreateMail, CreateMail, rx_create_mail, ENTRY) \
  X(ChangeMail, ChangeMail, rx_change_mail, ENTRY) \
  X(Kill, Kill, rx_kill, ENTRY) \
  X(Log, Log, rx_log, ENTRY) \
  X(GetUplink, GetUplink, rx_get_uplink, ENTRY) \
  X(GetAttribute, GetAttribute, rx_get_attribute, ENTRY) \
  X(SetAttribute, SetAttribute, rx_set_attribute, ENTRY) \
  X(SetFlavor, SetFlavor, rx_set_flavor, ENTRY) \
  X(SetFlavour, SetFlavor, rx_set_flavor, ALIAS) \
  X(DoBinkOutbound, DoBinkOutbound, rx_do_bink_outbound, ENTRY) \
  X(AddLine, AddLine, rx_add_line, ENTRY) \
  X(AddHeader, AddHeader, rx_add_header, ENTRY) \
  X(Rewind, Rewind, rx_rewind, ENTRY) \
  X(DeleteLine, DeleteLine, rx_delete_line, ENTRY) \
  X(GetTo, GetTo, rx_get_to, ENTRY) \
  X(GetFrom, GetFrom, rx_get_from, ENTRY) \
  X(GetSubject, GetSubject, rx_get_subject, ENTRY) \
  X(GetHdr, GetHdr, rx_get_hdr, ENTRY) \
  X(GetTime, GetTime, rx_get_time, ENTRY) \
  X(GetCRC, GetCRC, rx_get_c_r_c, ENTRY) \
  X(GetRouting, GetRouting, rx_get_routing, ENTRY) \
  X(RouteTo, RouteTo, rx_route_to, ENTRY) \
  X(GetText, GetText, rx_get_text, ENTRY) \
  X(GetKludges, GetKludges, rx_get_kludges, ENTRY) \
  X(GetVias, GetVias, rx_get_vias, ENTRY) \
  X(ExpandMacro, ExpandMacro, rx_expand_macro, ENTRY) \
  X(WriteString, WriteString, rx_write_string, ENTRY) \
  X(KillFile, KillFile, rx_kill_file, ENTRY) \
  X(Createfile, Createfile, rx_create_file, ENTRY) \
  X(IgnoreBsy, IgnoreBsy, rx_ignore_bsy, ENTRY) \
  X(isBusy, isBusy, rx_is_busy, ENTRY) \
  X(AddIntl, AddIntl, rx_add_intl, ENTRY) \
  X(ChangeFrom, ChangeFrom, rx_change_from, ENTRY) \
  X(ChangeTo, ChangeTo, rx_change_to, ENTRY) \
  X(CheckPath, CheckPath, rx_check_path, ENTRY) \
  X(SetMessageTime, SetMessageTime, rx_set_message_time, ENTRY) \
  X(ActiveNodelists, ActiveNodelists, rx_active_nodelists, ENTRY) \
  X(KillKludge, KillKludge, rx_kill_kludge, ENTRY) \
  X(SubstText, SubstText, rx_subst_text, ENTRY) \
  X(Renumber, Renumber, rx_renumber, ENTRY) \
  X(Unpack, Unpack, rx_unpack, ENTRY) \
  X(PackPkt, PackPkt, rx_pack_pkt, ENTRY) \
  X(rxSearch, rxSearch, rx_rx_search, ENTRY) \
  X(GetEchoName, GetEchoName, rx_get_echo_name, ENTRY) \
  X(DefDataBlock, DefDataBlock, rx_def_data_block, ENTRY) \
  X(DefKeyWord, DefKeyWord, rx_def_key_word, ENTRY) \
  X(GetAreaList, GetAreaList, rx_get_area_list, ENTRY) \
  X(NdlReBuild, NdlReBuild, rx_ndl_re_build, ENTRY) \
  X(SetGlobalVar, SetGlobalVar, rx_set_global_var, ENTRY) \
  X(GetGlobalVar, GetGlobalVar, rx_get_global_var, ENTRY) \
  X(UnSetGlobalVar, UnSetGlobalVar, rx_un_set_global_var, ENTRY) \
  X(SetFboxPath, SetFboxPath, rx_set_fbox_path, ENTRY) \
  X(DoBrakeOutbound, DoBrakeOutbound, rx_do_brake_outbound, ENTRY) \
  X(IsDupe, IsDupe, rx_is_dupe, ENTRY) \
  X(GetBlockList, GetBlockList, rx_get_block_list, ENTRY) \
  X(DeInitTovel, DeInitTovel, rx_de_init_tovel, ENTRY) \
  X(GetNodelistRecord, GetNodelistRecord, rx_get_nodelist_record, ENTRY) \
  X(ReReadConfig, ReReadConfig, rx_re_read_config, ENTRY) \
  X(GetEchoLinks, GetEchoLinks, rx_get_echo_links, ENTRY) \
  X(GetNodelistBlock, GetNodelistBlock, rx_get_nodelist_block, ENTRY) \
  X(GetMsg, GetMsg, rx_get_msg, ENTRY) \
  X(GetRawMsg, GetRawMsg, rx_get_raw_msg, ENTRY) \
  X(ZapText, ZapText, rx_zap_text, ENTRY) \
  X(KillPkt, KillPkt, rx_kill_pkt, ENTRY) \
  X(ReadPkt, ReadPkt, rx_read_pkt, ENTRY) \
  X(CopyPkt, CopyPkt, rx_copy_pkt, ENTRY) \
  X(MovePkt, MovePkt, rx_move_pkt, ENTRY) \
  X(GetPktHdr, GetPktHdr, rx_get_pkt_hdr, ENTRY) \
  X(SetPktHdr, SetPktHdr, rx_set_pkt_hdr, ENTRY)

namespace tovel {

// Every handler, implemented by the subsystem that owns the function.
#define TOVEL_DECLARE_HANDLER(rexx_name, export_name, handler, kind) void handler(RexxCall& call);
// Expands to one prototype per row: the Scan row becomes void rx_scan(RexxCall& call); and the
// other three fields are dropped. SetFlavor and SetFlavour name the same handler, so rx_set_flavor
// is declared twice, which C++ allows for identical declarations. A row whose handler is never
// defined still compiles here and fails only at link time, once something refers to it.
TOVEL_FUNCTIONS(TOVEL_DECLARE_HANDLER)
#undef TOVEL_DECLARE_HANDLER
void rx_init_tovel(RexxCall& call);
// This one and rx_init_tovel are declared by hand because they have no row in the list; they share
// the handler signature but stay out of the count below.
void rx_clear_caches(RexxCall& call);

// The number of rows in TOVEL_FUNCTIONS, aliases included: 77 ENTRY rows and 1 ALIAS row make 78.
// It is a literal and does not follow the list by itself, so adding or removing a row means
// changing it too.
inline constexpr int kFunctionCount = 78;

}  // namespace tovel
