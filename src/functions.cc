// The REXX function table, assembled from the rows each subsystem keeps in its own folder
// (<folder>/rexx_functions.h: the REXX name and the typed handler). This file adds what only
// the library as a whole knows: the order in which the names are registered, which names
// have an exported entry of their own, and the entries themselves.
#include "functions.h"

#include <iterator>
#include <string_view>

#include "bases/outbound/rexx_functions.h"
#include "bases/pkt/rexx_functions.h"
#include "bases/rexx_functions.h"
#include "config/rexx_functions.h"
#include "core/rexx_functions.h"
#include "lifecycle.h"
#include "message/rexx_functions.h"
#include "nodelist/rexx_functions.h"
#include "operations/rexx_functions.h"
#include "outbound/rexx_functions.h"
#include "select/rexx_functions.h"
#include "support/rexx_functions.h"

// Every name in registration order, with the exported entry that serves it:
//   ENTRY   registered, served by an entry of its own name;
//   ALIAS   registered, served by the entry named second (SetFlavour shares SetFlavor's);
//   EXPORT  not registered: exported only, a script registers it itself.
#define TOVEL_FUNCTIONS(X)                       \
  X(Scan, Scan, ENTRY)                           \
  X(ReadMsg, ReadMsg, ENTRY)                     \
  X(SetRouting, SetRouting, ENTRY)               \
  X(SelectFrom, SelectFrom, ENTRY)               \
  X(SelectTo, SelectTo, ENTRY)                   \
  X(Select, Select, ENTRY)                       \
  X(CopyArea, CopyArea, ENTRY)                   \
  X(Move, Move, ENTRY)                           \
  X(Bounce, Bounce, ENTRY)                       \
  X(CreateMail, CreateMail, ENTRY)               \
  X(ChangeMail, ChangeMail, ENTRY)               \
  X(Kill, Kill, ENTRY)                           \
  X(Log, Log, ENTRY)                             \
  X(GetUplink, GetUplink, ENTRY)                 \
  X(GetAttribute, GetAttribute, ENTRY)           \
  X(SetAttribute, SetAttribute, ENTRY)           \
  X(SetFlavor, SetFlavor, ENTRY)                 \
  X(SetFlavour, SetFlavor, ALIAS)                \
  X(DoBinkOutbound, DoBinkOutbound, ENTRY)       \
  X(AddLine, AddLine, ENTRY)                     \
  X(AddHeader, AddHeader, ENTRY)                 \
  X(Rewind, Rewind, ENTRY)                       \
  X(DeleteLine, DeleteLine, ENTRY)               \
  X(GetTo, GetTo, ENTRY)                         \
  X(GetFrom, GetFrom, ENTRY)                     \
  X(GetSubject, GetSubject, ENTRY)               \
  X(GetHdr, GetHdr, ENTRY)                       \
  X(GetTime, GetTime, ENTRY)                     \
  X(GetCRC, GetCRC, ENTRY)                       \
  X(GetRouting, GetRouting, ENTRY)               \
  X(RouteTo, RouteTo, ENTRY)                     \
  X(GetText, GetText, ENTRY)                     \
  X(GetKludges, GetKludges, ENTRY)               \
  X(GetVias, GetVias, ENTRY)                     \
  X(ExpandMacro, ExpandMacro, ENTRY)             \
  X(WriteString, WriteString, ENTRY)             \
  X(KillFile, KillFile, ENTRY)                   \
  X(Createfile, Createfile, ENTRY)               \
  X(IgnoreBsy, IgnoreBsy, ENTRY)                 \
  X(isBusy, isBusy, ENTRY)                       \
  X(AddIntl, AddIntl, ENTRY)                     \
  X(ChangeFrom, ChangeFrom, ENTRY)               \
  X(ChangeTo, ChangeTo, ENTRY)                   \
  X(CheckPath, CheckPath, ENTRY)                 \
  X(SetMessageTime, SetMessageTime, ENTRY)       \
  X(ActiveNodelists, ActiveNodelists, ENTRY)     \
  X(KillKludge, KillKludge, ENTRY)               \
  X(SubstText, SubstText, ENTRY)                 \
  X(Renumber, Renumber, ENTRY)                   \
  X(Unpack, Unpack, ENTRY)                       \
  X(PackPkt, PackPkt, ENTRY)                     \
  X(rxSearch, rxSearch, ENTRY)                   \
  X(GetEchoName, GetEchoName, ENTRY)             \
  X(DefDataBlock, DefDataBlock, ENTRY)           \
  X(DefKeyWord, DefKeyWord, ENTRY)               \
  X(GetAreaList, GetAreaList, ENTRY)             \
  X(NdlReBuild, NdlReBuild, ENTRY)               \
  X(SetGlobalVar, SetGlobalVar, ENTRY)           \
  X(GetGlobalVar, GetGlobalVar, ENTRY)           \
  X(UnSetGlobalVar, UnSetGlobalVar, ENTRY)       \
  X(SetFboxPath, SetFboxPath, ENTRY)             \
  X(DoBrakeOutbound, DoBrakeOutbound, ENTRY)     \
  X(IsDupe, IsDupe, ENTRY)                       \
  X(GetBlockList, GetBlockList, ENTRY)           \
  X(DeInitTovel, DeInitTovel, ENTRY)             \
  X(GetNodelistRecord, GetNodelistRecord, ENTRY) \
  X(ReReadConfig, ReReadConfig, ENTRY)           \
  X(GetEchoLinks, GetEchoLinks, ENTRY)           \
  X(GetNodelistBlock, GetNodelistBlock, ENTRY)   \
  X(GetMsg, GetMsg, ENTRY)                       \
  X(GetRawMsg, GetRawMsg, ENTRY)                 \
  X(ZapText, ZapText, ENTRY)                     \
  X(KillPkt, KillPkt, ENTRY)                     \
  X(ReadPkt, ReadPkt, ENTRY)                     \
  X(CopyPkt, CopyPkt, ENTRY)                     \
  X(MovePkt, MovePkt, ENTRY)                     \
  X(GetPktHdr, GetPktHdr, ENTRY)                 \
  X(SetPktHdr, SetPktHdr, ENTRY)                 \
  X(InitTovel, InitTovel, EXPORT)                \
  X(ClearCaches, ClearCaches, EXPORT)

