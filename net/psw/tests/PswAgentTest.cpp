// The exports against the fixture printer agent: options, every
// information table byte for byte, character sets, cancelling a job and
// the model check, over SNMPv1 and over each SNMPv3 user.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/psw/PSWApi.h"
#include "net/psw/PSWRecords.h"
#include "net/psw/tests/PswFixtureAgent.h"
#include "net/psw/tests/PswFixtureTable.h"

namespace {

using psw_test::code_under;
using psw_test::FixtureTable;
using psw_test::put_text;

// Runs the exported functions against a local snmpd that serves a fixture table, and checks the
// answers against records built from the same table file. The Agent fixture starts the agent and
// opens a handle; a test then binds, asks for a count, and reads records by position.
// expected_from turns the table into the records the library should write, and expect_records
// compares them byte by byte. snapshot flattens a whole printer into one string, so that reads
// over SNMPv1 and SNMPv3 can be compared with each other.
const std::string kHr = "1.3.6.1.2.1.25.";
const std::string kPrt = "1.3.6.1.2.1.43.";
const std::string kJobs = "1.3.6.1.4.1.61619.8.59.";

class Agent : public testing::Test {
 protected:
  void SetUp() override {
    if (!psw_test::have_snmpd()) GTEST_SKIP() << "snmpd missing";
    psw_test::process_port();
    ASSERT_TRUE(agent.start(psw_test::kModelN, "printer.txt")) << "the fixture agent did not answer";
    ASSERT_EQ(PSWInit(&h), 0);
    ASSERT_EQ(PSWCommandString(h, "CmdSetCommunityGetOption", "public"), 0);
  }
  // GoogleTest also calls this after a skipped or failed SetUp, so h can still be null and the
  // agent may never have started.
  void TearDown() override {
    PSWUnInit(h);
    agent.stop();
  }
  // The defaults bind over SNMPv1 with empty security values. Communities are handed over during a
  // bind, so a test that changes one has to call this again. The agent must already be running,
  // since binding checks the printer's model.
  int32_t bind(int32_t version = 0, const PSWUsmParams& p = PSWUsmParams{}) {
    return PSWInitDeviceEx(h, "127.0.0.1", 1, version, p, 2000, 1);
  }

