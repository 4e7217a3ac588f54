#include "bases/area_ops.h"

#include <array>

#include "message/area_facts.h"

namespace tovel::bases {
namespace {

// The stand-in for kinds whose access is not built yet: nothing can be selected or added.
class UnavailableOps : public AreaOps {
 public:
  explicit UnavailableOps(const char* name) : name_(name) {}
  const char* name() const override { return name_; }
  std::optional<long> select(CurrentArea&, std::uint32_t) override { return std::nullopt; }
  bool read_next(CurrentArea&, const std::string&) override { return false; }
  long add(const std::string&, const message::MsgHeader&, const message::LineList&,
           std::string*) override {
    return 0;
  }
  bool update(CurrentArea&) override { return false; }
  bool kill(CurrentArea&) override { return false; }
  void close(CurrentArea&) override {}
  // Reports success, so packing such an area logs no failure.
  bool pack(const std::string&) override { return true; }

 private:
  const char* name_;
};

UnavailableOps g_fido("fido"), g_squish("squish"), g_bink("bink"), g_pkt("pkt"),
    g_text("text"), g_jam("JAM");

// The position in the array is the kind number, so the order must match the kind constants.
std::array<AreaOps*, 6>& table() {
  static std::array<AreaOps*, 6> t{&g_fido, &g_squish, &g_bink, &g_pkt, &g_text, &g_jam};
  return t;
}

}  // namespace

AreaOps& ops_for(int kind) {
  if (kind < 0 || kind >= 6) return g_fido;
  return *table()[static_cast<std::size_t>(kind)];
}

void set_ops(int kind, AreaOps* ops) {
  if (kind >= 0 && kind < 6 && ops != nullptr) table()[static_cast<std::size_t>(kind)] = ops;
}

}  // namespace tovel::bases
