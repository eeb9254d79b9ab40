// The information tables, character sets and job cancelling.
#include "net/psw/CPSWDeviceInfo.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/log/PmcConfig.h"
#include "net/snmp/PmsValue.h"

namespace psw {

// Reads whole SNMP tables of one printer into vectors of fixed-layout records, which record() then
// copies out by index. Init fills target_, which the walks and single requests use, so it comes
// before them. refresh() picks a table, and its reader clears the vector, walks the chosen columns
// and appends one record per accepted row. Job rows need more: their message numbers are turned
// into text by further requests that depend on the character set read by char_set. Cancelling a
// job is the one write, and it uses the write community.
static_assert(sizeof(PSWStorageInfo) == 268, "storage record");
// Records leave here as raw bytes, so a moved field would be misread without any error. Three
// 4-byte numbers end at offset 12 and the description takes the remaining 256 bytes, 268 in all.
static_assert(offsetof(PSWStorageInfo, allocation_units) == 4 && offsetof(PSWStorageInfo, size) == 8 &&
                  offsetof(PSWStorageInfo, description) == 12,
              "storage record fields");
static_assert(sizeof(PSWDeviceInfoRecord) == 264, "device record");
static_assert(offsetof(PSWDeviceInfoRecord, status) == 4 && offsetof(PSWDeviceInfoRecord, description) == 8,
              "device record fields");
static_assert(sizeof(PSWInputTrayInfo) == 552, "input-tray record");
static_assert(offsetof(PSWInputTrayInfo, dim_unit) == 4 && offsetof(PSWInputTrayInfo, feed_chosen) == 16 &&
                  offsetof(PSWInputTrayInfo, capacity_unit) == 24 && offsetof(PSWInputTrayInfo, status) == 36 &&
                  offsetof(PSWInputTrayInfo, media_name) == 40 && offsetof(PSWInputTrayInfo, name) == 104 &&
                  offsetof(PSWInputTrayInfo, description) == 168 && offsetof(PSWInputTrayInfo, media_type) == 424 &&
                  offsetof(PSWInputTrayInfo, media_color) == 488,
              "input-tray record fields");
static_assert(sizeof(PSWOutputTrayInfo) == 328, "output-tray record");
static_assert(offsetof(PSWOutputTrayInfo, name) == 8 && offsetof(PSWOutputTrayInfo, description) == 72,
              "output-tray record fields");
static_assert(sizeof(PSWTonerInfo) == 268, "toner record");
static_assert(offsetof(PSWTonerInfo, level) == 8 && offsetof(PSWTonerInfo, description) == 12, "toner fields");
static_assert(sizeof(PSWAlertInfo) == 276, "alert record");
static_assert(offsetof(PSWAlertInfo, code) == 16 && offsetof(PSWAlertInfo, description) == 20, "alert fields");
static_assert(sizeof(PSWDateTime) == 12, "date and time field");
static_assert(sizeof(PSWJobInfo) == 1336, "job record");
static_assert(offsetof(PSWJobInfo, unsigned5) == 12 && offsetof(PSWJobInfo, unsigned6) == 16 &&
                  offsetof(PSWJobInfo, message5) == 20 && offsetof(PSWJobInfo, message6) == 276 &&
                  offsetof(PSWJobInfo, message7) == 532 && offsetof(PSWJobInfo, job_id) == 788 &&
                  offsetof(PSWJobInfo, text3) == 1044 && offsetof(PSWJobInfo, time10) == 1300 &&
                  offsetof(PSWJobInfo, time16_4) == 1312 && offsetof(PSWJobInfo, time16_7) == 1324,
              "job record fields");

namespace {

constexpr const char* kJobPrefix = "1.3.6.1.4.1.61619.8.59.";
constexpr const char* kJobMessage5 = "1.3.6.1.4.1.61619.8.59.6.1.1.5";
constexpr const char* kJobMessage6 = "1.3.6.1.4.1.61619.8.59.6.1.1.6";
constexpr const char* kJobMessage7 = "1.3.6.1.4.1.61619.8.59.10.1.1.7";
constexpr const char* kMessageText = "1.3.6.1.4.1.61619.8.51.5.1.1.4";
constexpr const char* kCancelColumn = "1.3.6.1.4.1.61619.8.76.3.2.1.1";
constexpr int32_t kCancelValue = 1414;
constexpr int32_t kTonerType = 3;
constexpr int32_t kJobStateKind2 = 17;
constexpr uint32_t kMaxJobIdOctets = 8;

// Unused ranges run from 0 to -1, which no number can satisfy, so psw_type_code needs no count of
// ranges.
constexpr PswTypeRoot kStorageTypes[] = {{"1.3.6.1.2.1.25.2.1", {1, 0, 0}, {8, -1, -1}}};
// The ranges of the two roots do not overlap, so the bare number still tells which root it came
// from: up to 21 for the first, from 101 for the second.
constexpr PswTypeRoot kDeviceTypes[] = {{"1.3.6.1.2.1.25.3.1", {1, 10, 0}, {6, 21, -1}},
                                        {"1.3.6.1.4.1.61619.8.52.2", {101, 151, 201}, {109, 154, 207}}};
constexpr PswTypeRoot kJobKinds[] = {{"1.3.6.1.4.1.61619.8.58.2", {1, 0, 0}, {12, -1, -1}}};

// The caller's buffer must have room for sizeof(T) bytes, since no size is passed. An index at or
// past the end gives -11 and leaves the buffer untouched.
template <typename T>
int32_t copy_out(const std::vector<T>& rows, uint32_t index, void* out) {
  if (index >= rows.size()) return -11;
  std::memcpy(out, &rows[index], sizeof(T));
  return 0;
}

}  // namespace

// With kDeviceTypes, 1.3.6.1.2.1.25.3.1.5 leaves the digit 5, which lies in 1 to 6, and gives 5; a
// last number of 7 falls between the ranges and gives 0.
int32_t psw_type_code(const char* oid, const PswTypeRoot* roots, size_t count) {
  for (size_t r = 0; r < count; ++r) {
    const size_t n = std::strlen(roots[r].root);
    // The dot test keeps a root ending in 3.1 from matching an identifier that goes on with 3.12.
    if (std::strncmp(oid, roots[r].root, n) != 0 || oid[n] != '.') continue;
    const char* digits = oid + n + 1;
    if (*digits < '0' || *digits > '9') continue;
    char* end = nullptr;
    const long v = std::strtol(digits, &end, 10);
    if (*end != '\0') continue;
    for (int i = 0; i < 3; ++i) {
      if (v >= roots[r].low[i] && v <= roots[r].high[i]) return static_cast<int32_t>(v);
    }
  }
  return 0;
}

// The first two octets form the year, high octet first: 7 and 232 give 7 * 256 + 232 = 2024. A
// null pointer or a short value leaves the missing fields at 0, and octets past the seventh are
// ignored.
PSWDateTime psw_date_time(const uint8_t* o, uint32_t length) {
  uint8_t b[7] = {};
  for (uint32_t i = 0; i < 7 && i < length && o != nullptr; ++i) b[i] = o[i];
  return PSWDateTime{static_cast<uint16_t>(b[0] << 8 | b[1]), b[2], b[3], b[4], b[5], b[6]};
}

// After the column name, .4.2.65.66 skips 4 and 2 and yields the text AB. out needs nine bytes:
// eight octets and the terminator.
void psw_job_id(const char* name, char* out) {
  // The identifier is the implied-length octet string after the first two
  // sub-identifiers of the row index.
  out[0] = '\0';
  const size_t n = std::strlen(kJobMessage7);
  if (std::strncmp(name, kJobMessage7, n) != 0 || name[n] != '.') return;
  const char* p = name + n + 1;
  uint32_t position = 0, octets = 0;
  while (*p != '\0' && octets < kMaxJobIdOctets) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 10);
    if (end == p) break;
    if (position++ >= 2) {
      // A zero octet would end the text early; one above 255 is no octet.
      if (v == 0 || v > 255) break;
      out[octets++] = static_cast<char>(v);
    }
    p = *end == '.' ? end + 1 : end;
  }
  out[octets] = '\0';
}

