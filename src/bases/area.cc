#include "bases/area.h"

namespace tovel::bases {
namespace {

// The stand-in for kinds whose access is not built yet.
class NotBuiltArea final : public Area {
 public:
  using Area::Area;
  bool available() const override { return false; }
  AreaResult select(std::uint32_t, long*) override { return AreaResult::Failed(); }
  AreaResult read_next(message::Current&, const std::string&) override { return AreaResult::End(); }
  AreaResult update(message::Current&) override { return AreaResult::Failed(); }
  AreaResult kill(const message::Current&) override { return AreaResult::Failed(); }
  AreaResult add(const message::MsgHeader&, const message::LineList&, long*, std::string*,
                 const AddOptions& /*options*/) override {
    return AreaResult::Failed();
  }
  AreaResult pack() override { return AreaResult::Failed(); }
  AreaResult close() override { return AreaResult::Ok(); }
};

}  // namespace

const char* status_text(AreaStatus status) {
  switch (status) {
    case AreaStatus::kOk:
      return "ok";
    case AreaStatus::kEnd:
      return "end of area";
    case AreaStatus::kNotFound:
      return "not found";
    case AreaStatus::kBusy:
      return "in use by another process";
    case AreaStatus::kCorrupt:
      return "corrupt";
    case AreaStatus::kFailed:
      return "failed";
    case AreaStatus::kDeferred:
      return "left for a later run";
  }
  return "failed";
}

AreaResult AreaResult::from(const os::Result& r, std::string f) {
  switch (r.status) {
    case os::Status::kOk:
      return Ok();
    case os::Status::kNotFound:
      return NotFound(std::move(f), r.text());
    case os::Status::kBusy:
      return Busy(std::move(f), r.text());
    case os::Status::kNotRegular:
      return Corrupt(std::move(f), r.text());
    default:
      return Failed(std::move(f), r.text());
  }
}

std::string AreaResult::text() const {
  std::string out = status_text(status);
  if (!file.empty()) out += ": `" + file + "'";
  if (!reason.empty() && reason != status_text(status)) out += ": " + reason;
  return out;
}

std::unique_ptr<Area> open_not_built(RunState& /*r*/, AreaKind kind, const config::AreaDef& def) {
  return std::make_unique<NotBuiltArea>(kind, def);
}

}  // namespace tovel::bases
