// The one interface behind which the six kinds of area sit. The dispatch (Scan, ReadMsg,
// add_msg, update_msg, kill_msg, Rewind, Renumber, closing) calls only these operations;
// each kind keeps its own scan state inside its object, used while it is the current area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "message/msg.h"

namespace tovel::bases {

// The area being scanned: at most one at a time.
struct CurrentArea {
  int kind = -1;  // message::kAreaFido ... ; -1: none
  std::string tag;
  std::string path;
  std::uint32_t maxts = 0;   // newest timestamp seen, in the kind's own count
  long last_read = 0;        // last-read number of the message in memory
  long previous_read = 0;    // that of the message read before it in this pass
  bool selected() const { return !tag.empty(); }
};

class AreaOps {
 public:
  virtual ~AreaOps() = default;
  // "fido", "squish", ... as the log lines name the kind.
  virtual const char* name() const = 0;
  // Opens the area for a scan of what is newer than `area_ts`: the count Scan returns, or
  // nullopt when the area cannot be selected.
  virtual std::optional<long> select(CurrentArea& area, std::uint32_t area_ts) = 0;
  // Reads the next message into the current message (header fields and MsgText; the
  // dispatch parses it). False at the end of the area.
  virtual bool read_next(CurrentArea& area, const std::string& prefix) = 0;
  // Adds a message to the area `tag`: its number (or 1), 0 on failure. The path written
  // goes to *written.
  virtual long add(const std::string& tag, const message::MsgHeader& header,
                   const message::LineList& lines, std::string* written) = 0;
  // Writes the message in memory back.
  virtual bool update(CurrentArea& area) = 0;
  // Deletes the message in memory.
  virtual bool kill(CurrentArea& area) = 0;
  // Back to the start of the area (kinds without a position keep theirs).
  virtual void rewind(CurrentArea& /*area*/) {}
  // Closes the area: saves what is unfinished and drops the scan state.
  virtual void close(CurrentArea& area) = 0;
  // Renumbers or packs the area `tag` (never the current area); false on failure.
  virtual bool pack(const std::string& tag) = 0;
};

// The operations of a kind; kinds not built yet answer through a stand-in that fails
// every selection and add.
AreaOps& ops_for(int kind);
void set_ops(int kind, AreaOps* ops);

}  // namespace tovel::bases