// Starts with the configured write community, or the default, so cancel_job has one even when
// set_write_community is never called.
CPSWDeviceInfo::CPSWDeviceInfo() {
  const std::string w = pmc::pmc_config().get(kConfigWriteCommunity, kDefaultWriteCommunity);
  psw_copy_cut(write_community_, sizeof write_community_, w.c_str());
}

void CPSWDeviceInfo::set_read_community(const char* community) {
  psw_copy_cut(read_community_, sizeof read_community_, community);
  read_set_ = 1;
}

void CPSWDeviceInfo::set_write_community(const char* community) {
  psw_copy_cut(write_community_, sizeof write_community_, community);
}

int32_t CPSWDeviceInfo::Init(int32_t protocol, const char* address, IPSWPluginUSM* usm, uint32_t timeout_ms,
                             uint32_t retries, uint32_t max_message) {
  return target_.set(protocol, address, usm, timeout_ms, retries, max_message);
}

// prefix must end in a dot, and count may be at most 16, the size of the local arrays; the longest
// list here has 15 columns. The pointers in texts refer to names, so both must live until psw_walk
// returns.
int32_t CPSWDeviceInfo::walk(const char* prefix, const uint32_t* columns, size_t count,
                             const std::function<int32_t(pmc::IPmsVarBindList*)>& row) const {
  std::string names[16];
  const char* texts[16];
  for (size_t i = 0; i < count; ++i) {
    names[i] = prefix + std::to_string(columns[i]);
    texts[i] = names[i].c_str();
  }
  return psw_walk(target_, read_community(), texts, count, row);
}