namespace tovel {
namespace {

// The rows of every subsystem: one list per folder, each kept beside its handlers.
constexpr std::span<const RexxFunction> kSubsystemRows[] = {
    kCoreRexxFunctions,      kLifecycleRexxFunctions,    config::kRexxFunctions,
    message::kRexxFunctions, bases::kRexxFunctions,      bases::pkt::kRexxFunctions,
    bases::outbound::kRexxFunctions,
    select::kRexxFunctions,  operations::kRexxFunctions, nodelist::kRexxFunctions,
    support::kRexxFunctions, outbound::kRexxFunctions,
};

// The handler of the function `name`. Exactly one subsystem has a row for it, or the
// library does not build.
consteval RexxHandler handler_of(std::string_view name) {
  RexxHandler handler{};
  int rows_found = 0;
  for (auto rows : kSubsystemRows) {
    for (const RexxFunction& f : rows) {
      if (f.name != name) continue;
      handler = f.handler;
      ++rows_found;
    }
  }
  if (rows_found == 0) throw "no subsystem has a row for this REXX function";
  if (rows_found > 1) throw "two subsystems have a row for one REXX function";
  return handler;
}

// Every row of every subsystem has its place in the list above.
#define TOVEL_NAME_OF(rexx_name, export_name, kind) #rexx_name,
constexpr std::string_view kListed[] = {TOVEL_FUNCTIONS(TOVEL_NAME_OF)};
#undef TOVEL_NAME_OF
consteval bool every_row_listed() {
  for (auto rows : kSubsystemRows) {
    for (const RexxFunction& f : rows) {
      bool listed = false;
      for (std::string_view name : kListed) listed = listed || name == f.name;
      if (!listed) return false;
    }
  }
  return true;
}
static_assert(every_row_listed(), "a subsystem's REXX function is missing from the table");

}  // namespace
}  // namespace tovel

// The exported entries: one per ENTRY or EXPORT name, each a trampoline into the shared
// boundary with the handler its subsystem gave.
#define TOVEL_DEFINE_ENTRY_ENTRY(rexx_name) \
  TOVEL_REXX_ENTRY(rexx_name, ::tovel::handler_of(#rexx_name))
#define TOVEL_DEFINE_ENTRY_ALIAS(rexx_name)
#define TOVEL_DEFINE_ENTRY_EXPORT(rexx_name) TOVEL_DEFINE_ENTRY_ENTRY(rexx_name)
#define TOVEL_DEFINE_ENTRY(rexx_name, export_name, kind) TOVEL_DEFINE_ENTRY_##kind(rexx_name)
TOVEL_FUNCTIONS(TOVEL_DEFINE_ENTRY)
#undef TOVEL_DEFINE_ENTRY

namespace tovel {
namespace {

#define TOVEL_ROW_ENTRY(rexx_name, export_name) {#rexx_name, &::export_name, #export_name},
#define TOVEL_ROW_ALIAS(rexx_name, export_name) TOVEL_ROW_ENTRY(rexx_name, export_name)
#define TOVEL_ROW_EXPORT(rexx_name, export_name)
#define TOVEL_ROW(rexx_name, export_name, kind) TOVEL_ROW_##kind(rexx_name, export_name)
constexpr RexxRegistration kTable[] = {TOVEL_FUNCTIONS(TOVEL_ROW)};
#undef TOVEL_ROW
static_assert(std::size(kTable) == 78);

}  // namespace

RexxTable function_table() {
  return kTable;
}

void install_functions(RunState& r) {
  r.functions = kTable;
}

}  // namespace tovel
