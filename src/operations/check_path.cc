// CheckPath: a file-attach message in memory gets the full paths of its files in its
// subject, found in the directories of a PATH block or of the argument (support/files.h,
// adjust_subj), and the paths one subject cannot carry go into further messages of the
// same area, one per further subject (extra_attach_mails).
//
// Only the message in memory is changed: the write-back of the dispatch puts it over the
// original. The further messages are new netmail of the current area, added through the
// dispatch like any other new mail, whatever the kind of the area.
#include <span>
#include <string>
#include <vector>

#include "bases/dispatch.h"
#include "config/areas.h"
#include "config/config.h"
#include "config/data_blocks.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/rexx_call.h"
#include "core/run_state.h"
#include "message/address.h"
#include "message/msg.h"
#include "message/parse.h"
#include "message/vocab.h"
#include "operations/new_mail.h"
#include "operations/rexx_functions.h"
#include "support/files.h"

namespace tovel::operations {
namespace {

// The directories `what` names: after "@path" each existing one, else the lines of the
// PATH block whose tag it is.
std::vector<std::string> directories_of(RunState& r, const std::string& what,
                                        const std::string& prefix) {
  std::vector<std::string> dirs;
  if (std::optional<std::string> direct = support::direct_names(what, "@path")) {
    for (std::string word : split_words(*direct)) {
      logf(4, "checkpath, got path directly: `%s'\n", printable(word).c_str());
      if (config::normalize_dir(word)) {
        dirs.push_back(word);
      } else {
        logf(4, "checkpath, path not found: `%s'\n", printable(word).c_str());
      }
    }
    return dirs;
  }
  const auto* block = config::find_block<config::DataType::kPath>(r, what);
  if (block == nullptr) fatalf("%s block undefined : `%s'\n", prefix.c_str(), what.c_str());
  return block->lines;
}

// One new message in the current area for each of `subjects`, a copy of `header` with that
// subject and a netmail text of its own. False when one of them could not be added.
bool extra_attach_mails(RunState& r, bases::Area& area, const message::MsgHeader& header,
                        std::span<const std::string> subjects) {
  const message::FtnAddress own =
      message::match_aka(r, config::area_system(r, area.tag()), header.dest).address;
  const std::string tag = to_upper(area.tag());
  bool all = true;
  for (const std::string& subject : subjects) {
    message::MsgHeader h = header;
    h.subject = subject;
    message::LineList text = new_mail_kludges(r, h, false);
    message::append_via_line(r, text, own);
    const long number = bases::add_msg(r, area.kind(), area.tag(), h, text);
    if (number <= 0) {
      log_msg(0, "CheckPath error: failed to create extra mail(s)\n");
      all = false;
      continue;
    }
    if (is_stored_base(area.kind())) logf(1, "   %ld created in %s\n", number, tag.c_str());
    logf(1, "   Extra mail created by CheckPath in area %s\n", tag.c_str());
    ++r.msgs_written;
  }
  return all;
}

// Whether CheckPath has a message to work on; logs why not.
bases::Area* attach_in_memory(RunState& r, const std::string& prefix) {
  const message::Current& m = message::current(r);
  bases::Area* area = bases::current_area(r);
  if (m.CurMsgNum == 0 || area == nullptr) {
    logf(3, "%s no active message in memory\n", prefix.c_str());
    return nullptr;
  }
  if (!(m.CurMsg.attr & message::kAttrFile)) {
    logf(4, "%s msg is not a fileattach, ignored\n", prefix.c_str());
    return nullptr;
  }
  if (config::is_echo_area(r, area->kind(), area->tag())) {
    logf(3, "%s no CheckPath possible for echomail area\n", prefix.c_str());
    return nullptr;
  }
  return area;
}

}  // namespace
}  // namespace tovel::operations

namespace tovel {

void rx_check_path(RexxCall& call) {
  using namespace operations;
  if (call.argc() == 0) fatal(call.prefix() + " argument count\n");
  const std::string prefix = call.prefix();
  RunState& r = call.state();
  call.set_result_bool(false);
  bases::Area* area = attach_in_memory(r, prefix);
  if (area == nullptr) return;
  const std::vector<std::string> dirs = directories_of(r, support::name_arg(call, 0), prefix);

  message::MsgHeader& h = message::current(r).CurMsg;
  if (trim_blanks(h.subject).empty()) return;
  const support::AdjustedSubject adjusted = support::adjust_subj(h.subject, dirs);
  const std::vector<std::string>& subjects = adjusted.subjects;
  bool extras_made = true;
  if (subjects.size() > 1 || !iequals(subjects.front(), h.subject)) {
    log_summary();
    log_msg(1, "   CheckPath: subject changed\n");
    logf(1, "   Old : `%s'\n", printable(h.subject).c_str());
    logf(1, "   New : `%s'\n", printable(subjects.front()).c_str());
    h.subject = subjects.front();
    h.int_flags |= message::kIntCheckedpath | message::kIntChanged;
    if (subjects.size() > 1) {
      const message::MsgHeader header = h;  // the adds may change the message in memory
      extras_made = extra_attach_mails(r, *area, header, std::span(subjects).subspan(1));
    }
  }
  call.set_result_bool(adjusted.all_found && extras_made);
}

}  // namespace tovel
