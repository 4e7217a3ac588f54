// The packet header and the packed message byte for byte against a packet written by
// another program, records cut or changed at known offsets, make_pkt_header and the
// packet-header stem.
#include "bases/pkt/pkt_header.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/areas.h"
#include "config/data_blocks.h"
#include "core/os/file.h"
#include "core/os/test_dir.h"
#include "core/os/test_zone.h"
#include "core/run_state.h"

namespace tovel::bases::pkt {
namespace {

std::string fixture() {
  auto bytes =
      os::read_whole_file(std::string(TOVEL_SOURCE_DIR) + "/tests/fixtures/pkt/crashwrite.pkt");
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or("");
}

std::vector<std::uint8_t> as_vector(std::string_view s) {
  return {s.begin(), s.end()};
}

template <std::size_t N>
std::string as_text(const std::array<std::uint8_t, N>& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), N);
}

TEST(PktHeader, PeerPacketHeaderFieldByFieldAndBackByteForByte) {
  std::string file = fixture();
  ASSERT_EQ(file.size(), 235u);
  auto h = PktHeader::decode(byte_span(file));
  ASSERT_TRUE(h.ok()) << h.error;
  EXPECT_EQ(h->orig_node, 12);
  EXPECT_EQ(h->dest_node, 9999);
  EXPECT_EQ(h->month, 11);  // December, counted from 0
  EXPECT_EQ(h->pkt_type, 2);
  EXPECT_EQ(h->orig_net, 451);  // crashwrite writes a point's net here, auxNet 0
  EXPECT_EQ(h->aux_net, 0);
  EXPECT_EQ(h->dest_net, 5020);
  EXPECT_EQ(h->password, "secret12");  // all 8 bytes, no NUL
  EXPECT_EQ(h->qorig_zone, 2);
  EXPECT_EQ(h->cap_word, 1);
  EXPECT_EQ(h->cap_swapped, 256);
  EXPECT_EQ(h->product_low, 0xFE);
  EXPECT_EQ(h->orig_point, 5);
  EXPECT_EQ(h->dest_point, 0);
  EXPECT_EQ(message::format_addr(h->origin()), "2:451/12.5");
  EXPECT_EQ(message::format_addr(h->destination()), "2:5020/9999");
  EXPECT_EQ(as_text(h->encode()), file.substr(0, PktHeader::kSize));
}

TEST(PktHeader, PeerPackedMessageAndTerminator) {
  std::string file = fixture();
  ByteSpan rest = byte_span(file).subspan(PktHeader::kSize);
  std::size_t used = 0;
  auto m = PackedMsg::decode(rest, &used);
  ASSERT_TRUE(m.ok()) << m.error;
  EXPECT_EQ(m->header.orig_node, 12);
  EXPECT_EQ(m->header.dest_node, 9999);
  EXPECT_EQ(m->header.orig_net, 451);
  EXPECT_EQ(m->header.dest_net, 5020);
  EXPECT_EQ(m->header.attr, 1);  // private
  EXPECT_EQ(m->header.date.size(), 19u);
  EXPECT_EQ(m->to_name, "Ann Point");
  EXPECT_EQ(m->from_name, "Bob Remote");
  EXPECT_EQ(m->subject, "Packet fixture");
  EXPECT_TRUE(
      m->text.starts_with("\x01"
                          "FMPT 5\r\x01TOPT 3\r\x01INTL 2:5020/9999 2:451/12\r"));
  EXPECT_TRUE(m->text.ends_with("\rHello,\rthis packet is a fixture.\r"));
  // What follows the message is exactly the packet terminator.
  EXPECT_EQ(rest.size() - used, kPacketEndSize);
  EXPECT_EQ(file.substr(file.size() - 2), std::string(2, '\0'));

  std::vector<std::uint8_t> again;
  m->encode_to(again);
  EXPECT_EQ(std::string(again.begin(), again.end()), file.substr(PktHeader::kSize, used));
}

