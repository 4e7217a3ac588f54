// BINK areas as destinations, and the outbound builder.
//
// A message added to a BINK area is written by write_oip into the area's intermediate files
// (itx.h); dobinkout, called by DoBinkOutbound or DoBrakeOutbound when the script is done,
// moves them into the mailer's outbound (busy.h), one destination at a time, each under that
// destination's busy flag:
//   - packets are appended to the destination's outbound packet (started with the
//     intermediate packet's header when there is none; an outbound packet that does not end
//     as one is set aside under a name of its own and started again);
//   - attach and request lines are appended to its flow or request file.
// An intermediate file is removed only once what it held is in the outbound and synced; a
// busy destination, or a file that cannot be read, leaves it for a later call.
#pragma once

#include <string>

#include "bases/append_queue.h"
#include "bases/area.h"
#include "message/msg.h"
#include "message/text.h"

namespace tovel {
struct RunState;
}

namespace tovel::bases::outbound {

// Makes the state, the BINK factory, the name cache's entry in ClearCaches, the busy flags
// and the take-back of intermediate appends.
void install(RunState& r);

// Writes the message `h` with `lines` into the intermediate files of the BINK area `tag`:
// attach lines, request lines, and (unless the message is a mere attach, Dummyattach) the
// packed message. The path written last to *written. A destination with wildcard values
// is refused (logged): nothing is written. With `queue`, the packed message waits there for
// the end of the toss group (itx.h, queue_itx).
AreaResult write_oip(RunState& r, const std::string& tag, const message::MsgHeader& h,
                     const message::LineList& lines, std::string* written,
                     AppendQueue* queue = nullptr);

// Moves the intermediate files of the BINK area `tag` into its outbound. Fatal when there
// is no such BINK area.
void dobinkout(RunState& r, const std::string& tag, const std::string& prefix);

}  // namespace tovel::bases::outbound
