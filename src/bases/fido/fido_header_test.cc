// The stored-message header byte for byte, and headers cut short or with full text fields.
#include "bases/fido/fido_header.h"

#include <gtest/gtest.h>

#include <string>

namespace tovel::bases::fido {
namespace {

// Every number different, so that a field written at another's place shows.
FidoHeader known_header() {
  FidoHeader h;
  h.from_name = "Joe Sysop";
  h.to_name = "Ann Point";
  h.subject = "Test";
  h.date = "05 Jan 99  12:34:56";
  h.times_read = 0x0201;
  h.dest_node = 0x0403;
  h.orig_node = 0x0605;
  h.cost = 0x0807;
  h.orig_net = 0x0A09;
  h.dest_net = 0x0C0B;
  h.zone_point = {2, 0, 2, 0, 0, 0, 7, 0};
  h.reply_to = 0x0E0D;
  h.attr = 0x100F;
  h.next_reply = 0x1211;
  return h;
}

std::string known_bytes() {
  std::string b(190, '\0');
  b.replace(0, 9, "Joe Sysop");
  b.replace(36, 9, "Ann Point");
  b.replace(72, 4, "Test");
  b.replace(144, 19, "05 Jan 99  12:34:56");
  const char numbers[] =
      "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C"  // times read .. destination net
      "\x02\x00\x02\x00\x00\x00\x07\x00"                  // zone and point words
      "\x0D\x0E\x0F\x10\x11\x12";                         // reply, attribute, next reply
  b.replace(164, 26, numbers, 26);
  return b;
}

std::string as_text(const std::array<std::uint8_t, FidoHeader::kSize>& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST(FidoHeader, KnownHeaderIsTheStoredLayout) {
  EXPECT_EQ(as_text(known_header().encode()), known_bytes());
  auto back = FidoHeader::decode(byte_span(known_bytes()));
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(*back, known_header());

  // Text too long for its field is cut so that the field still ends with a NUL.
  FidoHeader full = known_header();
  full.from_name = std::string(40, 'x');
  std::string b = as_text(full.encode());
  EXPECT_EQ(b.substr(0, 36), std::string(35, 'x') + '\0');
  EXPECT_EQ(b.substr(36), known_bytes().substr(36));
}

TEST(FidoHeader, ShortOrUnterminatedHeadersDecodeSafely) {
  const std::string good = known_bytes();
  struct Case {
    std::string bytes;
    std::string error;  // empty: decodes as the known header
  };
  const Case cases[] = {
      {"", "short header (0 bytes)"},
      {good.substr(0, 1), "short header (1 byte)"},
      {good.substr(0, 164), "short header (164 bytes)"},  // texts whole, numbers missing
      {good.substr(0, 189), "short header (189 bytes)"},
      {good + "text\r" + '\0', ""},  // a whole file: the header is its start
  };
  for (const auto& c : cases) {
    // A copy of exactly the given size, so that the sanitizer sees any read past it.
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    auto h = FidoHeader::decode(bytes);
    EXPECT_EQ(h.ok(), c.error.empty()) << c.bytes.size();
    EXPECT_EQ(h.error, c.error);
    if (h.ok()) {
      EXPECT_EQ(*h, known_header());
    }
  }

  // Another program may fill a text field to its last byte: that byte counts as the NUL,
  // and no text runs into the next field.
  std::string unterminated = good;
  unterminated.replace(0, 164, std::string(164, 'x'));
  auto h = FidoHeader::decode(byte_span(unterminated));
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h->from_name, std::string(35, 'x'));
  EXPECT_EQ(h->to_name, std::string(35, 'x'));
  EXPECT_EQ(h->subject, std::string(71, 'x'));
  EXPECT_EQ(h->date, std::string(19, 'x'));
  EXPECT_EQ(h->times_read, 0x0201);
}

}  // namespace
}  // namespace tovel::bases::fido