  psw_test::FixtureAgent agent;
  // Reads the same file name that SetUp gives the agent. A test that starts the agent with another
  // file must not compare against this table.
  FixtureTable table{std::string(PSW_FIXTURES) + "/printer.txt"};
  void* h = nullptr;
};

std::string option_text(void* h, const char* key, uint16_t index = 0) {
  char text[256];
  // Filled with 'x' so that a missing terminator is not hidden by a zero byte that happened to be
  // there.
  std::memset(text, 'x', sizeof text);
  const int32_t r = PSWGetOptionValueString(h, key, index, text);
  // An error becomes readable text, so -11 compares as "error -11" and cannot pass for an empty
  // option.
  return r == 0 ? std::string(text) : "error " + std::to_string(r);
}

int32_t option_int(void* h, const char* key, uint16_t index = 0) {
  int32_t v = -12345;
  const int32_t r = PSWGetOptionValueInteger(h, key, index, &v);
  // Errors are moved far below the values expected here: -11 becomes -100011, while a tray level
  // of -1 stays a plain result.
  return r == 0 ? v : -100000 + r;
}

int16_t option_bool(void* h, const char* key) {
  int16_t f = -1;
  // Any error gives -2; a call that reports success without writing the flag gives -1, so neither
  // passes for 0 or 1.
  return PSWGetOptionValueBoolean(h, key, 0, &f) == 0 ? f : -2;
}

TEST_F(Agent, RefreshOptionsFillsEveryKey) {
  ASSERT_EQ(bind(), 0);
  ASSERT_EQ(PSWRefreshOptions(h), 0);
  EXPECT_EQ(option_bool(h, "HardDisk"), 1);
  EXPECT_EQ(option_bool(h, "RamDisk"), 1);
  EXPECT_EQ(option_bool(h, "DuplexModule"), 1);
  EXPECT_EQ(option_bool(h, "InTrayMSI"), 1);
  EXPECT_EQ(option_int(h, "MemorySizeInKByte"), table.number(kHr + "2.2.0"));
  // The division rounds down: 2047 / 1024 gives 1, although the value is just one short of 2 MB.
  EXPECT_EQ(option_int(h, "MemorySizeInMByte"), 1);  // 2047 KB
  EXPECT_EQ(option_int(h, "NumberOfInputTray"), 3);
  EXPECT_EQ(option_text(h, "PrinterRomVersion"), table.bytes(kHr + "3.2.1.3.1"));
  EXPECT_EQ(option_text(h, "SysName"), "fixture-printer");
  EXPECT_EQ(option_text(h, "SysLocation"), "Lab 2, first floor");
  EXPECT_EQ(option_text(h, "NetWareSAPUnitName"), table.bytes("1.3.6.1.4.1.61619.8.64.4.2.1.7.10.19159104"));
  struct Tray {
    int32_t type, size, direction, capacity, level;
    const char* description;  // in code page 437
  };
  // The descriptions are in the converted code page: byte 0x9A is a capital U with umlaut in code
  // page 437. The space after it also ends the hex escape.
  const Tray trays[] = {{4, 25, 3, 250, 50, "Fach \x9A ?"},
                        {5, 25, 2, 100, -1, "Bypass tray"},
                        {3, 10000, 1, 500, 100, "Optional feeder"}};
  for (uint16_t i = 0; i < 3; ++i) {
    // Option indexes count from 0 but the table rows from 1, so index 0 is checked against row
    // "1.1" and index 2 against "1.3".
    const std::string row = "1." + std::to_string(i + 1);
    SCOPED_TRACE(row);
    EXPECT_EQ(option_int(h, "InputTrayIndex", i), i + 1);
    EXPECT_EQ(option_int(h, "InputTrayType", i), trays[i].type);
    EXPECT_EQ(option_int(h, "InputTrayMediaSize", i), trays[i].size);
    EXPECT_EQ(option_int(h, "InputTrayMediaDirection", i), trays[i].direction);
    EXPECT_EQ(option_int(h, "InputTrayMaxCapacityInSheets", i), trays[i].capacity);
    EXPECT_EQ(option_int(h, "InputTrayCurrentLevelInPercent", i), trays[i].level);
    EXPECT_EQ(option_int(h, "InputTrayMediaDimFeedDirChosen", i), table.number(kPrt + "8.2.1.6." + row));
    EXPECT_EQ(option_int(h, "InputTrayMediaDimXFeedDirChosen", i), table.number(kPrt + "8.2.1.7." + row));
    EXPECT_EQ(option_text(h, "InputTrayName", i), table.bytes(kPrt + "8.2.1.13." + row));
    EXPECT_EQ(option_text(h, "InputTrayModelName", i), table.bytes(kPrt + "8.2.1.15." + row));
    EXPECT_EQ(option_text(h, "InputTrayDescription", i), trays[i].description);
    EXPECT_EQ(option_text(h, "InputTrayMediaType", i), table.bytes(kPrt + "8.2.1.21." + row));
  }
  // Index 3 is the first one past the three trays; both the text and the integer getter must
  // refuse it with -11.
  EXPECT_EQ(option_text(h, "InputTrayName", 3), "error -11");
  EXPECT_EQ(option_int(h, "InputTrayType", 3), -100000 - 11);
  uint32_t u = 0;
  // The same key was read above through the signed getter; asking for it as unsigned is refused,
  // not converted.
  EXPECT_EQ(PSWGetOptionValueUInteger(h, "MemorySizeInKByte", 0, &u), -5);
  EXPECT_EQ(PSWIsSupportedOID(h, "1.3.6.1.4.1.63517.1.2.1.9.81.90"), 1);
  EXPECT_EQ(PSWIsSupportedOID(h, psw_test::kModelW), 0);
}

// The records as the table file says they must be.
struct Expected {
  std::vector<PSWStorageInfo> storage;
  std::vector<PSWDeviceInfoRecord> devices;
  std::vector<PSWInputTrayInfo> inputs;
  std::vector<PSWOutputTrayInfo> outputs;
  std::vector<PSWTonerInfo> toner;
  std::vector<PSWAlertInfo> alerts;
  std::vector<PSWJobInfo> jobs;
};

PSWDateTime date_time(const std::string& o) {
  // Octets past the end read as 0, so an empty or short value gives zero fields instead of reading
  // out of bounds.
  auto at = [&o](size_t i) { return i < o.size() ? static_cast<uint8_t>(o[i]) : uint8_t{0}; };
  // The year is two octets, high one first: 7 and 218 give 7 * 256 + 218 = 2010. Octets after the
  // seconds are ignored.
  return PSWDateTime{static_cast<uint16_t>(at(0) * 256 + at(1)), at(2), at(3), at(4), at(5), at(6)};
}

Expected expected_from(const FixtureTable& t) {
  Expected e;
  for (const std::string& i : t.indexes(kHr + "2.3.1.2")) {
    // Value initialisation zeroes the whole record, here and in the loops below. The comparison
    // covers every byte, so the rest of a text field after its terminator must be zero as well.
    PSWStorageInfo s{};
    s.type = code_under(t.object_id(kHr + "2.3.1.2." + i), "1.3.6.1.2.1.25.2.1", {{1, 8}});
    s.allocation_units = t.number(kHr + "2.3.1.4." + i);
    s.size = t.number(kHr + "2.3.1.5." + i);
    put_text(s.description, sizeof s.description, t.bytes(kHr + "2.3.1.3." + i));
    e.storage.push_back(s);
  }
  for (const std::string& i : t.indexes(kHr + "3.2.1.2")) {
    PSWDeviceInfoRecord d{};
    const std::string type = t.object_id(kHr + "3.2.1.2." + i);
    // The two roots are disjoint, so at most one call finds the type below its root. The sum
    // relies on the other call giving 0.
    d.type = code_under(type, "1.3.6.1.2.1.25.3.1", {{1, 6}, {10, 21}}) +
             code_under(type, "1.3.6.1.4.1.61619.8.52.2", {{101, 109}, {151, 154}, {201, 207}});
    d.status = t.number(kHr + "3.2.1.5." + i);
    put_text(d.description, sizeof d.description, t.bytes(kHr + "3.2.1.3." + i));
    e.devices.push_back(d);
  }
  for (const std::string& i : t.indexes(kPrt + "8.2.1.2")) {
    PSWInputTrayInfo r{};
    // The pointers follow the column order, since entry c is filled from column c + 2: type comes
    // from column 2 and status from column 11. Reordering them would put values into the wrong
    // fields.
    int32_t* n[] = {&r.type,         &r.dim_unit,      &r.feed_declared, &r.xfeed_declared, &r.feed_chosen,
                    &r.xfeed_chosen, &r.capacity_unit, &r.max_capacity,  &r.current_level,  &r.status};
    for (int c = 0; c < 10; ++c) *n[c] = t.number(kPrt + "8.2.1." + std::to_string(c + 2) + "." + i);
    put_text(r.media_name, sizeof r.media_name, t.bytes(kPrt + "8.2.1.12." + i));
    put_text(r.name, sizeof r.name, t.bytes(kPrt + "8.2.1.13." + i));
    // The record is expected to carry the table's own bytes, unlike the InputTrayDescription
    // option, which is compared in code page 437.
    put_text(r.description, sizeof r.description, t.bytes(kPrt + "8.2.1.18." + i));
    put_text(r.media_type, sizeof r.media_type, t.bytes(kPrt + "8.2.1.21." + i));
    put_text(r.media_color, sizeof r.media_color, t.bytes(kPrt + "8.2.1.22." + i));
    e.inputs.push_back(r);
  }
  for (const std::string& i : t.indexes(kPrt + "9.2.1.2")) {
    PSWOutputTrayInfo r{};
    r.type = t.number(kPrt + "9.2.1.2." + i);
    r.status = t.number(kPrt + "9.2.1.6." + i);
    put_text(r.name, sizeof r.name, t.bytes(kPrt + "9.2.1.7." + i));
    put_text(r.description, sizeof r.description, t.bytes(kPrt + "9.2.1.12." + i));
    e.outputs.push_back(r);
  }
  for (const std::string& i : t.indexes(kPrt + "11.1.1.5")) {
    // Rows of another supply type are dropped, so a toner record's position can differ from its
    // row's position in the table.
    if (t.number(kPrt + "11.1.1.5." + i) != 3) continue;
    PSWTonerInfo r{};
    r.supply_unit = t.number(kPrt + "11.1.1.7." + i);
    r.max_capacity = t.number(kPrt + "11.1.1.8." + i);
    r.level = t.number(kPrt + "11.1.1.9." + i);
    put_text(r.description, sizeof r.description, t.bytes(kPrt + "11.1.1.6." + i));
    e.toner.push_back(r);
  }
  for (const std::string& i : t.indexes(kPrt + "18.1.1.2")) {
    PSWAlertInfo r{};
    int32_t* n[] = {&r.severity, &r.group, &r.group_index, &r.location, &r.code};
    // Column 3 is not part of the record, so the column numbers are listed instead of being
    // computed from c.
    const int columns[] = {2, 4, 5, 6, 7};
    for (int c = 0; c < 5; ++c) *n[c] = t.number(kPrt + "18.1.1." + std::to_string(columns[c]) + "." + i);
    put_text(r.description, sizeof r.description, t.bytes(kPrt + "18.1.1.8." + i));
    e.alerts.push_back(r);
  }
  // The enterprise character set the message texts are asked in.
  const std::string lang = t.indexes("1.3.6.1.4.1.61619.8.51.3.1.1.1").at(0);
  const int32_t charset = t.number("1.3.6.1.4.1.61619.8.51.4.1.1.7." + lang + "." +
                                   std::to_string(t.number("1.3.6.1.4.1.61619.8.51.3.1.1.1." + lang)));
  // One job is spread over three tables whose rows are paired by position, not by index. A shorter
  // second or third table makes at(k) throw, which fails the test.
  const std::vector<std::string> rows6 = t.indexes(kJobs + "6.1.1.4");
  const std::vector<std::string> rows10 = t.indexes(kJobs + "10.1.1.7");
  const std::vector<std::string> rows16 = t.indexes(kJobs + "16.1.1.5");
  for (size_t k = 0; k < rows6.size(); ++k) {
    const std::string& i = rows6[k];
    const std::string& x = rows10.at(k);
    const std::string& u = rows16.at(k);
    PSWJobInfo j{};
    j.kind = code_under(t.object_id(kJobs + "6.1.1.4." + i), "1.3.6.1.4.1.61619.8.58.2", {{1, 12}});
    j.state = t.number(kJobs + "6.1.1.9." + i);
    j.value10 = t.number(kJobs + "6.1.1.10." + i);
    // Parsed as unsigned because the fixture goes beyond the signed range: the first job holds
    // 4000000000, above 2147483647.
    j.unsigned5 = static_cast<uint32_t>(std::stoul(t.bytes(kJobs + "16.1.1.5." + u)));
    j.unsigned6 = static_cast<uint32_t>(std::stoul(t.bytes(kJobs + "16.1.1.6." + u)));
    auto message = [&](const std::string& column, const std::string& index) {
      // Takes the index up to its first dot; without a dot, find gives npos and substr keeps the
      // whole index. That part, the message number in the job's column and the character set
      // together name the text row.
      const std::string first = index.substr(0, index.find('.'));
      return t.bytes("1.3.6.1.4.1.61619.8.51.5.1.1.4." + first + "." +
                     std::to_string(t.number(kJobs + column + "." + index)) + "." + std::to_string(charset));
    };
    put_text(j.message5, 256, message("6.1.1.5", i));
    put_text(j.message6, 256, message("6.1.1.6", i));
    put_text(j.message7, 256, message("10.1.1.7", x));
    const psw_test::Subids id = psw_test::subids(x);
    for (size_t o = 2; o < id.size(); ++o) j.job_id[o - 2] = static_cast<char>(id[o]);
    put_text(j.text3, 256, t.bytes(kJobs + "6.1.1.3." + i));
    j.time10 = date_time(t.bytes(kJobs + "10.1.1.10." + x));
    j.time16_4 = date_time(t.bytes(kJobs + "16.1.1.4." + u));
    j.time16_7 = date_time(t.bytes(kJobs + "16.1.1.7." + u));
    e.jobs.push_back(j);
  }
  return e;
}

// Asks for the count first, because records can be read only after it, then compares each record
// as raw bytes. That works because the record types have no padding: PSWJobInfo, for example, is
// 20 + 1280 + 36 = 1336 bytes. A failed ASSERT leaves only this helper, so the caller goes on with
// its next table.
template <typename R>
void expect_records(void* h, int32_t (*count_of)(void*, int32_t*), int32_t (*record_of)(void*, int32_t, void*),
                    const std::vector<R>& want, const char* what) {
  SCOPED_TRACE(what);
  int32_t count = -1;
  ASSERT_EQ(count_of(h, &count), 0);
  ASSERT_EQ(count, static_cast<int32_t>(want.size()));
  for (int32_t i = 0; i < count; ++i) {
    R got;
    std::memset(&got, 0xA5, sizeof got);  // every byte must be written
    ASSERT_EQ(record_of(h, i, &got), 0);
    EXPECT_EQ(std::memcmp(&got, &want[static_cast<size_t>(i)], sizeof got), 0) << "record " << i;
  }
  R spare;
  // Positions run from 0 to count - 1, so both the count itself and -1 must be refused.
  EXPECT_EQ(record_of(h, count, &spare), -11);
  EXPECT_EQ(record_of(h, -1, &spare), -11);
}

// Gives the job count the two-argument form that the other count functions have, so that jobs fit
// the same helper and table; kind 0 lists all jobs.
int32_t job_count_all(void* h, int32_t* n) { return PSWGetNumberOfJobInfo(h, 0, n); }

TEST_F(Agent, EveryRecordEqualsTheFixtureTable) {
  ASSERT_EQ(bind(), 0);
  const Expected e = expected_from(table);
  // Pins the fixture's size, so that an empty or misread table file cannot match an equally empty
  // answer.
  ASSERT_EQ(e.storage.size(), 4u);
  PSWStorageInfo spare;
  EXPECT_EQ(PSWGetStorageInfo(h, 0, &spare), -11);  // no count asked yet
  expect_records(h, PSWGetNumberOfStorageInfo, PSWGetStorageInfo, e.storage, "storage");
  expect_records(h, PSWGetNumberOfDeviceInfo, PSWGetDeviceInfo, e.devices, "devices");
  expect_records(h, PSWGetNumberOfInputTrayInfo, PSWGetInputTrayInfo, e.inputs, "input trays");
  expect_records(h, PSWGetNumberOfOutputTrayInfo, PSWGetOutputTrayInfo, e.outputs, "output trays");
  expect_records(h, PSWGetNumberOfTonerInfo, PSWGetTonerInfo, e.toner, "toner");
  expect_records(h, PSWGetNumberOfAlertInfo, PSWGetAlertInfo, e.alerts, "alerts");
  expect_records(h, job_count_all, PSWGetJobInfo, e.jobs, "jobs");
  int32_t pair[2] = {};
  ASSERT_EQ(PSWGetPrinterInfo(h, pair), 0);
  EXPECT_EQ(pair[0], table.number(kHr + "3.5.1.1.2"));  // the last hrPrinter row wins
  EXPECT_EQ(static_cast<uint32_t>(pair[1]), 0x04030201u);
  int32_t charset = 0;
  ASSERT_EQ(PSWGetCharSet(h, 0, &charset), 0);
  EXPECT_EQ(charset, table.number(kPrt + "7.1.1.4.1.1"));
  ASSERT_EQ(PSWGetCharSet(h, 1, &charset), 0);
  EXPECT_EQ(charset, 106);
}

TEST_F(Agent, JobListKindsAndDateAndTime) {
  ASSERT_EQ(bind(), 0);
  const Expected e = expected_from(table);
  struct Case {
    int32_t kind;
    std::vector<size_t> rows;
  };
  // Each case names the rows of the full list that the kind must return, in order: kind 1 keeps
  // only the second job, kind 2 the first and third.
  const Case cases[] = {{0, {0, 1, 2}}, {1, {1}}, {2, {0, 2}}};
  for (const Case& c : cases) {
    int32_t count = -1;
    ASSERT_EQ(PSWGetNumberOfJobInfo(h, c.kind, &count), 0);
    ASSERT_EQ(count, static_cast<int32_t>(c.rows.size())) << c.kind;
    for (size_t k = 0; k < c.rows.size(); ++k) {
      PSWJobInfo got;
      ASSERT_EQ(PSWGetJobInfo(h, static_cast<int32_t>(k), &got), 0);
      EXPECT_EQ(std::memcmp(&got, &e.jobs[c.rows[k]], sizeof got), 0) << "kind " << c.kind << " row " << k;
      // Kind 0 mixes both sorts of job, so the state says something only for the other two: 17 for
      // kind 2, anything else for kind 1.
      if (c.kind != 0) {
        EXPECT_EQ(got.state == 17, c.kind == 2);
      }
    }
  }
  int32_t count = 0;
  // Record positions refer to the list counted last, and the loop ended with kind 2, so the full
  // list is asked for again.
  ASSERT_EQ(PSWGetNumberOfJobInfo(h, 0, &count), 0);
  PSWJobInfo first;
  ASSERT_EQ(PSWGetJobInfo(h, 0, &first), 0);
  EXPECT_STREQ(first.job_id, "AB");
  EXPECT_EQ(first.unsigned5, 4000000000u);
  const PSWDateTime& t = first.time10;
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minutes, t.seconds}),
            (std::vector<int>{2010, 7, 21, 10, 30, 45}));
}