// Every number different, so that a field written at another's place shows.
TEST(PktHeader, KnownHeaderLayout) {
  PktHeader h;
  h.orig_node = 0x0201;
  h.dest_node = 0x0403;
  h.year = 0x0605;
  h.month = 0x0807;
  h.day = 0x0A09;
  h.hour = 0x0C0B;
  h.minute = 0x0E0D;
  h.second = 0x100F;
  h.baud = 0x1211;
  h.orig_net = 0x1615;
  h.dest_net = 0x1817;
  h.product_low = 0x19;
  h.rev_major = 0x1A;
  h.password = "pw";
  h.qorig_zone = 0x1C1B;
  h.qdest_zone = 0x1E1D;
  h.aux_net = 0x201F;
  h.cap_swapped = 0x2221;
  h.product_high = 0x23;
  h.rev_minor = 0x24;
  h.cap_word = 0x2625;
  h.orig_zone = 0x2827;
  h.dest_zone = 0x2A29;
  h.orig_point = 0x2C2B;
  h.dest_point = 0x2E2D;
  h.product_data = 0x3231302F;
  const char bytes[] =
      "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x02\x00"
      "\x15\x16\x17\x18\x19\x1A"
      "pw\0\0\0\0\0\0"
      "\x1B\x1C\x1D\x1E\x1F\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2A\x2B\x2C\x2D\x2E"
      "\x2F\x30\x31\x32";
  const std::string want(bytes, sizeof bytes - 1);
  ASSERT_EQ(want.size(), PktHeader::kSize);
  EXPECT_EQ(as_text(h.encode()), want);
  auto back = PktHeader::decode(byte_span(want));
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(*back, h);
}

