#include "bases/area.h"

namespace tovel::bases {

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

}  // namespace tovel::bases
