// Messages into subfields and back: kludges, addresses, FLAGS words and attribute bits, the
// limits of the header fields.
#include "bases/jam/jam_convert.h"

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "message/text.h"

namespace tovel::bases::jam {
namespace {

std::vector<JamSubfield> walk(const JamEncoded& enc) {
  return decode_subfields(enc.subfields);
}

std::string data_of(const std::vector<JamSubfield>& sf, std::uint16_t id) {
  for (const auto& s : sf) {
    if (s.lo_id == id) return s.data;
  }
  return "<none>";
}

class JamConvert : public ::testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }
};

TEST_F(JamConvert, NetmailAddressesGiveIntlFirstThenFmpt) {
  JamMsgHeader hdr;
  hdr.attribute = kJamMsgTypeNet;
  std::vector<std::uint8_t> b;
  append_subfield(b, kSfMsgId, "2:250/100.3 abcd");
  append_subfield(b, kSfOAddress, "2:250/100.3");
  append_subfield(b, kSfDAddress, "1:2/3");
  message::MsgHeader h;
  message::LineList lines;
  jam_to_msg(hdr, decode_subfields(b), "Hi\r", 0, h, lines);
  EXPECT_EQ(message::join_text(lines),
            "\x01INTL 1:2/3 2:250/100\r\x01MSGID: 2:250/100.3 abcd\r\x01"
            "FMPT 3\rHi\r");
  EXPECT_EQ(h.orig, (message::FtnAddress{2, 250, 100, 3, ""}));
  EXPECT_EQ(h.dest, (message::FtnAddress{1, 2, 3, 0, ""}));

  // Echomail gets neither INTL nor FMPT; "net/node" alone reads as zone 0.
  hdr.attribute = kJamMsgTypeEcho;
  b.clear();
  append_subfield(b, kSfOAddress, "250/100");
  jam_to_msg(hdr, decode_subfields(b), "", 0, h, lines);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(h.orig, (message::FtnAddress{0, 250, 100, 0, ""}));
}

// Tossers that store no OADDRESS for echomail: the origin line names the sender.
TEST_F(JamConvert, EchomailWithoutOriginAddressTakesTheOriginLine) {
  JamMsgHeader hdr;
  hdr.attribute = kJamMsgTypeEcho;
  std::vector<std::uint8_t> b;
  append_subfield(b, kSfSenderName, "Bob");
  message::MsgHeader h;
  message::LineList lines;
  jam_to_msg(hdr, decode_subfields(b), "x\r--- \r * Origin: far away (2:451/12.0)\r", 0, h, lines);
  EXPECT_EQ(h.orig, (message::FtnAddress{2, 451, 12, 0, ""}));
  append_subfield(b, kSfOAddress, "2:5020/1");  // a stored address wins
  jam_to_msg(hdr, decode_subfields(b), "x\r * Origin: far away (2:451/12.0)\r", 0, h, lines);
  EXPECT_EQ(h.orig, (message::FtnAddress{2, 5020, 1, 0, ""}));
}

TEST_F(JamConvert, FlagsWordsBecomeAttributeBitsAndComeBack) {
  message::MsgHeader h;
  auto enc = text_to_jam(h, message::split_text("\x01"
                                                "FLAGS IMM HUB\rbody\r"));
  EXPECT_EQ(enc.flag_bits, kJamMsgImmediate);
  EXPECT_EQ(data_of(walk(enc), kSfFlags), "HUB");
  JamMsgHeader hdr;
  msg_to_jam_header(h, enc, false, 1000, 0, hdr);
  EXPECT_EQ(hdr.attribute, kJamMsgImmediate | kJamMsgTypeNet);

  message::LineList lines;
  jam_to_msg(hdr, walk(enc), enc.text, 0, h, lines);
  EXPECT_EQ(message::join_text(lines),
            "\x01"
            "FLAGS HUB IMM\rbody\r");
  // An unknown word is kept as it was stored.
  std::vector<std::uint8_t> b;
  append_subfield(b, kSfFlags, "XYZ");
  jam_to_msg(hdr, decode_subfields(b), "", 0, h, lines);
  EXPECT_EQ(message::join_text(lines),
            "\x01"
            "FLAGS IMM XYZ\r");
}

