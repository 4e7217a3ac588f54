// Toss journals as a killed run leaves them: the input is the file. It is decoded as the
// next run reads it; what was decoded, encoded again, must decode to the same entries, and
// every record must encode back to what it was read as.
// (The take-backs open the files the records name, so they are not run here.)
#include "bases/journal.h"

#include "fuzz_util.h"

using namespace tovel;
using namespace tovel::bases;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSpan in(data, size);
  JournalContent c = decode_journal(in);
  FUZZ_CHECK(c.torn_bytes <= size);
  // The whole records again, framed: the bytes they came from.
  std::vector<std::uint8_t> again;
  auto add = [&](JournalTag tag, const std::vector<std::uint8_t>& payload) {
    auto rec = frame_record(tag, payload);
    again.insert(again.end(), rec.begin(), rec.end());
  };
  for (const JournalEntry& e : c.entries) {
    for (const BeginRecord& b : e.packets) add(JournalTag::kBegin, encode_begin(b));
    for (const EffectRecord& f : e.effects) {
      auto back = decode_effect(encode_effect(f));
      FUZZ_CHECK(back.ok() && back->messages == f.messages && back->payload == f.payload);
      add(JournalTag::kEffect, encode_effect(f));
    }
    if (e.commit) add(JournalTag::kCommit, encode_commit(*e.commit));
    for (std::size_t p = 0; p < e.packets.size(); ++p) {
      if (e.ended[p]) add(JournalTag::kEnd, encode_end(e.packets[p].packet));
    }
  }
  // Begin records may stand between effects and end records after later entries; encoded
  // again they follow their own.
  if (c.damage.empty()) FUZZ_CHECK(again.size() + c.torn_bytes + c.reserved_bytes == size);
  JournalContent twice = decode_journal(again);
  FUZZ_CHECK(twice.entries.size() == c.entries.size() && twice.torn_bytes == 0 &&
             twice.damage.empty());
  for (std::size_t i = 0; i < c.entries.size(); ++i) {
    const JournalEntry& a = c.entries[i];
    const JournalEntry& b = twice.entries[i];
    FUZZ_CHECK(a.packets.size() == b.packets.size());
    for (std::size_t p = 0; p < a.packets.size() && p < b.packets.size(); ++p) {
      FUZZ_CHECK(a.packets[p].packet == b.packets[p].packet &&
                 a.packets[p].identity == b.packets[p].identity);
    }
    FUZZ_CHECK(a.effects.size() == b.effects.size() && a.ended == b.ended);
    FUZZ_CHECK(a.commit.has_value() == b.commit.has_value());
    if (a.commit) FUZZ_CHECK(encode_commit(*a.commit) == encode_commit(*b.commit));
  }
  return 0;
}
