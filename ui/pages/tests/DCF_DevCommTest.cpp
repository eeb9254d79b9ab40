// The device-communication client's own rules: condition lists, paper
// codes of a tray's sizes, media names, the process's library path and
// the library's texts, read through a library double.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ui/pages/DCF_DevComm.h"
#include "ui/pages/tests/doubles/DCF_LibraryDouble.h"

namespace {

// One device fact (setting 1, a 32-bit integer of 5) for the conditions.
const DCF_ITEM kFacts[] = {{1, 4, 4, 5, nullptr}};

DCF_CONDITION Cond(char what, uint8_t connector) {
  // 'T' true, 'F' false, 'E' an error (no such fact).
  return {static_cast<uint16_t>(what == 'E' ? 99 : 1), 4, 1, connector, true, what == 'F' ? 6u : 5u, nullptr};
}

TEST(DevCommConditions, ListsOverTheirConnectors) {
  struct Case {
    const char* what;
    std::vector<std::pair<char, uint8_t>> list;
    int answer;
  } cases[] = {
      {"empty list", {}, 1},
      {"one true", {{'T', 1}}, 1},
      {"true and false", {{'T', 1}, {'F', 1}}, 0},
      {"false or true", {{'F', 2}, {'T', 1}}, 1},
      {"true or (error passed over)", {{'T', 2}, {'E', 1}}, 1},
      {"true or error, then a true", {{'T', 2}, {'E', 1}, {'T', 1}}, 2},
      {"true ends its group", {{'T', 3}, {'E', 1}}, 1},
      {"a chain closed by connector 3 ends the walk", {{'T', 2}, {'F', 3}, {'E', 1}}, 1},
      {"false skips to after its group's end", {{'F', 1}, {'E', 3}, {'T', 1}}, 1},
      {"false with no group end skips the rest", {{'F', 1}, {'E', 1}, {'T', 1}}, 0},
      {"trues counted up to connector 4", {{'T', 1}, {'T', 4}, {'T', 1}}, 2},
      {"an error", {{'E', 1}}, kDcfConditionError},
      {"an error after a false or", {{'F', 2}, {'E', 1}}, kDcfConditionError},
  };
  for (const Case& c : cases) {
    std::vector<DCF_CONDITION> list;
    for (const auto& [what, connector] : c.list) list.push_back(Cond(what, connector));
    EXPECT_EQ(DCF_EvalConditionList(list.data(), static_cast<uint32_t>(list.size()), kFacts, 1), c.answer) << c.what;
  }
}

TEST(DevCommConditions, ComparisonsAndTypes) {
  const DCF_ITEM facts[] = {{1, 4, 4, static_cast<uint32_t>(-3), nullptr},
                            {2, 5, 4, 0xFFFFFFF0u, nullptr},
                            {3, 1, 4, 1, nullptr},
                            {4, 3, 2, 7, nullptr},
                            {5, 6, 8, 0, const_cast<char16_t*>(u"abc")}};
  struct Case {
    uint16_t id, type;
    uint8_t compare;
    uint32_t value;
    const char16_t* text;
    int answer;
  } cases[] = {
      {1, 4, 5, static_cast<uint32_t>(-4), nullptr, 1},  // -4 < -3, signed
      {1, 4, 3, 0, nullptr, 1},                          // 0 > -3
      {2, 5, 3, 1, nullptr, 0},                          // 1 > 0xFFFFFFF0 unsigned: no
      {2, 5, 6, 1, nullptr, 1},
      {1, 4, 12, static_cast<uint32_t>(-3), nullptr, 1},  // 12 is equal
      {1, 4, 9, 0, nullptr, kDcfConditionError},
      {1, 4, 13, 0, nullptr, kDcfConditionError},
      {3, 1, 2, 0, nullptr, 1},
      {3, 1, 3, 0, nullptr, kDcfConditionError},  // booleans know only 1 and 2
      {4, 3, 4, 7, nullptr, 1},
      {4, 4, 1, 7, nullptr, kDcfConditionError},  // another type
      {5, 6, 1, 0, u"abc", 1},
      {5, 6, 2, 0, u"abd", 1},
      {5, 6, 3, 0, u"abc", kDcfConditionError},
  };
  for (const Case& c : cases) {
    const DCF_CONDITION cond{c.id, c.type, c.compare, 1, true, c.value, c.text};
    EXPECT_EQ(DCF_EvalCondition(cond, facts, 5), c.answer) << c.id << " compare " << int(c.compare);
  }
  DCF_CONDITION none = Cond('T', 1);
  none.hasValue = false;
  EXPECT_EQ(DCF_EvalCondition(none, kFacts, 1), 0) << "a condition without a value is false";
}

TEST(DevCommPaper, CodesOfATraysSizes) {
  const DCF_PAPERSIZE papers[] = {{9, 210, 297}, {11, 148, 210}};
  const uint16_t onlyA4[] = {9};
  const uint16_t both[] = {9, 11};
  const DCF_PAPERSIZE user[] = {{0, 0, 0}, {257, 2000, 2500}};
  const DCF_SIZERANGE range{90, 140, 216, 356};
  const DCF_SIZERANGE narrow{90, 140, 100, 200};
  struct Case {
    const char* what;
    int32_t feed, cross;
    const uint16_t* allowed;
    uint32_t allowedCount;
    const DCF_SIZERANGE* custom;
    uint16_t code, shortSide, longSide;
  } cases[] = {
      {"exact", 29700, 21000, onlyA4, 1, &range, 9, 210, 297},
      {"5 mm larger", 30200, 21500, onlyA4, 1, &range, 9, 215, 302},
      {"a size the tray may not take", 21000, 14800, onlyA4, 1, &narrow, 273, 148, 210},
      {"the same size allowed", 21000, 14800, both, 2, &narrow, 11, 148, 210},
      {"an empty allowed list never answers", 29700, 21000, onlyA4, 0, &narrow, 273, 210, 297},
      {"a user size", 25000, 20000, onlyA4, 1, &range, 257, 200, 250},
      {"inside the custom range", 30000, 10000, onlyA4, 1, &range, 275, 100, 300},
      {"outside it", 40000, 10000, onlyA4, 1, &range, 273, 100, 400},
      {"a negative size", -1, 21000, onlyA4, 1, &range, 273, 0, 0},
  };
  for (const Case& c : cases) {
    uint16_t s = 1, l = 1;
    EXPECT_EQ(DCF_FindPaperCode(c.feed, c.cross, papers, 2, c.allowed, c.allowedCount, user, 2, *c.custom, &s, &l),
              c.code)
        << c.what;
    EXPECT_EQ(s, c.shortSide) << c.what;
    EXPECT_EQ(l, c.longSide) << c.what;
  }
}

TEST(DevCommPaper, MediaNames) {
  const DCF_MEDIANAME names[] = {{1, u"stationery"}, {13, u"customPaper1"}, {29, u"special"}};
  struct Case {
    const char16_t* text;
    uint16_t code;
    const char16_t* name;
  } cases[] = {{u"stationery", 1, u""},
               {u"customPaper1(My paper)", 13, u"My paper"},
               {u"customPaper1(a(b))", 13, u"a(b)"},
               {u"customPaper1", 28, u""},
               {u"customPaper1(open", 28, u""},
               {u"stationery(reverse)", 28, u""},
               {u"nothing", 28, u""}};
  for (const Case& c : cases) {
    char16_t name[64] = u"x";
    EXPECT_EQ(DCF_MatchMediaType(c.text, names, 3, name, 64), c.code);
    EXPECT_EQ(std::u16string(name), c.name);
  }
}

TEST(DevCommLibrary, TheFirstPathIsKept) {
  EXPECT_EQ(DCF_SetLibraryPath(nullptr), 0);
  EXPECT_EQ(DCF_SetLibraryPath(""), 0);
  EXPECT_EQ(DCF_SetLibraryPath("/opt/vor/first/vordevcom.so"), 1);
  EXPECT_EQ(DCF_SetLibraryPath("/opt/vor/second/vordevcom.so"), 0) << "a second path does not replace the first";
  EXPECT_EQ(DCF_SetLibraryPath("/opt/vor/first/vordevcom.so"), 1);
  // No library at the kept path: every stub answers "unavailable".
  EXPECT_EQ(DCF_OpenDevice("m", "v"), 0u);
  EXPECT_EQ(DCF_CloseDevice(1), 1);
  int32_t v = 0;
  EXPECT_EQ(DCF_GetValueInteger(1, "NumberOfInputTray", 0, &v), 1);
  char text[kDcfTextBytes];
  EXPECT_EQ(DCF_GetValueString(1, "SysName", 0, text), 1);
  EXPECT_EQ(DCF_GetDeviceValue(4, 0, 1, u"NumberOfInputTray", 0, &v), 0);
}

// The library fills a 256-byte buffer and may leave it unterminated; the
// text taken is at most 255 bytes, and nothing past the buffer is written
// (the buffer handed to the client is exactly 256 bytes, so a write past
// it is caught under the sanitizers; the wide reader's is guarded).
TEST(DevCommLibrary, TextsAreCutAt255BytesWithinTheBuffer) {
  for (const size_t length : {size_t{0}, size_t{254}, size_t{255}, size_t{256}, size_t{300}}) {
    SCOPED_TRACE(length);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    const dcf_double::Installed library([&text](dcf_double::Kind kind, const char*, int32_t, void* out) {
      if (kind != dcf_double::Kind::Text) return 1;
      // As much as the buffer holds, a terminator only when it fits.
      std::strncpy(static_cast<char*>(out), text.c_str(), kDcfTextBytes);
      return 0;
    });
    const size_t kept = length < kDcfTextBytes - 1 ? length : kDcfTextBytes - 1;
    const std::unique_ptr<char[]> exact(new char[kDcfTextBytes]);
    ASSERT_EQ(0, DCF_GetValueString(dcf_double::kDevice, "PrinterName", 0, exact.get()));
    EXPECT_EQ(std::string(exact.get()), text.substr(0, kept));

    constexpr size_t kGuard = 16;
    std::vector<char16_t> wide(kDcfTextBytes + kGuard, u'#');
    ASSERT_EQ(1, DCF_GetDeviceValue(6, 0, dcf_double::kDevice, u"PrinterName", 0, wide.data()));
    EXPECT_EQ(std::u16string(wide.data()), std::u16string(text.begin(), text.begin() + static_cast<long>(kept)));
    EXPECT_EQ(std::u16string(wide.begin() + kDcfTextBytes, wide.end()), std::u16string(kGuard, u'#'));
    EXPECT_EQ(dcf_double::Current().loaded, 0) << "the library is freed after every call";
  }
}

}  // namespace