TEST_F(Agent, CancelSetsTheJobsCancelColumnWithTheWriteCommunityOnly) {
  ASSERT_EQ(bind(), 0);
  // No write community has been set on this handle, so the first cancel works with the handle's
  // default one.
  ASSERT_EQ(PSWCancelJob(h, "AB"), 0);
  EXPECT_EQ(agent.sets(), "1.3.6.1.4.1.61619.8.76.3.2.1.1.101.2.65.66 integer 1414\n");
  // The read community may not write.
  ASSERT_EQ(PSWCommandString(h, "CmdSetCommunityWrite", "public"), 0);
  // The changed community reaches the information object only through a new bind.
  ASSERT_EQ(bind(), 0);
  EXPECT_NE(PSWCancelJob(h, "CD"), 0);
  // The log still holds just the first write, which shows that the second cancel changed nothing
  // on the agent.
  EXPECT_EQ(agent.sets(), "1.3.6.1.4.1.61619.8.76.3.2.1.1.101.2.65.66 integer 1414\n");
}

TEST_F(Agent, ATonerFreePrinterHasNoTonerRows) {
  // The agent from SetUp has to stop before another one can serve a different model and table to
  // the same handle.
  agent.stop();
  ASSERT_TRUE(agent.start(psw_test::kModelW, "printer_no_toner.txt"));
  ASSERT_EQ(bind(), 0);
  int32_t count = -1;
  // A printer without toner rows is a success with count 0, not an error; reading record 0 then
  // fails as out of range.
  ASSERT_EQ(PSWGetNumberOfTonerInfo(h, &count), 0);
  EXPECT_EQ(count, 0);
  PSWTonerInfo spare;
  EXPECT_EQ(PSWGetTonerInfo(h, 0, &spare), -11);
}

