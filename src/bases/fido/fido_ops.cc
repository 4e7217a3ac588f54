// The FIDO kind behind the area interface.
#include <cstdio>

#include "bases/area_defs.h"
#include "bases/area_ops.h"
#include "bases/fido/fido_area.h"
#include "core/log.h"
#include "core/os/path.h"
#include "message/area_facts.h"
#include "message/msg.h"

namespace tovel::bases::fido {
namespace {

class FidoOps : public AreaOps {
 public:
  const char* name() const override { return "fido"; }

  std::optional<long> select(CurrentArea& area, std::uint32_t area_ts) override {
    entries_ = list_fido_files(area.path, area_ts);
    position_ = 0;
    area.maxts = area_ts;
    return static_cast<long>(entries_.size());
  }

  bool read_next(CurrentArea& area, const std::string& prefix) override {
    message::Current& m = message::current();
    while (position_ < entries_.size()) {
      const FidoEntry& entry = entries_[position_++];
      std::string path = os::join(area.path, entry.name);
      logf(4, "read_msg (fido): about to read fido msg file: `%s'\n", path.c_str());
      auto msg = read_fido_msg(path);
      if (!msg) {
        logf(0, "%s error reading fido msg file : `%s'\n", prefix.c_str(), path.c_str());
        continue;
      }
      m.CurMsgNum = static_cast<long>(position_);
      logf(4, "read_msg (fido): fido msg %ld read ok\n", m.CurMsgNum);
      header_ = msg->header;
      header_to_msg(header_, m.CurMsg);
      m.MsgText = std::move(msg->lines);
      area.last_read = entry.number;
      if (entry.ts > area.maxts) area.maxts = entry.ts;
      return true;
    }
    logf(3, "%s end of fido area found\n", prefix.c_str());
    return false;
  }

  long add(const std::string& tag, const message::MsgHeader& header,
           const message::LineList& lines, std::string* written) override {
    auto path = area_path(tag);
    if (!path) {
      logf(4, "create_fido_msg: error getting path for fidoarea `%s'\n", tag.c_str());
      return 0;
    }
    FidoHeader h;
    msg_to_header(header, h);
    return create_fido_msg(tag, *path, h, lines, written);
  }

  bool update(CurrentArea& area) override {
    message::Current& m = message::current();
    if (m.CurMsgNum <= 0 || static_cast<std::size_t>(m.CurMsgNum) > entries_.size()) return false;
    msg_to_header(m.CurMsg, header_);
    return update_fido_file(os::join(area.path, entries_[m.CurMsgNum - 1].name), header_,
                            m.MsgText);
  }

  bool kill(CurrentArea& area) override {
    message::Current& m = message::current();
    if (m.CurMsgNum <= 0 || static_cast<std::size_t>(m.CurMsgNum) > entries_.size()) return false;
    return kill_fido_file(area.path, entries_[m.CurMsgNum - 1].name, area.last_read,
                          area.previous_read);
  }

  void rewind(CurrentArea&) override { position_ = 0; }

  void close(CurrentArea&) override {
    entries_.clear();
    position_ = 0;
  }

  bool pack(const std::string& tag) override {
    auto path = area_path(tag);
    if (!path) return false;
    renumber_fido_area(tag, *path);
    return true;
  }

 private:
  std::vector<FidoEntry> entries_;
  std::size_t position_ = 0;
  FidoHeader header_;
};

FidoOps g_ops;
struct Install {
  Install() { set_ops(message::kAreaFido, &g_ops); }
} const kInstall;

}  // namespace
}  // namespace tovel::bases::fido
