// The option classes: Host Resources, Printer MIB and one enterprise
// value read into fixed fields, given out by key.
#include "net/psw/CPSWDevCommOption.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "net/log/PmcLog.h"
#include "net/psw/PSWCommon.h"

namespace psw {

namespace {

// Reads a printer's description, trays, memory, storage and duplex ability over SNMP into
// fixed-size fields and then answers questions about them by key. Init stores where and how to
// ask, refresh_options clears the fields and runs the queries in turn, and the get_option
// overloads answer from the stored fields without network traffic. Raw tray values are turned into
// size codes and fill percentages while the rows are read. The class at the end adds a check
// during Init that the device's object identifier belongs to a listed model.
struct SizeRow {
  int32_t code;
  int32_t short_edge;
  int32_t long_edge;
};

// Micrometres, in search order.
constexpr SizeRow kSizes[] = {
    {1, 215900, 279400},     {2, 215900, 355600},     {3, 254000, 330200},     {4, 228600, 304800},
    {5, 104775, 241300},     {6, 177800, 228600},     {7, 228600, 279400},     {8, 254000, 355600},
    {10, 152400, 228600},    {11, 254000, 381000},    {15, 431800, 558800},    {16, 558800, 863600},
    {17, 863600, 1117600},   {21, 841000, 1189000},   {22, 594000, 841000},    {23, 420000, 594000},
    {24, 297000, 420000},    {25, 210000, 297000},    {26, 148000, 210000},    {27, 105000, 148000},
    {28, 74000, 105000},     {29, 52000, 74000},      {30, 37000, 52000},      {31, 26000, 37000},
    {41, 1000000, 1414000},  {42, 707000, 1000000},   {43, 500000, 707000},    {44, 353000, 500000},
    {45, 250000, 353000},    {46, 176000, 250000},    {47, 125000, 176000},    {48, 88000, 125000},
    {49, 62000, 88000},      {50, 44000, 62000},      {51, 31000, 44000},      {61, 917000, 1297000},
    {62, 648000, 917000},    {63, 458000, 648000},    {64, 324000, 458000},    {65, 229000, 324000},
    {66, 162000, 229000},    {67, 114000, 162000},    {68, 81000, 114000},     {69, 57000, 81000},
    {70, 110000, 220000},    {81, 1030000, 1456000},  {82, 728000, 1030000},   {83, 515000, 728000},
    {84, 364000, 515000},    {85, 257000, 364000},    {86, 182000, 257000},    {87, 128000, 182000},
    {88, 91000, 128000},     {89, 64000, 91000},      {90, 45000, 64000},      {91, 32000, 45000},
    {10001, 279400, 431800}, {10002, 215900, 330200}, {10003, 100000, 148000}, {10005, 267000, 388000},
    {10006, 194000, 267000}, {10007, 140000, 215900}, {10008, 203200, 254000}, {10009, 304800, 457200},
    {10010, 304800, 482600}, {10011, 320000, 457200}, {10012, 320000, 450000}, {10013, 120000, 235000},
    {10014, 184200, 266700}, {10015, 270000, 390000}, {10016, 195000, 270000}, {10018, 223000, 297000},
    {10019, 226000, 310000}, {10020, 328000, 453000}, {10021, 148000, 200000}, {10022, 320000, 487700},
    {10023, 330200, 457200}, {10024, 330200, 482600}, {10025, 215000, 351000},
};
// Adding or dropping a row stops the build until this count is changed with it.
static_assert(sizeof kSizes / sizeof kSizes[0] == 79, "the size table has 79 rows");

// Two millimetres on each edge, with the limit itself included.
constexpr int32_t kSizeTolerance = 2000;
// These three are Printer MIB enumeration values: micrometres as a media unit, sheets as a
// capacity unit and the manual sheet feeder as an input type.
constexpr int32_t kUnitMicrometres = 4;
constexpr int32_t kUnitSheets = 8;
constexpr int32_t kTypeSheetFeedManual = 5;
// sscanf counts only the numbers it converts, so text that differs after the third number still
// counts as a match.
constexpr const char* kRomFormat = "Printer Controller v%d.%d.%d - Processor";

// Neither difference can overflow, because the caller has already turned away negative edges.
bool within(int32_t a, int32_t b) { return a - b <= kSizeTolerance && b - a <= kSizeTolerance; }

bool tray_index_ok(int32_t index, int32_t count) { return index >= 0 && index < count; }

}  // namespace

// Starts with empty device values, so a query by key before the first refresh finds empty texts
// and no trays.
CPSWDevCommOption::CPSWDevCommOption() { initialize_data(); }
CPSWDevCommOption::~CPSWDevCommOption() = default;

// The object must have been made with new, and no pointer to it may be used afterwards.
void CPSWDevCommOption::destroy() { delete this; }

void CPSWDevCommOption::SetCommunityStr(const char* community) {
  psw_copy_cut(community_, sizeof community_, community);
  community_set_ = 1;
}

int32_t CPSWDevCommOption::Init(int32_t protocol, const char* address, IPSWPluginUSM* usm, uint32_t timeout_ms,
                                uint32_t retries, uint32_t max_message) {
  // Address and protocol are stored before the port is checked. A protocol without a port
  // therefore returns -2 with these two already changed and the timeouts and credentials still as
  // they were.
  psw_copy_cut(address_, sizeof address_, address);
  protocol_ = protocol;
  port_ = psw_port_of(protocol);
  if (port_ == 0) return -2;
  timeout_ms_ = timeout_ms;
  retries_ = retries;
  max_message_ = max_message;
  // Without a USM object the version and the security settings keep their present values.
  if (usm != nullptr) {
    snmp_version_ = usm->snmp_version();
    security_name_ = usm->security_name();
    security_level_ = usm->security_level();
    auth_protocol_ = usm->auth_protocol();
    priv_protocol_ = usm->priv_protocol();
    auth_pass_phrase_ = usm->auth_pass_phrase();
    priv_pass_phrase_ = usm->priv_pass_phrase();
    context_name_ = usm->context_name();
  }
  return 0;
}

// Every query builds its own target from the stored settings. The community string is not part of
// it and goes to each request separately.
void CPSWDevCommOption::fill_target(PswTarget* t) const {
  psw_copy_cut(t->address, sizeof t->address, address_);
  t->protocol = protocol_;
  t->port = port_;
  t->timeout_ms = timeout_ms_;
  t->retries = retries_;
  t->max_message = max_message_;
  t->version = snmp_version_;
  t->user = security_name_;
  t->level = security_level_;
  t->auth = auth_protocol_;
  t->priv = priv_protocol_;
  t->auth_pass = auth_pass_phrase_;
  t->priv_pass = priv_pass_phrase_;
  t->context = context_name_;
}

// Clears only what the device reported; address, credentials and community stay, so a refresh can
// be repeated without a new Init. The row arrays are not wiped: the zero counts put their old
// contents out of reach.
void CPSWDevCommOption::initialize_data() {
  rom_version_[0] = sys_name_[0] = sys_location_[0] = netware_name_[0] = '\0';
  duplex_ = manual_feed_ = offset_stacking_ = device105_running_ = device108_running_ = 0;
  hard_disk_ = ram_disk_ = last_output_not_centre_ = 0;
  memory_kb_ = version_major_ = version_minor_ = version_patch_ = 0;
  device_count_ = input_count_ = output_count_ = 0;
}

// The first step that fails ends the refresh and its code is returned. Values read by earlier
// steps remain, and those of later steps stay zero or empty, so after an error the object may be
// partly filled. The ROM text is not parsed here: parse_version_value has to be called after this,
// since clearing also sets the version numbers to zero.
int32_t CPSWDevCommOption::refresh_options() {
  initialize_data();
  int32_t (CPSWDevCommOption::*const steps[])() = {
      &CPSWDevCommOption::refresh_system_attributes, &CPSWDevCommOption::get_sysLocation,
      &CPSWDevCommOption::refresh_hrdevice_table,    &CPSWDevCommOption::refresh_input_tray_table,
      &CPSWDevCommOption::refresh_output_tray_table, &CPSWDevCommOption::refresh_memory_size,
      &CPSWDevCommOption::refresh_storage_info,      &CPSWDevCommOption::refresh_prt_media_table,
      &CPSWDevCommOption::refresh_netware_attributes};
  for (auto step : steps) {
    if (const int32_t r = (this->*step)(); r != 0) return r;
  }
  return 0;
}

namespace {

// One scalar read as text into a 256-byte field.
int32_t read_scalar_text(const PswTarget& t, const char* community, const char* oid, bool instance, char* out,
                         size_t room, bool log) {
  // Each step runs only while code is still 0, so the first failure skips the rest and is what the
  // caller gets.
  PswRequest request;
  int32_t code = request.open(t, community);
  if (code == 0) code = request.add(oid, instance);
  char text[256] = {};
  if (code == 0) code = request.text(text, log);
  // The output is written only on success, so a failed read leaves the field as the reset made it.
  if (code == 0) psw_copy_cut(out, room, text);
  return code;
}

}  // namespace

int32_t CPSWDevCommOption::refresh_system_attributes() {
  PswTarget t;
  fill_target(&t);
  // This is sysName from the standard system group; the location below is its neighbour
  // sysLocation.
  return read_scalar_text(t, community(), "1.3.6.1.2.1.1.5", true, sys_name_, sizeof sys_name_, false);
}

int32_t CPSWDevCommOption::get_sysLocation() {
  PswTarget t;
  fill_target(&t);
  return read_scalar_text(t, community(), "1.3.6.1.2.1.1.6", true, sys_location_, sizeof sys_location_, false);
}

int32_t CPSWDevCommOption::refresh_netware_attributes() {
  PswTarget t;
  fill_target(&t);
  return read_scalar_text(t, community(), "1.3.6.1.4.1.61619.8.64.4.2.1.7.10.19159104", false, netware_name_,
                          sizeof netware_name_, true);
}

int32_t CPSWDevCommOption::refresh_memory_size() {
  PswTarget t;
  fill_target(&t);
  PswRequest request;
  int32_t code = request.open(t, community());
  // hrMemorySize of the Host Resources MIB, which counts in kilobytes.
  if (code == 0) code = request.add("1.3.6.1.2.1.25.2.2", true);
  int32_t kb = 0;
  if (code == 0) code = request.integer(&kb, true);
  if (code == 0) memory_kb_ = kb;
  return code;
}

int32_t CPSWDevCommOption::refresh_hrdevice_table() {
  // Index, description and status of hrDeviceTable. The position in this array is the number by
  // which the row handler fetches each value, so the two must change together.
  static const char* const kColumns[] = {"1.3.6.1.2.1.25.3.2.1.1", "1.3.6.1.2.1.25.3.2.1.3",
                                         "1.3.6.1.2.1.25.3.2.1.5"};
  PswTarget t;
  fill_target(&t);
  return psw_walk(t, community(), kColumns, 3, [this](pmc::IPmsVarBindList* row) {
    const int32_t index = psw_int(row, 0);
    const int32_t status = psw_int(row, 2);
    char description[256] = {};
    psw_bytes(row, 1, description, sizeof description);
    // Status 2 means running in the Host Resources MIB. Both flags are taken from the row itself,
    // so they are right even for rows past the 50 that are stored.
    if (index == 105 && status == 2) device105_running_ = 1;
    if (index == 108 && status == 2) device108_running_ = 1;
    // The description of device 1 is kept as the ROM version text, which parse_version_value later
    // takes apart.
    if (index == 1) psw_copy_cut(rom_version_, sizeof rom_version_, description);
    // Rows after the fiftieth are dropped without an error, which keeps the fixed array from
    // overrunning.
    if (device_count_ < 50) {
      DeviceRow& d = devices_[device_count_++];
      d.index = index;
      d.status = status;
      psw_copy_cut(d.description, sizeof d.description, description);
    }
    return 0;
  });
}

int32_t CPSWDevCommOption::refresh_input_tray_table() {
  // Columns of the Printer MIB input table: type, dimension unit, the two chosen dimensions,
  // capacity unit, maximum, current level, name, model, description and media type, numbered 0 to
  // 10 in the handler.
  static const char* const kColumns[] = {
      "1.3.6.1.2.1.43.8.2.1.2",  "1.3.6.1.2.1.43.8.2.1.3",  "1.3.6.1.2.1.43.8.2.1.6",  "1.3.6.1.2.1.43.8.2.1.7",
      "1.3.6.1.2.1.43.8.2.1.8",  "1.3.6.1.2.1.43.8.2.1.9",  "1.3.6.1.2.1.43.8.2.1.10", "1.3.6.1.2.1.43.8.2.1.13",
      "1.3.6.1.2.1.43.8.2.1.15", "1.3.6.1.2.1.43.8.2.1.18", "1.3.6.1.2.1.43.8.2.1.21"};
  PswTarget t;
  fill_target(&t);
  int32_t row_number = 0;
  return psw_walk(t, community(), kColumns, 11, [this, &row_number](pmc::IPmsVarBindList* row) {
    InputTrayRow r{};
    // Counts the rows as they arrive, from 1, while get_option counts from 0: index 0 answers
    // "InputTrayIndex" with 1.
    r.row = ++row_number;
    r.type = psw_int(row, 0);
    const int32_t dim_unit = psw_int(row, 1);
    r.feed_chosen = psw_int(row, 2);
    r.xfeed_chosen = psw_int(row, 3);
    const int32_t capacity_unit = psw_int(row, 4);
    const int32_t maximum = psw_int(row, 5);
    const int32_t current = psw_int(row, 6);
    psw_bytes(row, 7, r.name, sizeof r.name);
    psw_bytes(row, 8, r.model, sizeof r.model);
    pmc::IPmsVarBind* b = row->at(9);
    uint32_t length = 0;
    int32_t code = 0;
    // The description is read by hand because it arrives as UTF-8 and has to be converted to the
    // OEM character set. A missing binding, a missing value or an error code leaves it empty.
    const uint8_t* utf8 = b == nullptr || b->value() == nullptr ? nullptr : b->value()->bytes(&length, &code);
    if (utf8 != nullptr && code == 0) psw_utf8_to_oem(r.description, sizeof r.description, utf8, length);
    psw_bytes(row, 10, r.media_type, sizeof r.media_type);
    // These values stay when the conversion below finds no matching size or the unit is not
    // micrometres.
    r.media_size = 10000;
    r.media_direction = 1;
    MediaDimensionToMediumSize(dim_unit, r.feed_chosen, r.xfeed_chosen, &r.media_size, &r.media_direction);
    // -1 stands for capacity and level when the tray does not count in sheets.
    r.max_capacity = -1;
    r.level = -1;
    ConvertMediumLevel(capacity_unit, maximum, current, &r.max_capacity, &r.level);
    // Set before the limit of 20 is applied, so a manual feeder in a later row is still noticed.
    if (r.type == kTypeSheetFeedManual) manual_feed_ = 1;
    if (input_count_ < 20) inputs_[input_count_++] = r;
    return 0;
  });
}

int32_t CPSWDevCommOption::refresh_output_tray_table() {
  static const char* const kColumns[] = {"1.3.6.1.2.1.43.9.2.1.2", "1.3.6.1.2.1.43.9.2.1.7",
                                         "1.3.6.1.2.1.43.9.2.1.9", "1.3.6.1.2.1.43.9.2.1.24"};
  PswTarget t;
  fill_target(&t);
  int32_t row_number = 0;
  return psw_walk(t, community(), kColumns, 4, [this, &row_number](pmc::IPmsVarBindList* row) {
    ++row_number;
    char model[256] = {};
    psw_bytes(row, 2, model, sizeof model);
    // Overwritten by each row, so the last output tray alone decides. Case is ignored, and an
    // empty model counts as not the centre tray.
    last_output_not_centre_ = ::strcasecmp(model, "CENTER TRAY") != 0 ? 1 : 0;
    const int32_t stacking = psw_int(row, 3);
    // 3 is "on" in the Printer MIB. One tray with offset stacking is enough to set the flag for
    // the whole device.
    if (stacking == 3) offset_stacking_ = 1;
    if (output_count_ < 20) outputs_[output_count_++] = OutputTrayRow{row_number, psw_int(row, 0), stacking};
    return 0;
  });
}

int32_t CPSWDevCommOption::refresh_storage_info() {
  static const char* const kColumns[] = {"1.3.6.1.2.1.25.2.3.1.1", "1.3.6.1.2.1.25.2.3.1.2"};
  PswTarget t;
  fill_target(&t);
  return psw_walk(t, community(), kColumns, 2, [this](pmc::IPmsVarBindList* row) {
    const char* type = psw_oid_text(row, 1);
    // The types are hrStorageFixedDisk and hrStorageRamDisk, compared in full. Rows only ever set
    // these flags; clearing them is left to initialize_data.
    if (std::strcmp(type, "1.3.6.1.2.1.25.2.1.4") == 0) hard_disk_ = 1;
    if (std::strcmp(type, "1.3.6.1.2.1.25.2.1.8") == 0) ram_disk_ = 1;
    return 0;
  });
}

int32_t CPSWDevCommOption::refresh_prt_media_table() {
  static const char* const kColumns[] = {"1.3.6.1.2.1.43.13.4.1.9"};
  PswTarget t;
  fill_target(&t);
  return psw_walk(t, community(), kColumns, 1, [this](pmc::IPmsVarBindList* row) {
    const int32_t v = psw_int(row, 0);
    // In prtMediaPathType 3 is long-edge and 4 is short-edge duplex, so one such path shows that
    // the device prints both sides.
    if (v == 3 || v == 4) duplex_ = 1;
    return 0;
  });
}

int32_t CPSWDevCommOption::parse_version_value() {
  int major = 0, minor = 0, patch = 0;
  // "Printer Controller v1.20.3 - Processor" gives 1, 20 and 3. The numbers go to locals first, so
  // a text that yields fewer than three leaves the stored version untouched.
  if (std::sscanf(rom_version_, kRomFormat, &major, &minor, &patch) != 3) {
    pmc::pmc_log("PSW", pmc::kLevelError, "invalid PrinterROMVersion format: %d.", -1);
    return -1;
  }
  version_major_ = major;
  version_minor_ = minor;
  version_patch_ = patch;
  return 0;
}

// Knows only the rows that were stored, so a device past the fiftieth row is reported as absent.
bool CPSWDevCommOption::has_device_index(int32_t index) const {
  for (int32_t i = 0; i < device_count_; ++i) {
    if (devices_[i].index == index) return true;
  }
  return false;
}

void CPSWDevCommOption::MediaDimensionToMediumSize(int32_t unit, int32_t feed, int32_t cross_feed, int32_t* size,
                                                   int32_t* direction) {
  // A negative edge is how the Printer MIB says "other" or "unknown". Returning here leaves the
  // caller's defaults in place.
  if (unit != kUnitMicrometres || feed < 0 || cross_feed < 0) return;
  // Sorting the edges lets one table row serve both feed directions. Feed 297500 and cross feed
  // 210300 become 210300 by 297500, which lies within 2000 of row 25; as feed is the longer edge,
  // the direction is 3.
  const int32_t short_edge = feed < cross_feed ? feed : cross_feed;
  const int32_t long_edge = feed < cross_feed ? cross_feed : feed;
  // The first match wins, so the order of the table matters. A sheet of 194500 by 268500 fits both
  // 10006 and 10016 and gets 10006.
  for (const SizeRow& r : kSizes) {
    if (within(r.short_edge, short_edge) && within(r.long_edge, long_edge)) {
      *size = r.code;
      *direction = feed >= cross_feed ? 3 : 2;
      return;
    }
  }
}

void CPSWDevCommOption::ConvertMediumLevel(int32_t unit, int32_t maximum, int32_t current, int32_t* capacity,
                                           int32_t* level) {
  // In other units both outputs keep the caller's values. In sheets, 250 of 500 gives
  // (25000+50)/500 = 50 percent, while a negative current count or a maximum of 0 or less gives
  // -1.
  if (unit != kUnitSheets) return;
  *capacity = maximum;
  // In 64 bits: a printer's huge counts must not overflow the percentage.
  *level = current >= 0 && maximum > 0
               ? static_cast<int32_t>((static_cast<int64_t>(current) * 100 + 50) / maximum)
               : -1;
}

// The returned pointer leads into this object's own fields, so the caller must not free it, and
// the text changes with the next refresh. The index matters only for tray keys; the others ignore
// it.
int32_t CPSWDevCommOption::get_option(const char* key, const char** text, int32_t index) const {
  if (key == nullptr || text == nullptr) return -2;
  struct Plain {
    const char* key;
    const char* value;
  };
  // Built anew on each call because it holds addresses within this very object; a static table
  // would keep serving the first object's texts.
  const Plain plain[] = {{"PrinterRomVersion", rom_version_},
                         {"SysName", sys_name_},
                         {"SysLocation", sys_location_},
                         {"NetWareSAPUnitName", netware_name_}};
  for (const Plain& p : plain) {
    if (std::strcmp(key, p.key) == 0) {
      *text = p.value;
      return 0;
    }
  }
  struct PerTray {
    const char* key;
    int which;
  };
  static const PerTray kPerTray[] = {
      {"InputTrayName", 0}, {"InputTrayModelName", 1}, {"InputTrayDescription", 2}, {"InputTrayMediaType", 3}};
  for (const PerTray& p : kPerTray) {
    if (std::strcmp(key, p.key) != 0) continue;
    // -11 means a known key with a tray number out of range, while -5 means an unknown key.
    if (!tray_index_ok(index, input_count_)) return -11;
    const InputTrayRow& r = inputs_[index];
    // The order must follow the "which" numbers in the table above.
    const char* const values[] = {r.name, r.model, r.description, r.media_type};
    *text = values[p.which];
    return 0;
  }
  return -5;
}

// No key has an unsigned value, so a valid call always ends in -5.
int32_t CPSWDevCommOption::get_option(const char* key, uint32_t* value, int32_t) const {
  return key == nullptr || value == nullptr ? -2 : -5;
}

int32_t CPSWDevCommOption::get_option(const char* key, int32_t* value, int32_t index) const {
  if (key == nullptr || value == nullptr) return -2;
  if (std::strcmp(key, "MemorySizeInKByte") == 0) {
    *value = memory_kb_;
    return 0;
  }
  // Whole division drops the remainder: 524287 KB is reported as 511 MB.
  if (std::strcmp(key, "MemorySizeInMByte") == 0) {
    *value = memory_kb_ / 1024;
    return 0;
  }
  if (std::strcmp(key, "NumberOfInputTray") == 0) {
    *value = input_count_;
    return 0;
  }
  struct PerTray {
    const char* key;
    // A pointer to a member lets one loop serve every numeric tray key; a new key needs only a row
    // in the table.
    int32_t InputTrayRow::*field;
  };
  static const PerTray kPerTray[] = {{"InputTrayIndex", &InputTrayRow::row},
                                     {"InputTrayType", &InputTrayRow::type},
                                     {"InputTrayMaxCapacityInSheets", &InputTrayRow::max_capacity},
                                     {"InputTrayCurrentLevelInPercent", &InputTrayRow::level},
                                     {"InputTrayMediaSize", &InputTrayRow::media_size},
                                     {"InputTrayMediaDirection", &InputTrayRow::media_direction},
                                     {"InputTrayMediaDimFeedDirChosen", &InputTrayRow::feed_chosen},
                                     {"InputTrayMediaDimXFeedDirChosen", &InputTrayRow::xfeed_chosen}};
  for (const PerTray& p : kPerTray) {
    if (std::strcmp(key, p.key) != 0) continue;
    if (!tray_index_ok(index, input_count_)) return -11;
    *value = inputs_[index].*p.field;
    return 0;
  }
  return -5;
}

int32_t CPSWDevCommOption::get_option(const char* key, bool* value, int32_t) const {
  if (key == nullptr || value == nullptr) return -2;
  struct Flag {
    const char* key;
    uint8_t value;
  };
  // Not static, since it copies the flags as they are now; a static table would freeze the values
  // of the first call.
  const Flag flags[] = {
      {"HardDisk", hard_disk_}, {"RamDisk", ram_disk_}, {"DuplexModule", duplex_}, {"InTrayMSI", manual_feed_}};
  for (const Flag& f : flags) {
    if (std::strcmp(key, f.key) == 0) {
      *value = f.value != 0;
      return 0;
    }
  }
  return -5;
}

// The supported models.

namespace {

// These are compared as prefixes, so a device whose identifier continues beyond one of them is
// accepted as well.
constexpr const char* kSupportedModels[] = {"1.3.6.1.4.1.63517.1.2.1.9.81.90.45.84.50.50.54.48.78",
                                            "1.3.6.1.4.1.63517.1.2.1.9.81.90.45.84.50.50.54.48.87"};

}  // namespace

CPSWMoselDorviOption::CPSWMoselDorviOption() = default;
CPSWMoselDorviOption::~CPSWMoselDorviOption() = default;

int32_t CPSWMoselDorviOption::Init(int32_t protocol, const char* address, IPSWPluginUSM* usm, uint32_t timeout_ms,
                                   uint32_t retries, uint32_t max_message) {
  // The base must store address, protocol and timeouts first, as the check queries the device with
  // them. That query also uses the community string, so one set after Init comes too late for it.
  const int32_t r = CPSWDevCommOption::Init(protocol, address, usm, timeout_ms, retries, max_message);
  return r != 0 ? r : is_supported_device();
}

bool CPSWMoselDorviOption::is_supported_OID(const char* oid) {
  // True when oid is null or when the device's identifier begins with it, so a shorter OID matches
  // too.
  return oid == nullptr || std::strncmp(sys_object_id_, oid, std::strlen(oid)) == 0;
}

int32_t CPSWMoselDorviOption::is_supported_device() {
  PswTarget t;
  fill_target(&t);
  int32_t code = 0;
  pmc::IPmcGetData* probe = pmc::pmc_create_get_data(&code);
  if (probe == nullptr) {
    psw_log_failure("pmc_create_get_data()", code);
    return code;
  }
  int32_t found = 0;
  code = probe->protocol_of_address(address_, &found);
  // Released before the result is looked at, so no later return can leak it.
  probe->release();
  // The address must be of the same protocol that Init was given. A failure to classify it is also
  // reported as -2, not with its own code.
  if (code != 0 || found != protocol_) return -2;
  char text[256] = {};
  code = read_scalar_text(t, community(), "1.3.6.1.2.1.1.2", true, text, sizeof text, false);
  if (code != 0) return code;
  // Stored before the comparison, so the identifier is available to is_supported_OID even when the
  // model is refused.
  psw_copy_cut(sys_object_id_, sizeof sys_object_id_, text);
  for (const char* model : kSupportedModels) {
    if (std::strncmp(sys_object_id_, model, std::strlen(model)) == 0) return 0;
  }
  return -2;
}

int32_t CPSWMoselDorviOption::get_option(const char* key, const char** text, int32_t index) const {
  if (key == nullptr || text == nullptr) return -2;
  return CPSWDevCommOption::get_option(key, text, index);
}

// No null check is needed at this level, because the base overload itself answers a null key or
// value with -2.
int32_t CPSWMoselDorviOption::get_option(const char* key, uint32_t* value, int32_t index) const {
  return CPSWDevCommOption::get_option(key, value, index);
}

int32_t CPSWMoselDorviOption::get_option(const char* key, int32_t* value, int32_t index) const {
  if (key == nullptr || value == nullptr) return -2;
  return CPSWDevCommOption::get_option(key, value, index);
}

int32_t CPSWMoselDorviOption::get_option(const char* key, bool* value, int32_t index) const {
  if (key == nullptr || value == nullptr) return -2;
  return CPSWDevCommOption::get_option(key, value, index);
}

}  // namespace psw
