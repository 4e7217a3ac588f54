// The type table and the steps every line reader shares: the tag is checked (and
// upper-cased where the type asks for it), registered in the directory, and the record the
// reader returns is appended to the block of that tag.
#include "config/data_types.h"

#include <array>

#include "config/data_blocks.h"
#include "config/data_parsers.h"
#include "core/ascii.h"
#include "core/fatal.h"

namespace tovel::config {
namespace {

// Ties each DATA type number to its name, line reader and tag rule. A caller turns a name into a
// number with type_by_name, a number into a table entry with data_block_type, and then calls the
// entry's parser. The parsers are instances of this one template, and each looks up its own entry
// again to learn whether its tag is upper-cased. The tag check comes first, so a bad tag ends the
// run before define_tag or the block sees it.
template <DataType T, LineOf<T> (*Read)(const LineInput&, const std::string&)>
void read_line(RunState& r, const std::string& tag, const std::string& line,
               const std::string& prefix) {
  std::string name = data_block_type(T).upper_tag ? to_upper(tag) : tag;
  // The limit is inclusive: a tag of 19 characters passes and one of 20 is fatal. The message
  // shows the tag as it was written, before any upper-casing.
  if (name.empty() || name.size() > kBlockTagMax) {
    fatalf("%s incorrect data block name : `%s'", prefix.c_str(), tag.c_str());
  }
  // The tag is registered before the line is parsed, so Read and append_line both run with the tag
  // already known to the run.
  define_tag(r, static_cast<int>(T), name, prefix);
  LineOf<T> record = Read(LineInput{r, name, prefix}, line);
  // These two types need the record again after it is stored, so it is passed to append_line
  // without a move. Moving it, as the other branch does, could leave nodelist_line_added with an
  // emptied record.
  if constexpr (T == DataType::kNodelist || T == DataType::kVersion9) {
    append_line<T>(r, name, record);
    nodelist_line_added(r, T, name, record, prefix);
  } else {
    append_line<T>(r, name, std::move(record));
  }
}

#define READER(type_no, fn) &read_line<DataType::type_no, &fn>

// A row's index must equal its DataType value: DATE is the ninth row, index 8, which is kDate. A
// row inserted or moved without the enum would shift the types after it. Two types may share a
// Read function, as MESSAGEAGE and PROCESSAGE do, yet append to separate blocks because T differs.
constexpr std::array<DataBlockType, kDataTypeCount> kTypes{{
    {"ADDRESS", READER(kAddress, read_address), true},
    {"ADDRESSATTR", nullptr, false},
    {"ADDRESSNAME", READER(kAddressName, read_address_name), false},
    {"ADDRESSPACKER", READER(kAddressPacker, read_address_packer), false},
    {"ALIAS", nullptr, false},
    {"ATTRIBUTE", READER(kAttribute, read_attributes), true},
    {"BINKSEMAPHOR", nullptr, false},
    {"CONDITION", nullptr, false},
    {"DATE", READER(kDate, read_date), false},
    {"DATEADDRESS", nullptr, false},
    {"DAYOFWEEK", READER(kDayOfWeek, read_day_of_week), false},
    {"EVENT", nullptr, false},
    {"FDSEMAPHOR", nullptr, false},
    {"FILEAGE", READER(kFileAge, read_file_age), true},
    {"FILEAREAS", nullptr, false},
    {"FILES", READER(kFiles, read_files), true},
    {"LENGTHADDRESS", READER(kLengthAddress, read_length_address), false},
    {"PKTLENGTH", READER(kPktLength, read_length_address), false},
    {"MACRO", nullptr, false},
    {"MESSAGEAGE", READER(kMessageAge, read_age_address), true},
    {"MESSAGELENGTH", READER(kMessageLength, read_message_length), false},
    {"NAME", READER(kName, read_name), false},
    {"NODELIST", READER(kNodelist, read_nodelist), true},
    {"NODELIST4D", nullptr, false},
    {"PASSWORDADDRESS", READER(kPasswordAddress, read_password_address), true},
    {"PASSWORDNAME", READER(kPasswordName, read_password_name), false},
    {"PATH", READER(kPath, read_path), false},
    {"PROCESSAGE", READER(kProcessAge, read_age_address), true},
    {"READDRESSLIST", READER(kReaddressList, read_readdress_list), true},
    {"READDRESSNAME", nullptr, false},
    {"RENAME", nullptr, false},
    {"ROUTING", READER(kRouting, read_routing), true},
    {"STRINGS", nullptr, false},
    {"SUBJECT", READER(kSubject, read_subject), false},
    {"SUBJECTADDRESS", nullptr, false},
    {"SYSTEM", READER(kSystem, read_system), false},
    {"TEXTSTRING", READER(kTextString, read_text_string), false},
    {"TIMESLOT", nullptr, false},
    {"VERSION9", READER(kVersion9, read_version9), true},
    {"KLUDGE", READER(kKludge, read_kludges), true},
    {"ECHONAME", READER(kEchoName, read_echo_name), false},
}};

#undef READER

}  // namespace

const DataBlockType& data_block_type(int number) {
  // The bounds check in at() also catches the -1 of type_by_name: the cast makes it a huge index
  // and std::out_of_range is thrown.
  return kTypes.at(static_cast<std::size_t>(number));
}

int type_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    if (iequals(kTypes[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tovel::config
