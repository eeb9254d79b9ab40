// The conversions of the option and information objects, the parameter
// object's rules, the model table and the OEM text conversion, without a
// printer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/psw/CPSWDevCommOption.h"
#include "net/psw/CPSWDeviceInfo.h"
#include "net/psw/CPSWFindDevice.h"
#include "net/psw/CPSWPluginUSM.h"
#include "net/psw/PSWCommon.h"

namespace psw {
namespace {

// Checks the conversions and rules that the library applies to values, calling them directly with
// fixed inputs, so no agent or port is needed. Most tests walk a table of cases and name the
// failing input in the message. The expected values pin down the edges: inclusive tolerances,
// refused units, identifiers that merely share leading digits, texts cut to their room, and short
// octet strings. The option and parameter objects are tested for what they hold and return before
// any printer has been read.
TEST(MediumSize, SizeTableWithinTwoMillimetres) {
  struct Case {
    int32_t unit, feed, cross;
    int32_t size, direction;
  };
  // Unit 4 counts thousandths of a millimetre, so 297000 is 297 mm. An edge may be off by 2000:
  // 212000 against 210000 still fits, 212001 does not. Direction is 3 when the feed edge is the
  // longer one and 2 when it is the shorter.
  const Case cases[] = {
      {4, 297000, 210000, 25, 3},        // A4 fed long edge first
      {4, 210000, 297000, 25, 2},        // A4 fed short edge first
      {4, 212000, 299000, 25, 2},        // both edges 2000 over: bounds included
      {4, 211999, 298999, 25, 2},
      {4, 212001, 297000, 10000, 1},     // short edge beyond the tolerance: no size
      {3, 2970, 2100, 10000, 1},         // ten-thousandths of inches: unchanged
      {4, -1, 210000, 10000, 1},
      {4, 279400, 215900, 1, 3},         // the first row of the table
      {4, 351000, 215000, 10025, 3},     // the last row of the table
  };
  for (const Case& c : cases) {
    // These starting values equal the result expected when no size fits, so such cases hold
    // whether the function writes them or leaves them alone.
    int32_t size = 10000, direction = 1;
    CPSWDevCommOption::MediaDimensionToMediumSize(c.unit, c.feed, c.cross, &size, &direction);
    EXPECT_EQ(size, c.size) << c.feed << "x" << c.cross;
    EXPECT_EQ(direction, c.direction) << c.feed << "x" << c.cross;
  }
}

TEST(MediumLevel, SheetsOnly) {
  struct Case {
    int32_t unit, maximum, current;
    int32_t capacity, level;
  };
  // 125 of 250 gives 50, but 1 of 3 gives 50 as well and not 33, so the level is no plain
  // percentage. A negative current value or a maximum of 0 gives level -1 with the capacity still
  // set. In the last case 2000000000 * 100 would not fit 32 bits.
  const Case cases[] = {{8, 250, 125, 250, 50}, {8, 250, -2, 250, -1}, {8, 0, 10, 0, -1},
                        {8, 3, 1, 3, 50},       {7, 250, 125, -1, -1}, {8, 2000000000, 2000000000, 2000000000, 100}};
  for (const Case& c : cases) {
    int32_t capacity = -1, level = -1;
    CPSWDevCommOption::ConvertMediumLevel(c.unit, c.maximum, c.current, &capacity, &level);
    EXPECT_EQ(capacity, c.capacity) << c.maximum << "/" << c.current;
    EXPECT_EQ(level, c.level) << c.maximum << "/" << c.current;
  }
}

TEST(OptionObject, KeysBeforeAnyRefresh) {
  CPSWMoselDorviOption o;
  bool flag = true;
  EXPECT_EQ(o.get_option("HardDisk", &flag, 0), 0);
  EXPECT_FALSE(flag);
  int32_t n = -1;
  EXPECT_EQ(o.get_option("MemorySizeInMByte", &n, 0), 0);
  EXPECT_EQ(n, 0);
  // Keys are matched by case: the same word in lower case is unknown.
  EXPECT_EQ(o.get_option("harddisk", &flag, 0), -5);
  // Per-tray keys fail with -11 here because no tray has been read yet, while plain keys already
  // return 0 with an empty value.
  EXPECT_EQ(o.get_option("InputTrayType", &n, 0), -11);
  const char* text = nullptr;
  EXPECT_EQ(o.get_option("InputTrayName", &text, -1), -11);
  EXPECT_EQ(o.get_option("SysName", &text, 0), 0);
  EXPECT_STREQ(text, "");
  uint32_t u = 0;
  EXPECT_EQ(o.get_option("MemorySizeInKByte", &u, 0), -5);
  EXPECT_EQ(o.get_option(nullptr, &n, 0), -2);
  // The cast selects the overload for texts, as a bare null would not say which type is meant.
  EXPECT_EQ(o.get_option("SysName", static_cast<const char**>(nullptr), 0), -2);
  // A protocol without an agent port is refused before any traffic.
  EXPECT_EQ(o.Init(3, "127.0.0.1", nullptr, 100, 0, 0), -2);
}

TEST(Parameters, AssignTakesOnlyUsableValues) {
  auto* usm = new CPSWPluginUSM;
  EXPECT_EQ(usm->snmp_version(), -1);
  EXPECT_STREQ(usm->security_name(), "Kdrivers");
  EXPECT_EQ(usm->security_level(), 2);
  PSWUsmParams p{};
  p.security_level = 3;
  p.auth_protocol = 2;
  p.priv_protocol = -1;
  // Each value is judged by itself: version 7, level 3 and privacy protocol -1 are refused, yet
  // authentication protocol 2 from the same call is taken.
  usm->assign(7, p);
  EXPECT_EQ(usm->snmp_version(), -1);
  EXPECT_EQ(usm->security_level(), 2);
  EXPECT_EQ(usm->auth_protocol(), 2);
  EXPECT_EQ(usm->priv_protocol(), 1);
  // From a zeroed structure the numbers are taken, but the pass phrase is not blanked.
  usm->assign(0, PSWUsmParams{});
  EXPECT_EQ(usm->snmp_version(), 0);
  EXPECT_EQ(usm->security_level(), 0);  // zero is a usable level
  EXPECT_STREQ(usm->auth_pass_phrase(), "Kiv8wopLanseMirt5oqa");
  // Fills the field to its last byte, so the copy has to stop by length; 63 characters are
  // expected back.
  std::memset(p.user_name, 'u', sizeof p.user_name);  // not terminated in its field
  std::strcpy(p.context_name, "ctx");
  usm->assign(2, p);
  EXPECT_EQ(usm->snmp_version(), 2);
  EXPECT_EQ(std::string(usm->security_name()), std::string(63, 'u'));
  EXPECT_STREQ(usm->context_name(), "ctx");
  usm->release();
}

TEST(ModelTable, PrefixEndsAtADot) {
  const std::string n = "1.3.6.1.4.1.63517.1.2.1.9.81.90.45.84.50.50.54.48.78";
  const std::string w = "1.3.6.1.4.1.63517.1.2.1.9.81.90.45.84.50.50.54.48.87";
  struct Case {
    std::string oid;
    const char* model;
  };
  // An identifier matches when it equals an entry or goes on with a dot after it. One that is
  // shorter than the entries, such as the bare enterprise number, matches nothing.
  const Case cases[] = {{n, "Lumitone K2260N"},         {n + ".5", "Lumitone K2260N"}, {n + "5", nullptr},
                        {w + ".1.2", "Lumitone K2260W"}, {"1.3.6.1.4.1.63517", nullptr},   {"", nullptr}};
  for (const Case& c : cases) {
    const PSWModelEntry* e = psw_match_model(psw_model_table(), c.oid.c_str());
    // EXPECT_STREQ takes two null pointers as equal and a null against a text as different, so
    // cases without a model need no branch.
    EXPECT_STREQ(e == nullptr ? nullptr : e->model, c.model) << c.oid;
  }
}

TEST(OemText, CodePage437WithQuestionMarks) {
  struct Case {
    std::string utf8;
    size_t room;
    std::string oem;
  };
  // A character outside the code page gives one question mark however many bytes it has: the check
  // mark takes three. The room includes the terminator, so 4 leaves three characters.
  const Case cases[] = {
      {"Fach \xC3\x9C \xE2\x9C\x93", 64, "Fach \x9A ?"},  // U-umlaut maps, the check mark does not
      {"caf\xC3\xA9", 64, "caf\x82"},
      {"bad \xFF byte", 64, "bad ? byte"},
      {"cut \xC3", 64, "cut ?"},  // a sequence cut by the value's end
      {"abcdef", 4, "abc"},
  };
  for (const Case& c : cases) {
    char out[64];
    psw_utf8_to_oem(out, c.room, reinterpret_cast<const uint8_t*>(c.utf8.data()), c.utf8.size());
    EXPECT_EQ(std::string(out), c.oem) << c.utf8;
  }
}

TEST(Conversions, TypeCodesAndDateAndTime) {
  // Lows and highs pair up by position into 1 to 6 and 10 to 21; the third pair, 0 to -1, is
  // empty. So 5 and 21 are codes, while 7 falls in the gap and gives 0.
  const PswTypeRoot roots[] = {{"1.3.6.1.2.1.25.3.1", {1, 10, 0}, {6, 21, -1}}};
  EXPECT_EQ(psw_type_code("1.3.6.1.2.1.25.3.1.5", roots, 1), 5);
  EXPECT_EQ(psw_type_code("1.3.6.1.2.1.25.3.1.7", roots, 1), 0);
  EXPECT_EQ(psw_type_code("1.3.6.1.2.1.25.3.1.21", roots, 1), 21);
  EXPECT_EQ(psw_type_code("1.3.6.1.2.1.25.3.1.5.1", roots, 1), 0);  // not directly under the root
  // As text this begins with the root, but its last number is 15 and not 1, so numbers must be
  // compared whole.
  EXPECT_EQ(psw_type_code("1.3.6.1.2.1.25.3.15", roots, 1), 0);
  // The year is two octets, high one first: 0x07DA is 7 * 256 + 218 = 2010. One octet follows for
  // each of month, day, hour, minute and second.
  const uint8_t octets[] = {0x07, 0xDA, 0x07, 0x15, 0x0A, 0x1E, 0x2D};
  const PSWDateTime t = psw_date_time(octets, sizeof octets);
  EXPECT_EQ(t.year, 2010);
  EXPECT_EQ(t.month, 7);
  EXPECT_EQ(t.day, 21);
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minutes, 30);
  EXPECT_EQ(t.seconds, 45);
  const PSWDateTime s = psw_date_time(octets, 3);  // missing octets count as zero
  EXPECT_EQ(s.month, 7);
  EXPECT_EQ(s.day, 0);
}

}  // namespace
}  // namespace psw