TEST_F(Agent, AnotherModelIsRefusedAndARebindReplacesTheBinding) {
  agent.stop();
  const char* other = "1.3.6.1.4.1.63517.1.2.1.9.81.90.45.84.50.50.54.48.79";
  ASSERT_TRUE(agent.start(other, "printer.txt"));
  EXPECT_EQ(bind(), -2);
  // The answer follows the printer contacted last, even when its bind was refused: other is
  // supported now and kModelN is not, and the successful bind further down reverses both.
  EXPECT_EQ(PSWIsSupportedOID(h, other), 1);
  EXPECT_EQ(PSWIsSupportedOID(h, psw_test::kModelN), 0);
  int32_t count = 0;
  EXPECT_EQ(PSWGetNumberOfStorageInfo(h, &count), -8);  // no tables for a refused model
  agent.stop();
  ASSERT_TRUE(agent.start(psw_test::kModelN, "printer.txt"));
  ASSERT_EQ(bind(), 0);
  EXPECT_EQ(PSWIsSupportedOID(h, other), 0);
  EXPECT_EQ(PSWIsSupportedOID(h, psw_test::kModelN), 1);
  EXPECT_EQ(PSWGetNumberOfStorageInfo(h, &count), 0);
  EXPECT_EQ(count, 4);
}

