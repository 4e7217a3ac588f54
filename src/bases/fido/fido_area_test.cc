/*
 * Runs the Fido message functions on real files in a temporary directory. The fixture renews the
 * shared run state around each test, and write_msg plants files directly, as another program
 * would, without the number cache knowing. Two helpers turn the read and create calls into plain
 * values that are easy to compare. Stored text is checked from byte 190, where the header ends,
 * and injected system call errors show what a failed write leaves behind.
 */
#include "bases/fido/fido_area.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "config/settings.h"
#include "core/bytes.h"
#include "core/os/file.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/dates.h"

namespace tovel::bases::fido {
namespace {

namespace fs = std::filesystem;

// A complete header for tests that do not care about its values. Its date has 19 characters, the
// length of the canonical form; a test that needs a bad field changes its own copy.
FidoHeader sample_header() {
  FidoHeader h;
  h.from_name = "Joe Sysop";
  h.to_name = "Ann Point";
  h.subject = "Test";
  h.date = "05 Jan 99  12:34:56";
  h.dest_node = 3;
  h.orig_node = 1;
  h.orig_net = 5020;
  h.dest_net = 5020;
  h.attr = 0x0101;
  h.zone_point = {2, 0, 2, 0, 0, 0, 7, 0};
  h.reply_to = 9;
  return h;
}

class FidoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    // Comes after the reset so that it acts on the renewed run state.
    message::reset_utc_offset(run());
  }
  void TearDown() override { reset_run_state(); }
  std::string write_msg(const std::string& name, const std::string& text,
                        const FidoHeader& h = sample_header()) {
    return dir_.write(name, fido_file_bytes(h, message::split_text(text)));
  }
  os::testing::TestDir dir_;
};

TEST_F(FidoTest, ListingTakesNumberedFilesInNumericOrder) {
  // Each name tests one rule: 10 would sort before 2 as text, 2.MSG differs in case, x12.msg and
  // .msg have no leading digits, and notes.txt has another extension.
  for (const char* n : {"10.msg", "2.MSG", "1.msg", "x12.msg", "notes.txt", ".msg"}) {
    write_msg(n, "text\r");
  }
  // A directory with a fitting name must not be listed as a message.
  fs::create_directory(dir_ / "3.msg");
  auto entries = list_fido_files(dir_.path(), std::nullopt, message::utc_offset(run()));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // Names starting with a dot are hidden (temporary files of this and other programs).
  EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "2.MSG", "10.msg"}));
  // A file is new only when strictly newer than the stored timestamp.
  std::uint32_t ts = entries.back().ts;
  EXPECT_TRUE(list_fido_files(dir_.path(), ts, message::utc_offset(run())).empty());
  // 10.msg was written first, so the other two are no older than ts, and one second less lets all
  // three through.
  EXPECT_EQ(list_fido_files(dir_.path(), ts - 1, message::utc_offset(run())).size(), 3u);
}

// The message in `path`, or nullopt when it cannot be read (*why: the result).
std::optional<FidoMessage> read_message(const std::string& path, AreaResult* why = nullptr) {
  FidoMessage msg;
  AreaResult r = read_fido_msg(path, config::settings(run()).max_msg_size, &msg);
  if (why != nullptr) *why = r;
  if (!r.ok()) return std::nullopt;
  return msg;
}

// The number create_fido_msg gives, 0 when it fails.
long create(const std::string& tag, const std::string& dir, const message::LineList& lines,
            std::string* written) {
  long n = 0;
  // The number cache lives in the run state, so it carries over between the calls of one test.
  FidoState& s = run().get<FidoState>();
  return create_fido_msg(s, tag, dir, sample_header(), lines, &n, written).ok() ? n : 0;
}

TEST_F(FidoTest, ReadKeepsTextAndCanonicalisesTheDate) {
  FidoHeader h = sample_header();
  h.date = "garbage";
  // The text starts with a control byte and lacks a final CR; both must survive splitting and
  // joining.
  std::string text = "\x01MSGID: 2:5020/1 1234\rno final CR";
  write_msg("1.msg", text, h);
  auto msg = read_message(dir_ / "1.msg");
  ASSERT_TRUE(msg.has_value());
  EXPECT_EQ(message::join_text(msg->lines), text);
  // The unreadable date was replaced by the time of reading, so its value is unknown but it must
  // parse.
  EXPECT_NE(message::parse_fts_date(msg->header.date), 0);
  EXPECT_EQ(msg->header.date.size(), 19u);
  // Short and missing files are not messages; the log names a short one.
  os::testing::TestDir logs;
  // The log goes to a directory of its own, away from the message files.
  run().home = logs.path();
  run().log.file = "t.log";
  dir_.write("2.msg", std::string(100, 'a'));
  AreaResult why;
  EXPECT_FALSE(read_message(dir_ / "2.msg", &why).has_value());
  EXPECT_EQ(why.status, AreaStatus::kCorrupt);
  EXPECT_EQ(why.file, dir_ / "2.msg");
  EXPECT_EQ(why.reason, "short header (100 bytes)");
  EXPECT_NE(os::testing::TestDir::read(logs / "t.log")
                .find("read_fido_msg error: " + dir_ / "2.msg" + ": short header (100 bytes)\n"),
            std::string::npos);
  EXPECT_FALSE(read_message(dir_ / "9.msg", &why).has_value());
  EXPECT_EQ(why.status, AreaStatus::kNotFound);
}