// kind matters for jobs alone. On failure *count is not written, and because each reader clears
// its table first, what remains is the rows read before the failure.
int32_t CPSWDeviceInfo::refresh(Table table, int32_t kind, int32_t* count) {
  int32_t r = 0;
  size_t n = 0;
  switch (table) {
    case kStorage: r = refresh_storage(); n = storage_.size(); break;
    case kDevice: r = refresh_devices(); n = devices_.size(); break;
    case kInputTray: r = refresh_input_trays(); n = input_trays_.size(); break;
    case kOutputTray: r = refresh_output_trays(); n = output_trays_.size(); break;
    case kToner: r = refresh_toner(); n = toner_.size(); break;
    case kAlert: r = refresh_alerts(); n = alerts_.size(); break;
    case kJob: r = refresh_jobs(kind); n = jobs_.size(); break;
    default: return -2;
  }
  if (r == 0) *count = static_cast<int32_t>(n);
  return r;
}

int32_t CPSWDeviceInfo::record(Table table, uint32_t index, void* out) const {
  switch (table) {
    case kStorage: return copy_out(storage_, index, out);
    case kDevice: return copy_out(devices_, index, out);
    case kInputTray: return copy_out(input_trays_, index, out);
    case kOutputTray: return copy_out(output_trays_, index, out);
    case kToner: return copy_out(toner_, index, out);
    case kAlert: return copy_out(alerts_, index, out);
    case kJob: return copy_out(jobs_, index, out);
  }
  return -11;
}

int32_t CPSWDeviceInfo::refresh_storage() {
  storage_.clear();
  // The callback addresses cells by position in this list, not by column number: column 4 is cell
  // 1 and column 3 is cell 3. Reordering the list means renumbering the callback.
  static const uint32_t kColumns[] = {2, 4, 5, 3};
  return walk("1.3.6.1.2.1.25.2.3.1.", kColumns, 4, [this](pmc::IPmsVarBindList* row) {
    PSWStorageInfo s{};
    s.type = psw_type_code(psw_oid_text(row, 0), kStorageTypes, 1);
    s.allocation_units = psw_int(row, 1);
    s.size = psw_int(row, 2);
    psw_bytes(row, 3, s.description, sizeof s.description);
    storage_.push_back(s);
    return 0;
  });
}