// Everything the exports give out of one bound printer, as one text.
std::string snapshot(void* h) {
  std::string s;
  // Appends by length, because records contain zero bytes that would cut off a plain text append.
  auto add = [&s](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
  s += "refresh " + std::to_string(PSWRefreshOptions(h)) + "\n";
  for (const char* k : {"HardDisk", "RamDisk", "DuplexModule", "InTrayMSI"}) s += std::to_string(option_bool(h, k));
  for (const char* k : {"MemorySizeInKByte", "NumberOfInputTray"}) s += " " + std::to_string(option_int(h, k));
  for (const char* k : {"SysName", "SysLocation", "PrinterRomVersion", "NetWareSAPUnitName"})
    s += "|" + option_text(h, k);
  for (uint16_t i = 0; i < 3; ++i) s += "|" + option_text(h, "InputTrayDescription", i);
  struct Table {
    int32_t (*count)(void*, int32_t*);
    int32_t (*record)(void*, int32_t, void*);
    size_t size;
  };
  const Table tables[] = {{PSWGetNumberOfStorageInfo, PSWGetStorageInfo, sizeof(PSWStorageInfo)},
                          {PSWGetNumberOfDeviceInfo, PSWGetDeviceInfo, sizeof(PSWDeviceInfoRecord)},
                          {PSWGetNumberOfInputTrayInfo, PSWGetInputTrayInfo, sizeof(PSWInputTrayInfo)},
                          {PSWGetNumberOfOutputTrayInfo, PSWGetOutputTrayInfo, sizeof(PSWOutputTrayInfo)},
                          {PSWGetNumberOfTonerInfo, PSWGetTonerInfo, sizeof(PSWTonerInfo)},
                          {PSWGetNumberOfAlertInfo, PSWGetAlertInfo, sizeof(PSWAlertInfo)},
                          {job_count_all, PSWGetJobInfo, sizeof(PSWJobInfo)}};
  for (const Table& t : tables) {
    // Starting at -1 means that a count call which fails without writing runs no record loop,
    // while its result code still enters the text and makes a difference visible.
    int32_t n = -1;
    const int32_t counted = t.count(h, &n);
    s += "\ncount " + std::to_string(counted) + " " + std::to_string(n) + ":";
    std::vector<char> r(t.size);
    for (int32_t i = 0; i < n; ++i) {
      t.record(h, i, r.data());
      add(r.data(), r.size());
    }
  }
  int32_t pair[2] = {}, c0 = 0, c1 = 0;
  const int32_t printer = PSWGetPrinterInfo(h, pair);
  const int32_t r0 = PSWGetCharSet(h, 0, &c0);
  const int32_t r1 = PSWGetCharSet(h, 1, &c1);
  for (int32_t v : {printer, pair[0], pair[1], r0, c0, r1, c1}) s += " " + std::to_string(v);
  return s;
}

TEST_F(Agent, SameResultsOverSnmpV1AndEverySnmpV3User) {
  ASSERT_EQ(bind(), 0);
  const std::string v1 = snapshot(h);
  // Two failed reads would also be equal, so the reference is checked first: result 0 and count 4
  // are the storage table's line.
  ASSERT_NE(v1.find("count 0 4:"), std::string::npos) << "the v1 read itself failed";
  for (const pmc::test::User& u : pmc::test::kUsers) {
    SCOPED_TRACE(u.name);
    PSWUsmParams p{};
    std::strcpy(p.user_name, u.name);
    p.security_level = u.level;
    p.auth_protocol = u.auth;
    p.priv_protocol = u.priv;
    std::strcpy(p.auth_pass_phrase, u.auth_pass);
    std::strcpy(p.priv_pass_phrase, u.priv_pass);
    // Each user gets a new handle, so nothing read by the SNMPv1 handle or an earlier user can
    // answer in its place.
    void* v3 = nullptr;
    ASSERT_EQ(PSWInit(&v3), 0);
    ASSERT_EQ(PSWInitDeviceEx(v3, "127.0.0.1", 1, 2, p, 2000, 1), 0);
    // Compared as a plain condition, so a mismatch does not print the long binary strings.
    EXPECT_TRUE(snapshot(v3) == v1);
    PSWUnInit(v3);
  }
  // A user the agent does not know reads nothing.
  PSWUsmParams stranger{};
  std::strcpy(stranger.user_name, "stranger");
  stranger.security_level = 1;
  stranger.auth_protocol = 1;
  std::strcpy(stranger.auth_pass_phrase, "stranger-auth-phrase");
  // Which error comes back is left open. The short timeout without retries limits the wait if the
  // agent stays silent.
  EXPECT_NE(PSWInitDeviceEx(h, "127.0.0.1", 1, 2, stranger, 500, 0), 0);
}

}  // namespace