// The text ends at its first NUL; what follows is leftover bytes, not text.
TEST_F(FidoTest, TextEndsAtTheFirstNul) {
  // The NUL that fido_file_bytes adds is cut off, so each case decides every byte after the
  // header.
  const std::string head = fido_file_bytes(sample_header(), {}).substr(0, FidoHeader::kSize);
  struct Case {
    std::string stored, text;
  };
  // The explicit lengths are needed because a string built from a plain literal would end at its
  // first NUL.
  const Case cases[] = {
      {std::string("line\r\0old text\r\0", 16), "line\r"},
      {std::string("line with \0 NUL\r", 17), "line with "},
      {std::string("\0\0left", 6), ""},
      {"no NUL at all", "no NUL at all"},
  };
  for (const Case& c : cases) {
    dir_.write("1.msg", head + c.stored);
    auto msg = read_message(dir_ / "1.msg");
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(message::join_text(msg->lines), c.text);
  }
}

TEST_F(FidoTest, NewMessagesNeverOverwriteOthers) {
  std::string written;
  auto lines = message::split_text("hello\r");
  EXPECT_EQ(create("NET", dir_.path(), lines, &written), 1);
  EXPECT_EQ(written, dir_ / "1.msg");
  // The cache holds 2 as the next number, and this file takes it unnoticed.
  write_msg("2.msg", "from another program\r");
  // The lower-case tag shares the cache entry of "NET". The cached 2 is found on disk, so a new
  // scan gives 3.
  EXPECT_EQ(create("net", dir_.path(), lines, &written), 3);
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "2.msg").substr(190),
            "from another program\r" + std::string(1, '\0'));
  EXPECT_EQ(create("NET", dir_.path(), lines, &written), 4);
}

TEST_F(FidoTest, FailedWritesLeaveNothingBehind) {
  auto lines = message::split_text("hello\r");
  {
    os::testing::FaultPlan plan;
    // The file has been created by the time its first write fails, so the empty file must be
    // removed again.
    plan.fail_nth(os::testing::Sys::kWrite, 1, ENOSPC);
    EXPECT_EQ(create("NET", dir_.path(), lines, nullptr), 0);
  }
  EXPECT_TRUE(list_fido_files(dir_.path(), std::nullopt, message::utc_offset(run())).empty());
  std::string path = write_msg("1.msg", "original\r");
  std::string before = os::testing::TestDir::read(path);
  // These are the steps at which a rewrite can fail: filling the temporary file, flushing it and
  // renaming it over the message.
  for (auto call :
       {os::testing::Sys::kWrite, os::testing::Sys::kFsync, os::testing::Sys::kRename}) {
    os::testing::FaultPlan plan;
    plan.fail_nth(call, 1, EIO);
    EXPECT_FALSE(update_fido_file(path, sample_header(), message::split_text("changed\r")).ok());
    EXPECT_EQ(os::testing::TestDir::read(path), before);
  }
  // Counts raw directory entries, because list_fido_files would not show a leftover temporary file
  // with a hidden name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(update_fido_file(path, sample_header(), message::split_text("changed\r")).ok());
  EXPECT_EQ(os::testing::TestDir::read(path).substr(190), std::string("changed\r") + '\0');
}

TEST_F(FidoTest, KillMovesLastReadPointersBack) {
  write_msg("4.msg", "a\r");
  write_msg("5.msg", "b\r");
  std::string lastread;
  // Two entries point at the message to be deleted, so the fix-up must not stop at the first
  // match; 2 and 4 must stay.
  for (std::uint16_t v : {5, 2, 5, 4}) {
    lastread += static_cast<char>(v & 0xff);
    lastread += static_cast<char>(v >> 8);
  }
  // The upper-case name checks that the file is found in any letter case.
  dir_.write("LASTREAD", lastread);
  EXPECT_TRUE(kill_fido_file(dir_.path(), "5.msg", 5, 4).ok());
  std::string after = os::testing::TestDir::read(dir_ / "LASTREAD");
  const auto* p = reinterpret_cast<const std::uint8_t*>(after.data());
  EXPECT_EQ(load_le16(p), 4);
  EXPECT_EQ(load_le16(p + 2), 2);
  EXPECT_EQ(load_le16(p + 4), 4);
  EXPECT_EQ(load_le16(p + 6), 4);
  EXPECT_FALSE(fs::exists(dir_ / "5.msg"));
  EXPECT_FALSE(kill_fido_file(dir_.path(), "5.msg", 5, 4).ok());
}