int32_t CPSWDeviceInfo::refresh_devices() {
  devices_.clear();
  static const uint32_t kColumns[] = {2, 5, 3};
  return walk("1.3.6.1.2.1.25.3.2.1.", kColumns, 3, [this](pmc::IPmsVarBindList* row) {
    PSWDeviceInfoRecord d{};
    d.type = psw_type_code(psw_oid_text(row, 0), kDeviceTypes, 2);
    d.status = psw_int(row, 1);
    psw_bytes(row, 2, d.description, sizeof d.description);
    devices_.push_back(d);
    return 0;
  });
}

// Writes straight to the caller's numbers: with several printer rows the last one read remains,
// and with none the old values stay.
int32_t CPSWDeviceInfo::refresh_printer(int32_t* status, int32_t* errors) {
  static const uint32_t kColumns[] = {1, 2};
  return walk("1.3.6.1.2.1.25.3.5.1.", kColumns, 2, [status, errors](pmc::IPmsVarBindList* row) {
    *status = psw_int(row, 0);
    pmc::IPmsVarBind* b = row->at(1);
    uint32_t length = 0;
    int32_t code = 0;
    const uint8_t* o = b == nullptr || b->value() == nullptr ? nullptr : b->value()->bytes(&length, &code);
    uint32_t word = 0;
    // Packs up to four octets with the first one lowest: 0x40 0x01 becomes 0x0140, or 320. A
    // missing or unreadable value gives 0.
    for (uint32_t i = 0; o != nullptr && code == 0 && i < 4 && i < length; ++i) word |= uint32_t{o[i]} << (8 * i);
    *errors = static_cast<int32_t>(word);
    return 0;
  });
}

// Zeroes the stored pair first, so a successful walk without rows reports 0 and 0, not the
// previous result. The caller's pair is written only on success.
int32_t CPSWDeviceInfo::printer_info(int32_t* pair) {
  printer_status_ = 0;
  printer_errors_ = 0;
  const int32_t r = refresh_printer(&printer_status_, &printer_errors_);
  if (r != 0) return r;
  pair[0] = printer_status_;
  pair[1] = printer_errors_;
  return 0;
}

int32_t CPSWDeviceInfo::refresh_input_trays() {
  input_trays_.clear();
  static const uint32_t kColumns[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 18, 21, 22};
  return walk("1.3.6.1.2.1.43.8.2.1.", kColumns, 15, [this](pmc::IPmsVarBindList* row) {
    PSWInputTrayInfo t{};
    // The order must follow the first ten columns: cell 0 is column 2, the type, cell 7 is column
    // 9, the maximum capacity, and cell 9 is column 11, the status. Cells 10 to 14 then fill the
    // texts.
    int32_t* numbers[] = {&t.type,          &t.dim_unit,     &t.feed_declared, &t.xfeed_declared, &t.feed_chosen,
                          &t.xfeed_chosen,  &t.capacity_unit, &t.max_capacity, &t.current_level,  &t.status};
    for (uint32_t i = 0; i < 10; ++i) *numbers[i] = psw_int(row, i);
    psw_bytes(row, 10, t.media_name, sizeof t.media_name);
    psw_bytes(row, 11, t.name, sizeof t.name);
    psw_bytes(row, 12, t.description, sizeof t.description);
    psw_bytes(row, 13, t.media_type, sizeof t.media_type);
    psw_bytes(row, 14, t.media_color, sizeof t.media_color);
    input_trays_.push_back(t);
    return 0;
  });
}

int32_t CPSWDeviceInfo::refresh_output_trays() {
  output_trays_.clear();
  static const uint32_t kColumns[] = {2, 6, 7, 12};
  return walk("1.3.6.1.2.1.43.9.2.1.", kColumns, 4, [this](pmc::IPmsVarBindList* row) {
    PSWOutputTrayInfo t{};
    t.type = psw_int(row, 0);
    t.status = psw_int(row, 1);
    psw_bytes(row, 2, t.name, sizeof t.name);
    psw_bytes(row, 3, t.description, sizeof t.description);
    output_trays_.push_back(t);
    return 0;
  });
}

