#include "message/area_facts.h"

namespace tovel::message {
namespace {

AreaFacts default_facts;
constinit AreaFacts* current_facts = &default_facts;

}  // namespace

int AreaFacts::area_kind(std::string_view) const {
  return kAreaNone;
}
bool AreaFacts::is_echo_area(int, std::string_view) const {
  return false;
}
std::string AreaFacts::area_system(std::string_view) const {
  return {};
}

AreaFacts& area_facts() {
  return *current_facts;
}

AreaFacts* set_area_facts(AreaFacts* impl) {
  AreaFacts* old = current_facts;
  current_facts = impl ? impl : &default_facts;
  return old == &default_facts ? nullptr : old;
}

}  // namespace tovel::message