TEST_F(FidoTest, RenumberKeepsOrderAndLosesNothing) {
  write_msg("3.msg", "three\r");
  write_msg("7.msg", "seven\r");
  write_msg("9.msg", "nine\r");
  // 9.msg can become 3.msg only because the old 3.msg has already moved to 1.msg, which is why
  // renaming must go in ascending order.
  EXPECT_EQ(renumber_fido_area("NET", dir_.path()), 3);
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "1.msg").substr(190, 5), "three");
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "2.msg").substr(190, 5), "seven");
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "3.msg").substr(190, 4), "nine");
  EXPECT_FALSE(fs::exists(dir_ / "7.msg"));
  EXPECT_FALSE(fs::exists(dir_ / "9.msg"));
}

// A rewrite or deletion goes ahead only while the name holds the file that was read: what
// another program put there since (a renumbered message, an editor's save, an append) stays.
TEST_F(FidoTest, RewriteAndDeleteOnlyWhatWasRead) {
  struct Meddle {
    const char* name;
    // Lambdas without captures convert to this plain function pointer.
    void (*act)(const std::string& path);
  };
  const Meddle meddles[] = {
      {"replaced",
       [](const std::string& p) {
         fs::remove(p);
         std::ofstream(p, std::ios::binary) << std::string(190, 'R') << "other";
       }},
      {"appended",
       [](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "more"; }},
  };
  for (const Meddle& m : meddles) {
    SCOPED_TRACE(m.name);
    std::string path = write_msg("1.msg", "mine\r");
    auto msg = read_message(path);
    ASSERT_TRUE(msg && msg->identity);
    m.act(path);
    std::string theirs = os::testing::TestDir::read(path);
    // A copy, because update_fido_file may write to the identity it is given, while the deletion
    // below needs the one from the read.
    std::optional<os::FileIdentity> id = msg->identity;
    EXPECT_FALSE(update_fido_file(path, msg->header, message::split_text("changed\r"), &id).ok());
    EXPECT_FALSE(kill_fido_file(dir_.path(), "1.msg", 1, 0, msg->identity).ok());
    EXPECT_EQ(os::testing::TestDir::read(path), theirs);
  }
  // Unchanged: written back, and the new identity allows the next write-back.
  std::string path = write_msg("2.msg", "mine\r");
  auto msg = read_message(path);
  ASSERT_TRUE(msg);
  std::optional<os::FileIdentity> id = msg->identity;
  EXPECT_TRUE(update_fido_file(path, msg->header, message::split_text("one\r"), &id).ok());
  // Succeeds only because the first rewrite refreshed id; the identity from the read belongs to a
  // file that has been replaced.
  EXPECT_TRUE(update_fido_file(path, msg->header, message::split_text("two\r"), &id).ok());
  EXPECT_TRUE(kill_fido_file(dir_.path(), "2.msg", 2, 0, id).ok());
}

// A message file over the limit (sparse here) is skipped unread and left untouched; a link
// named like a message is not followed.
TEST_F(FidoTest, HugeFilesAndLinksAreNotRead) {
  std::string huge = write_msg("1.msg", "x\r");
  const std::uint64_t limit = config::settings(run()).max_msg_size;
  EXPECT_EQ(limit, 16u << 20);
  // One byte over the limit of 16777216 bytes is enough to be refused.
  fs::resize_file(huge, limit + 1);
  AreaResult why;
  EXPECT_FALSE(read_message(huge, &why).has_value());
  EXPECT_EQ(why.status, AreaStatus::kFailed);
  EXPECT_EQ(fs::file_size(huge), limit + 1);
  // The same file can be read once the limit is raised, so the refusal came from its size and not
  // its content.
  config::settings(run()).max_msg_size = 32u << 20;
  EXPECT_TRUE(read_message(huge).has_value());
  std::string target = write_msg("9.msg", "secret\r");
  // The target is a valid message, so the read can fail only because the name is a link.
  fs::create_symlink(target, dir_ / "2.msg");
  EXPECT_FALSE(read_message(dir_ / "2.msg", &why).has_value());
  EXPECT_EQ(why.status, AreaStatus::kCorrupt);
}

// A number that is taken (here by a directory) is skipped, never reordering the messages,
// and only what really moved is counted; numbers longer than nine digits sort as numbers.
TEST_F(FidoTest, RenumberSkipsTakenNumbersAndKeepsOrder) {
  fs::create_directory(dir_ / "2.msg");
  write_msg("10.msg", "A\r");
  write_msg("20.msg", "B\r");
  write_msg("999999999.msg", "C\r");
  // As text this name would sort before 999999999; its ten digits must put it last.
  write_msg("1000000000.msg", "D\r");
  // The messages go to 1, 3, 4 and 5. All four moved, so all four are counted.
  EXPECT_EQ(renumber_fido_area("NET", dir_.path()), 4);
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "1.msg").substr(190, 1), "A");
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "3.msg").substr(190, 1), "B");
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "4.msg").substr(190, 1), "C");
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "5.msg").substr(190, 1), "D");
  EXPECT_TRUE(fs::is_directory(dir_ / "2.msg"));
}

}  // namespace
}  // namespace tovel::bases::fido