int32_t CPSWDeviceInfo::refresh_toner() {
  toner_.clear();
  static const uint32_t kColumns[] = {5, 7, 8, 9, 6};
  return walk("1.3.6.1.2.1.43.11.1.1.", kColumns, 5, [this](pmc::IPmsVarBindList* row) {
    // Other supplies are passed over with 0, the result of a kept row, so they are no error.
    // Record indexes therefore number the toner rows, not the rows of the printer's table.
    if (psw_int(row, 0) != kTonerType) return 0;
    PSWTonerInfo t{};
    t.supply_unit = psw_int(row, 1);
    t.max_capacity = psw_int(row, 2);
    t.level = psw_int(row, 3);
    psw_bytes(row, 4, t.description, sizeof t.description);
    toner_.push_back(t);
    return 0;
  });
}

int32_t CPSWDeviceInfo::refresh_alerts() {
  alerts_.clear();
  static const uint32_t kColumns[] = {2, 4, 5, 6, 7, 8};
  return walk("1.3.6.1.2.1.43.18.1.1.", kColumns, 6, [this](pmc::IPmsVarBindList* row) {
    PSWAlertInfo a{};
    int32_t* numbers[] = {&a.severity, &a.group, &a.group_index, &a.location, &a.code};
    for (uint32_t i = 0; i < 5; ++i) *numbers[i] = psw_int(row, i);
    psw_bytes(row, 5, a.description, sizeof a.description);
    alerts_.push_back(a);
    return 0;
  });
}

// Turns a message number into text. The first index in name, the number and the enterprise
// character set make up the instance: index 1, value 30 and character set 4 ask for
// kMessageText.1.30.4. The character set must be known by then, which refresh_jobs sees to. out
// needs 256 bytes and is left alone on failure; when no index can be taken from name the result is
// -7.
int32_t CPSWDeviceInfo::job_message(const char* name, const char* column, int32_t value, char* out) {
  long index = 0;
  if (!psw_first_index(name, column, &index)) return -7;
  char oid[160];
  std::snprintf(oid, sizeof oid, "%s.%ld.%ld.%ld", kMessageText, static_cast<long>(static_cast<int32_t>(index)),
                static_cast<long>(value), static_cast<long>(charset_enterprise_));
  PswRequest request;
  int32_t code = request.open(target_, read_community());
  if (code == 0) code = request.add(oid, false);
  char text[256] = {};
  if (code == 0) code = request.text(text, true);
  if (code == 0) psw_copy_cut(out, 256, text);
  return code;
}

int32_t CPSWDeviceInfo::refresh_jobs(int32_t kind) {
  jobs_.clear();
  // 0 stands for not read yet, and a nonzero set is kept for later refreshes. Without it no
  // message can be looked up, so a failed read ends the refresh with an empty table.
  if (charset_enterprise_ == 0) {
    int32_t ignored = 0;
    if (const int32_t r = char_set(1, &ignored); r != 0) return r;
  }
  // Cell numbers in the callback follow this order: 5 to 7 are message numbers, 9 to 11 are times.
  // Cell 7 is used twice, its value for message7 and its name for the job identifier.
  static const char* const kSuffixes[] = {"6.1.1.4", "6.1.1.9",  "6.1.1.10", "16.1.1.5",  "16.1.1.6", "6.1.1.5",
                                          "6.1.1.6", "10.1.1.7", "6.1.1.3",  "10.1.1.10", "16.1.1.4", "16.1.1.7"};
  std::string names[12];
  const char* texts[12];
  for (size_t i = 0; i < 12; ++i) {
    names[i] = std::string(kJobPrefix) + kSuffixes[i];
    texts[i] = names[i].c_str();
  }
  return psw_walk(target_, read_community(), texts, 12, [this, kind](pmc::IPmsVarBindList* row) {
    PSWJobInfo j{};
    j.kind = psw_type_code(psw_oid_text(row, 0), kJobKinds, 1);
    j.state = psw_int(row, 1);
    j.value10 = psw_int(row, 2);
    j.unsigned5 = psw_uint(row, 3);
    j.unsigned6 = psw_uint(row, 4);
    const char* columns[] = {kJobMessage5, kJobMessage6, kJobMessage7};
    char* messages[] = {j.message5, j.message6, j.message7};
    for (uint32_t i = 0; i < 3; ++i) {
      const int32_t r = job_message(psw_name_text(row, 5 + i), columns[i], psw_int(row, 5 + i), messages[i]);
      if (r != 0) return r;
    }
    psw_job_id(psw_name_text(row, 7), j.job_id);
    psw_bytes(row, 8, j.text3, sizeof j.text3);
    PSWDateTime* times[] = {&j.time10, &j.time16_4, &j.time16_7};
    for (uint32_t i = 0; i < 3; ++i) {
      pmc::IPmsVarBind* b = row->at(9 + i);
      uint32_t length = 0;
      int32_t code = 0;
      const uint8_t* o = b == nullptr || b->value() == nullptr ? nullptr : b->value()->bytes(&length, &code);
      *times[i] = psw_date_time(code == 0 ? o : nullptr, length);
    }
    // Kind 0 keeps each job, 1 the jobs in a state other than 17, 2 those in state 17; another
    // kind keeps none. The choice falls after the messages have been fetched.
    const bool keep = kind == 0 || (kind == 1 && j.state != kJobStateKind2) || (kind == 2 && j.state == kJobStateKind2);
    if (keep) jobs_.push_back(j);
    return 0;
  });
}

