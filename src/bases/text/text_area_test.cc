#include "bases/text/text_area.h"

#include <gtest/gtest.h>

namespace tovel::bases::text {
namespace {

TEST(TextArea, FileNamesFromThePathAndTheAddresses) {
  message::MsgHeader h;
  h.dest = {2, 345, 67, 1234, ""};
  h.orig = {2, 5020, 9999, 0, ""};
  struct Case {
    const char* path;
    std::optional<std::string> file;
  } cases[] = {
      {"/a/report.txt", "/a/report.txt"},
      {"/a/#.txt", std::nullopt},      // numbered
      {"/a/>.msg", "/a/345_67.1234"},  // the whole point number
      {"/a/<.msg", "/a/5020_9999.0"},
      {"/a/#b.txt", "/a/#b.txt"},  // only a base name of "#" numbers
  };
  for (const Case& c : cases) EXPECT_EQ(text_file_name(c.path, h), c.file) << c.path;
}

TEST(TextArea, TextWithoutKludgesInCrLf) {
  const std::string long_seen_by = "SEEN-BY: " + std::string(300, '1') + "\r";
  message::LineList lines = message::split_text("\x01MSGID: 2:5020/1 1\rHi,\r\rtext\r" +
                                                long_seen_by + "\x01PATH: 5020/1\rlast");
  EXPECT_EQ(text_bytes(lines), "Hi,\r\n\r\ntext\r\nlast");
}

}  // namespace
}  // namespace tovel::bases::text
