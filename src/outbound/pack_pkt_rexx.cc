// PackPkt(pkttag, outtag [, block] [, nomove]). The outbound is a BINK area or a PKT area
// with a file box; the block is an ADDRESSPACKER block. With three arguments the third is
// the block when one has that tag, else the word "nomove" (or ignored).
#include "config/areas.h"
#include "config/data_blocks.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/rexx_call.h"
#include "core/run_state.h"
#include "outbound/pack_pkt.h"
#include "outbound/rexx_functions.h"

namespace tovel {

// Resolves the tags to areas and a block before pack_pkt is called, so a bad argument ends in
// fatalf before a packet is handled.
void rx_pack_pkt(RexxCall& call) {
  call.need_args_range(2, 4);
  RunState& r = call.state();
  const std::string prefix = call.prefix();
  // REXX counts an argument left out between commas, as in PackPkt(a,,b), so the count check alone
  // would let the gap through.
  for (std::size_t i = 0; i < call.argc(); ++i) {
    if (!call.has(i)) fatalf("%s argument invalid or missing\n", prefix.c_str());
  }
  const std::string pkt_tag = call.arg(0, config::kAreaTagMax, kArgTrim | kArgExpand);
  const std::string out_tag = call.arg(1, config::kAreaTagMax, kArgTrim | kArgExpand);
  const outbound::PackerBlock* block = nullptr;
  bool nomove = false;
  if (call.argc() >= 3) {
    const std::string third = call.arg(2, config::kAreaTagMax, kArgTrim | kArgExpand);
    // Looked up first even with three arguments, so a block whose tag is nomove wins over the
    // option of that name.
    block = config::find_block<config::DataType::kAddressPacker>(r, third);
    if (call.argc() == 4) {
      // With four arguments the third can only be a block tag, so an unknown one is fatal.
      if (block == nullptr) {
        fatalf("%s no such Data AddressPacker block: `%s'\n", prefix.c_str(),
               printable(third).c_str());
      }
      nomove = iequals(call.arg(3, 19, kArgTrim | kArgExpand), "nomove");
    } else if (block == nullptr) {
      nomove = iequals(third, "nomove");
      if (!nomove)
        logf(4, "%s `%s' is no block and no option: ignored\n", prefix.c_str(),
             printable(third).c_str());
    }
  }
  const config::AreaDef* pkts = config::find_area(r, AreaKind::kPkt, pkt_tag);
  if (pkts == nullptr) {
    fatalf("%s PKT area undefined: `%s'\n", prefix.c_str(), printable(pkt_tag).c_str());
  }
  // A tag that names both a BINK and a PKT area means the BINK one: the second lookup runs only
  // when this finds nothing.
  const config::AreaDef* out = config::find_area(r, AreaKind::kBink, out_tag);
  bool file_box = false;
  if (out == nullptr) {
    logf(4, "packpkt: binkarea not found, try pkt fbox\n");
    out = config::find_area(r, AreaKind::kPkt, out_tag);
    if (out == nullptr)
      fatalf("%s area not found: `%s'\n", prefix.c_str(), printable(out_tag).c_str());
    if (out->file_box == config::FileBox::kNone) {
      fatalf("%s PKT area is not a filebox: `%s'\n", prefix.c_str(), printable(out_tag).c_str());
    }
    file_box = true;
  }
  // The clock is read once, so the archives of one call share a weekday even when packing runs
  // past midnight.
  outbound::pack_pkt(r, *pkts, *out, file_box, block, nomove, os::now());
  call.set_result(std::string());
}

}  // namespace tovel
