// The REXX functions SelectFrom, SelectTo and Select, and the table of selectors by type.
#include "select/rexx_functions.h"
#include "select/selectors.h"

namespace tovel {
namespace select {

Selector selector_of(DataType type) {
  using enum DataType;
  switch (type) {
    case kAddress:
      return &select_address;
    case kAddressName:
      return &select_address_name;
    case kAttribute:
      return &select_attribute;
    case kDate:
      return &select_date;
    case kDayOfWeek:
      return &select_day_of_week;
    case kEchoName:
      return &select_echo_name;
    case kFileAge:
      return &select_file_age;
    case kFiles:
      return &select_files;
    case kKludge:
      return &select_kludge;
    case kMessageAge:
      return &select_message_age;
    case kMessageLength:
      return &select_message_length;
    case kName:
      return &select_name;
    case kNodelist:
      return &select_nodelist;
    case kPasswordAddress:
      return &select_password_address;
    case kPasswordName:
      return &select_password_name;
    case kProcessAge:
      return &select_process_age;
    case kReaddressList:
      return &select_readdress_list;
    case kRouting:
      return &select_routing;
    case kSubject:
      return &select_subject;
    case kSystem:
      return &select_system;
    case kTextString:
      return &select_text_string;
    case kVersion9:
      return &select_version9;
    default:
      return nullptr;
  }
}

namespace {

constexpr std::size_t kExpressionMax = 255;

std::string expression_arg(RexxCall& call) {
  call.need_args(1);
  return call.arg(0, kExpressionMax, kArgTrim | kArgExpand);
}

}  // namespace
}  // namespace select

// SelectFrom(expression): "1" when the sender side of the message passes.
void rx_select_from(RexxCall& call) {
  std::string expr = select::expression_arg(call);
  call.set_result_bool(select::select(call.state(), expr, call.prefix(), select::Direction::kFrom));
}

// SelectTo(expression): "1" when the recipient side passes.
void rx_select_to(RexxCall& call) {
  std::string expr = select::expression_arg(call);
  call.set_result_bool(select::select(call.state(), expr, call.prefix(), select::Direction::kTo));
}

// Select(expression): the sender side, and when it does not pass the recipient side.
void rx_select(RexxCall& call) {
  std::string expr = select::expression_arg(call);
  RunState& r = call.state();
  bool result = select::select(r, expr, call.prefix(), select::Direction::kFrom) ||
                select::select(r, expr, call.prefix(), select::Direction::kTo);
  call.set_result_bool(result);
}

}  // namespace tovel