TEST_F(JamConvert, KludgesGoToTheirSubfieldsAndReadBackInPlace) {
  message::MsgHeader h;
  h.from_name = "Ann Point";
  h.to_name = "All";
  h.subject = "Hello";
  h.orig = {2, 5020, 9999, 1, "fidonet"};
  h.dest = {2, 5020, 1, 0, ""};
  h.attr = message::kAttrLocal | message::kAttrPrivate | message::kAttrAudit;
  std::string long_kludge = "\x01X-LONG: " + std::string(400, 'q') + "\r";
  std::string raw = std::string(
                        "\x01INTL 2:5020/1 2:5020/9999\r\x01"
                        "FMPT 1\r") +
                    "\x01MSGID: 2:5020/9999.1 ABCDEF12\r\x01REPLY: 1:2/3 0000AAAA\r" +
                    "\x01PID: tovel\r\x01TZUTC: 0100\r" + long_kludge + "Body line\r" +
                    "--- \r * Origin: here (2:5020/9999.1)\rSEEN-BY: 5020/1 2\r" +
                    "\x01PATH: 5020/9999\r\x01Via 2:5020/1 @20260101.000000.UTC\r";
  auto enc = text_to_jam(h, message::split_text(raw));
  auto sf = walk(enc);
  EXPECT_EQ(data_of(sf, kSfOAddress), "2:5020/9999.1@fidonet");
  EXPECT_EQ(data_of(sf, kSfMsgId), "2:5020/9999.1 ABCDEF12");  // stored as written
  EXPECT_EQ(enc.msgid_crc, jam_crc("2:5020/9999.1 abcdef12"));
  EXPECT_EQ(enc.reply_crc, jam_crc("1:2/3 0000aaaa"));
  EXPECT_EQ(enc.to_crc, jam_crc("all"));
  EXPECT_EQ(data_of(sf, kSfSeenBy2d), "5020/1 2");
  EXPECT_EQ(data_of(sf, kSfPath2d), "5020/9999");
  EXPECT_EQ(enc.text, "Body line\r--- \r * Origin: here (2:5020/9999.1)\r");
  int kludges = 0;
  for (const auto& s : sf) kludges += s.lo_id == kSfFtsKludge;
  EXPECT_EQ(kludges, 3);  // TZUTC, the long one whole, Via

  JamMsgHeader hdr;
  msg_to_jam_header(h, enc, false, 1000, 0, hdr);
  EXPECT_EQ(hdr.attribute, kJamMsgLocal | kJamMsgPrivate | kJamMsgTypeNet);
  message::MsgHeader back;
  message::LineList lines;
  jam_to_msg(hdr, sf, enc.text, 0, back, lines);
  EXPECT_EQ(message::join_text(lines),
            std::string("\x01INTL 2:5020/1 2:5020/9999\r\x01"
                        "FMPT 1\r") +
                "\x01MSGID: 2:5020/9999.1 ABCDEF12\r\x01REPLY: 1:2/3 0000AAAA\r" +
                "\x01PID: tovel\r\x01TZUTC: 0100\r" + long_kludge + "Body line\r" +
                "--- \r * Origin: here (2:5020/9999.1)\rSEEN-BY: 5020/1 2\r" +
                "\x01PATH: 5020/9999\r\x01Via 2:5020/1 @20260101.000000.UTC\r");
  EXPECT_EQ(back.from_name, "Ann Point");
  EXPECT_EQ(back.subject, "Hello");
  EXPECT_EQ(back.orig, h.orig);
  EXPECT_EQ(back.attr, message::kAttrLocal | message::kAttrPrivate);
}

// How the tosser of the Husky tools stores echomail: no addresses, TZUTC and Via lines in
// subfields of their own. Read in an echo area, the message is as its packet had it.
TEST_F(JamConvert, EchomailOfOtherTossersReadsAsThePacketHadIt) {
  JamMsgHeader hdr;
  hdr.attribute = kJamMsgTypeEcho;
  std::vector<std::uint8_t> b;
  append_subfield(b, kSfSenderName, "Bob");
  append_subfield(b, kSfMsgId, "2:451/12 5a000000");
  append_subfield(b, kSfPid, "GoldED+/LNX 1.1.5");
  append_subfield(b, kSfTzutcInfo, "0300");
  append_subfield(b, kSfSeenBy2d, "451/12 5020/9999");
  append_subfield(b, kSfPath2d, "451/12");
  append_subfield(b, kSfTrace, "2:5020/9999 @20260101.000000.UTC hpt");
  message::MsgHeader h;
  message::LineList lines;
  const std::string text = "Hi\r * Origin: far (2:451/12)\r";
  jam_to_msg(hdr, decode_subfields(b), text, 0, h, lines, "FAR.ECHO");
  EXPECT_EQ(message::join_text(lines),
            "AREA:FAR.ECHO\r\x01MSGID: 2:451/12 5a000000\r\x01PID: GoldED+/LNX 1.1.5\r"
            "\x01TZUTC: 0300\r" +
                text +
                "SEEN-BY: 451/12 5020/9999\r\x01PATH: 451/12\r"
                "\x01Via 2:5020/9999 @20260101.000000.UTC hpt\r");
  // Written back in the area, the AREA line stays out of the text.
  EXPECT_EQ(text_to_jam(h, lines, "far.echo").text, text);
}

TEST_F(JamConvert, HeaderTextsKeepTheirFidoLimits) {
  message::MsgHeader h;
  h.from_name = std::string(50, 'f');
  h.to_name = std::string(50, 't');
  h.subject = std::string(100, 's');
  auto sf = walk(text_to_jam(h, {}));
  EXPECT_EQ(data_of(sf, kSfSenderName).size(), 35u);
  EXPECT_EQ(data_of(sf, kSfReceiverName).size(), 35u);
  EXPECT_EQ(data_of(sf, kSfSubject).size(), 71u);
  // And on reading, whatever another writer stored.
  std::vector<std::uint8_t> b;
  append_subfield(b, kSfSenderName, std::string(300, 'x'));
  append_subfield(b, kSfEnclosedFile, std::string(300, 'y'));
  message::MsgHeader back;
  message::LineList lines;
  jam_to_msg(JamMsgHeader{}, decode_subfields(b), "", 0, back, lines);
  EXPECT_EQ(back.from_name.size(), 35u);
  EXPECT_EQ(back.subject, std::string(71, 'y'));
}

}  // namespace
}  // namespace tovel::bases::jam