// Takes two reads per row: the walked cell gives a row number, and a second request fetches the
// character set from that row of the other table. For kind 0, a cell at index 1 holding 3 leads to
// 1.3.6.1.2.1.43.7.1.1.4.1.3. A kind other than 0 selects the enterprise tables.
int32_t CPSWDeviceInfo::char_set(int32_t kind, int32_t* value) {
  const char* column = kind == 0 ? "1.3.6.1.2.1.43.5.1.1.2" : "1.3.6.1.4.1.61619.8.51.3.1.1.1";
  const char* read = kind == 0 ? "1.3.6.1.2.1.43.7.1.1.4" : "1.3.6.1.4.1.61619.8.51.4.1.1.7";
  int32_t& stored = kind == 0 ? charset_printer_ : charset_enterprise_;
  const char* columns[] = {column};
  const int32_t r = psw_walk(target_, read_community(), columns, 1, [&](pmc::IPmsVarBindList* row) {
    long index = 0;
    if (!psw_first_index(psw_name_text(row, 0), column, &index)) return -7;
    char oid[160];
    std::snprintf(oid, sizeof oid, "%s.%ld.%ld", read, static_cast<long>(static_cast<int32_t>(index)),
                  static_cast<long>(psw_int(row, 0)));
    PswRequest request;
    int32_t code = request.open(target_, read_community());
    if (code == 0) code = request.add(oid, false);
    int32_t set = 0;
    if (code == 0) code = request.integer(&set, true);
    // Writes through the reference into the member once the request has succeeded, so a failure
    // keeps the earlier set. With several rows the last one wins.
    if (code == 0) stored = set;
    return code;
  });
  if (r != 0) return r;
  *value = stored;
  return 0;
}

// Builds the row's index first: the job identifier becomes an octet string value, which is
// appended to an identifier that begins with 101. The resulting text and kCancelColumn name the
// cell that is set to 1414.
int32_t CPSWDeviceInfo::cancel_job(const char* job_id) {
  int32_t code = 0;
  pmc::IPmsValue* id = pmc::pms_create_value_from_text(job_id, pmc::kTagOctetString, &code);
  pmc::IPmsValue* index = id == nullptr ? nullptr : pmc::pms_create_oid("101", &code);
  if (index != nullptr) code = id->append_as_index(index->as_oid(), false);
  // Copied into a string because index is released before the text is used.
  std::string subids = index != nullptr && code == 0 ? index->as_oid()->text() : "";
  if (id != nullptr) id->release();
  if (index != nullptr) index->release();
  if (code != 0) return code;
  PswRequest request;
  // A set goes out with the write community, unlike the reads above, which use the read community
  // or null.
  code = request.open(target_, write_community_);
  if (code == 0) code = request.add_value(kCancelColumn, subids.c_str(), kCancelValue);
  if (code == 0) code = request.set();
  return code;
}

}  // namespace psw