TEST(PktHeader, CutOrChangedRecordsAreErrorsNeverReadsPastTheEnd) {
  const std::string file = fixture();
  const std::string msg = file.substr(PktHeader::kSize, file.size() - PktHeader::kSize - 2);
  auto changed = [](std::string s, std::size_t at, char v) {
    s[at] = v;
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool header;  // decode as packet header, else as packed message
    std::string error;
  };
  const Case cases[] = {
      {"empty header", "", true, "short packet header (0 bytes)"},
      {"header cut", file.substr(0, 57), true, "short packet header (57 bytes)"},
      {"type 3", changed(file, 18, 3), true, "no type 2 packet (type 3)"},
      {"empty message", "", false, "short message header (0 bytes)"},
      {"message header cut", msg.substr(0, 33), false, "short message header (33 bytes)"},
      {"message type 1", changed(msg, 0, 1), false, "message type 1, not 2"},
      {"names cut", msg.substr(0, 34 + 12), false, "message cut short in its names"},
      {"subject without NUL", msg.substr(0, 34 + 10 + 11 + 14), false,
       "message cut short in its names"},
      {"text without NUL", msg.substr(0, msg.size() - 1), false, "message text without its end"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = as_vector(c.bytes);  // exact size for the sanitizer
    std::string error;
    if (c.header) {
      error = PktHeader::decode(bytes).error;
    } else {
      std::size_t used = 0;
      error = PackedMsg::decode(bytes, &used).error;
    }
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(PktHeader, AddressesOfPointsAndOldHeaders) {
  PktHeader h;
  h.force_type2plus();
  h.orig_point = 5;
  h.orig_net = 65535;
  h.aux_net = 250;
  h.orig_node = 7;
  h.qorig_zone = 2;  // a type-2 writer leaves origZone 0
  EXPECT_EQ(message::format_addr(h.origin()), "2:250/7.5");
  h.orig_point = 0;  // 65535 is a net of its own for a node
  EXPECT_EQ(h.origin().net, 65535);

  PktHeader w;
  w.force_type2plus();
  w.set_origin(*message::parse_addr("2:5020/9999.3"));
  EXPECT_EQ(w.orig_net, 65535);
  EXPECT_EQ(w.aux_net, 5020);
  EXPECT_EQ(message::format_addr(w.origin()), "2:5020/9999.3");
  w.set_origin(*message::parse_addr("1:2/3"));
  EXPECT_EQ(w.orig_net, 2);
  EXPECT_EQ(w.aux_net, 0);
}

// A type-2.2 header written byte by byte: 2:5020/100.7@fidonet to 2:5020/9999@fidonet.
std::string type22_header() {
  const char bytes[] =
      "\x64\x00\x0F\x27"    // origNode 100, destNode 9999
      "\x07\x00\x00\x00"    // origPoint 7, destPoint 0
      "\0\0\0\0\0\0\0\0"    // reserved
      "\x02\x00\x02\x00"    // sub-version 2, packet version 2
      "\x9C\x13\x9C\x13"    // origNet, destNet 5020
      "\x1A\x03"            // product code, revision
      "pw\0\0\0\0\0\0"      // password
      "\x02\x00\x02\x00"    // origZone, destZone 2
      "fidonet\0fidonet\0"  // origDomain, destDomain
      "\x78\x56\x34\x12";   // product data
  return std::string(bytes, sizeof bytes - 1);
}

// What other programs write, read as its own marks say. The three forms that are not type 2+
// once read as 2+ gave addresses like 26982:5020/100.25966 and the date 00 Jan 00.
TEST(PktHeader, EachFormOfHeaderGivesItsAddressesDateAndProduct) {
  const std::string plus = fixture().substr(0, PktHeader::kSize);
  auto changed = [&](std::size_t at, std::string_view bytes) {
    std::string s = plus;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  constexpr std::int64_t kFileTime = 1700000000;  // 14 Nov 23 22:13:20 UTC
  os::testing::ScopedZone zone("UTC");
  struct Case {
    const char* what;
    std::string bytes;
    PktFormat format;
    const char* from;
    const char* to;
    const char* date;
    const char* product;  // elements .5 to .9
  } const cases[] = {
      {"type 2+", plus, PktFormat::kType2Plus, "2:451/12.5", "2:5020/9999", "16 Dec 26  17:14:49",
       "0 fe 7 1 0"},
      // The copy in the capability word's own byte order: not type 2+.
      {"type 2+, copy not swapped", changed(40, std::string("\x01\x00", 2)), PktFormat::kType2,
       "2:451/12", "2:5020/9999", "16 Dec 26  17:14:49", "0 fe 0 1 0"},
      // Word and copy both 0 match, but bit 0 is not set; what follows is filler.
      {"type 2", changed(40, std::string(6, '\0') + std::string(8, '\xFF')), PktFormat::kType2,
       "2:451/12", "2:5020/9999", "16 Dec 26  17:14:49", "0 fe 0 1 0"},
      {"type 2.2", type22_header(), PktFormat::kType22, "2:5020/100.7", "2:5020/9999",
       "14 Nov 23  22:13:20", "0 1a 0 3 12345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.bytes.size(), PktHeader::kSize);
    auto h = PktHeader::decode(byte_span(c.bytes));
    ASSERT_TRUE(h.ok()) << h.error;
    EXPECT_EQ(h->format(), c.format);
    EXPECT_EQ(message::format_addr(h->origin()), c.from);
    EXPECT_EQ(message::format_addr(h->destination()), c.to);
    EXPECT_EQ(as_text(h->encode()), c.bytes);  // read and written back unchanged
    std::vector<std::string> v = pkt_header_stem_values(*h, "x.pkt", kFileTime);
    EXPECT_EQ(v[0], c.from);
    EXPECT_EQ(v[1], c.to);
    EXPECT_EQ(v[2], c.date);
    EXPECT_EQ(v[4] + ' ' + v[5] + ' ' + v[6] + ' ' + v[7] + ' ' + v[8], c.product);
    // Written again, it is type 2+ and means the same.
    PktHeader p = h->as_type2plus(kFileTime);
    auto back = PktHeader::decode(p.encode());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->format(), PktFormat::kType2Plus);
    EXPECT_TRUE(message::addr_equal(back->origin(), h->origin()));
    EXPECT_TRUE(message::addr_equal(back->destination(), h->destination()));
    EXPECT_EQ(pkt_header_stem_values(*back, "x.pkt", 0), v);
  }
  auto h22 = PktHeader::decode(byte_span(type22_header()));
  EXPECT_EQ(h22->origin().domain, "fidonet");
  EXPECT_EQ(h22->destination().domain, "fidonet");
  EXPECT_FALSE(h22->has_date());
}

TEST(PackedMsg, EncodeCutsNamesAndDropsNulBytesOfTheText) {
  PackedMsg m;
  m.header.date = "05 Jan 24  12:34:56";
  m.to_name = std::string(40, 't');
  m.from_name = std::string("Bob\0Evil", 8);
  m.subject = std::string(80, 's');
  m.text = std::string("a\0b\r", 4);
  std::vector<std::uint8_t> out;
  m.encode_to(out);
  std::size_t used = 0;
  auto back = PackedMsg::decode(out, &used);
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(used, out.size());
  EXPECT_EQ(back->to_name, std::string(35, 't'));
  EXPECT_EQ(back->from_name, "Bob");
  EXPECT_EQ(back->subject, std::string(71, 's'));
  EXPECT_EQ(back->text, "ab\r");
}

class PktRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    run().home = dir_.path();
    run().log.file = dir_ / "t.log";
    run().log.debug = 5;
  }
  void TearDown() override { reset_run_state(); }
  std::string log() const { return os::testing::TestDir::read(dir_ / "t.log"); }
  os::testing::TestDir dir_;
  os::testing::ScopedZone zone_{"UTC"};
};

TEST_F(PktRunTest, MakePktHeaderTakesRouteOwnAddressAndPassword) {
  using config::DataType;
  config::define_tag(run(), static_cast<int>(DataType::kPasswordAddress), "LINKS", "t,");
  config::append_line<DataType::kPasswordAddress>(run(), "LINKS",
                                                  {"wrong", *message::parse_addr("2:5020/1")});
  config::append_line<DataType::kPasswordAddress>(run(), 
      "LINKS", {"longpassword", *message::parse_addr("2:5020/2")});
  config::AreaDef def;
  def.tag = "OUT";
  def.path = dir_.path();
  def.password_block = "links";
  config::store_area(run(), AreaKind::kPkt, def);

  message::MsgHeader msg;
  msg.route_to = *message::parse_addr("2:5020/2");
  msg.dest = *message::parse_addr("1:1/1");  // not the packet's destination
  PktHeader h = make_pkt_header(run(), msg, *message::parse_addr("2:5020/9999.7"), "out");
  EXPECT_EQ(message::format_addr(h.destination()), "2:5020/2");
  EXPECT_EQ(h.qdest_zone, 2);
  EXPECT_EQ(h.orig_net, 65535);
  EXPECT_EQ(h.aux_net, 5020);
  EXPECT_EQ(h.orig_point, 7);
  EXPECT_EQ(h.password, "longpass");
  // A copy in the wrong byte order goes unnoticed by a tosser that takes such a packet
  // anyway (the peer tests pass): the bytes are pinned here.
  auto bytes = h.encode();
  EXPECT_EQ(std::string(bytes.begin() + 40, bytes.begin() + 46),
            std::string("\x00\x01\x00\x2E\x01\x00", 6));  // copy, product high, minor, word
  EXPECT_EQ(h.rev_major, 1);
  EXPECT_EQ(h.rev_minor, 46);
  EXPECT_GE(h.year, 2024);
  std::string text = log();
  EXPECT_NE(text.find("binkarea_to_passwtag: no password block defined for binkarea `out'"),
            std::string::npos);
  EXPECT_NE(text.find("pktarea_to_passwtag: password block `links' found"), std::string::npos);
  EXPECT_EQ(text.find("longpass"), std::string::npos);  // the password is never logged

  // No line for the destination, and an area without a block: no password.
  msg.route_to = *message::parse_addr("2:5020/3");
  EXPECT_EQ(make_pkt_header(run(), msg, {}, "out").password, "");
  EXPECT_EQ(make_pkt_header(run(), msg, {}, "nosuch").password, "");
  EXPECT_FALSE(fetch_passw(run(), "nosuch", msg.route_to).has_value());
  EXPECT_NE(log().find("can`t find password data block `nosuch'"), std::string::npos);
}

TEST_F(PktRunTest, StemWrittenByGetPktHdrReadsBackThroughSetPktHdr) {
  std::string file = fixture();
  PktHeader h = *PktHeader::decode(byte_span(file));
  h.password = "pw";
  h.product_data = 0xABCDEF;
  std::vector<std::string> v = pkt_header_stem_values(h, "/in/22c70900.pkt", 0);
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v[0], "2:451/12.5");
  EXPECT_EQ(v[1], "2:5020/9999");
  EXPECT_EQ(v[2].size(), 19u);
  EXPECT_EQ(v[3], "pw");
  EXPECT_EQ(v[4], "0");
  EXPECT_EQ(v[5], "fe");
  EXPECT_EQ(v[6], "7");
  EXPECT_EQ(v[7], "1");
  EXPECT_EQ(v[8], "abcdef");
  EXPECT_EQ(v[9], "/in/22c70900.pkt");

  std::map<std::size_t, std::string> stem = {{0, "10"}};
  for (std::size_t i = 0; i < v.size(); ++i) stem[i + 1] = v[i];
  auto fetch = [&stem](std::string_view, std::size_t i) -> std::optional<std::string> {
    auto it = stem.find(i);
    if (it == stem.end()) return std::nullopt;
    return it->second;
  };
  auto back = read_pkt_header_stem("HDR.", PktHeader{}, "REXX (SETPKTHDR),", fetch);
  ASSERT_TRUE(back.has_value());
  h.set_origin(h.origin());  // written the type-2+ way: origNet 65535, auxNet 451
  PktHeader want = h;
  EXPECT_EQ(back->origin(), want.origin());
  EXPECT_EQ(back->orig_net, 65535);
  EXPECT_EQ(back->aux_net, 451);
  EXPECT_EQ(back->destination(), want.destination());
  EXPECT_EQ(std::tie(back->year, back->month, back->day, back->hour, back->minute, back->second),
            std::tie(want.year, want.month, want.day, want.hour, want.minute, want.second));
  EXPECT_EQ(back->password, "pw");
  EXPECT_EQ(back->product_low, 0xFE);
  EXPECT_EQ(back->rev_minor, 7);
  EXPECT_EQ(back->product_data, 0xABCDEFu);

  // A value that is not hexadecimal keeps the field; a long password keeps 8 bytes.
  stem[6] = "zz";
  stem[4] = "nine bytes";
  back = read_pkt_header_stem("HDR.", h, "P,", fetch);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->product_low, h.product_low);
  EXPECT_EQ(back->password, "nine byt");

  struct Bad {
    std::size_t element;
    std::optional<std::string> value;
    const char* log;
  } const bad[] = {
      {0, "9", "P, wrong number of elements in pkt hdr stem"},
      {0, std::nullopt, "P, wrong number of elements in pkt hdr stem"},
      {1, "2:451", "P, incorrect address in pkt hdr stem: `2:451'"},
      {2, "nowhere", "P, incorrect address in pkt hdr stem: `nowhere'"},
      {3, "yesterday", "P, incorrect ftsc date: `yesterday'"},
      {7, std::nullopt, "P, pkt hdr stem element 7 missing"},
  };
  for (const Bad& b : bad) {
    auto saved = stem;
    if (b.value) {
      stem[b.element] = *b.value;
    } else {
      stem.erase(b.element);
    }
    EXPECT_FALSE(read_pkt_header_stem("HDR.", h, "P,", fetch).has_value()) << b.log;
    EXPECT_NE(log().find(b.log), std::string::npos) << b.log;
    stem = saved;
  }
  EXPECT_EQ(pkt_stem_name(run(), "  hdr "), "HDR.");
  EXPECT_EQ(pkt_stem_name(run(), "x.y."), "X.Y.");
}

}  // namespace
}  // namespace tovel::bases::pkt
