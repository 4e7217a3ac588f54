// Area access: the current area and the message in memory, the write-back rule, and the
// operations the message operations use on any area by tag.
#pragma once

#include <string>

#include "bases/area_ops.h"
#include "message/msg.h"

namespace tovel::bases {

CurrentArea& current_area();

// Writes the message in memory back when it was changed (always for PKT and BINK areas).
void write_back();
// Reads the next message of the current area into the current message: true when one was
// read, false at the end.
bool read_msg(const std::string& prefix);
// Writes the message in memory back through its kind; false on failure.
bool update_msg();
// Deletes the message in memory; false on failure.
bool kill_msg();
// Adds a message to the area `tag` of kind `kind`: the number (or 1), 0 on failure.
long add_msg(int kind, const std::string& tag, const message::MsgHeader& header,
             const message::LineList& lines);
// Closes the current area: timestamps recorded and written, the kind's state dropped.
void reset_globals();

// Path of the file the last successful add wrote; empty after a failed one.
const std::string& last_written();

// Scan's timestamp file: opened (and its records put into tslist) for the scan, written back
// and closed by reset_globals. Not in use when it could not be opened.
void open_timestamp_file(const std::string& path);
bool timestamp_file_in_use();

}  // namespace tovel::bases
