// The device-communication client's own rules: condition lists, paper
// codes of a tray's sizes, media names, the process's library path, and
// the library's texts and answers, read through a library double.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "settings/ddd/DDD_File.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/USR_Margin.h"
#include "ui/pages/DCF_DevComm.h"
#include "ui/pages/PG_DevicePaper.h"
#include "ui/pages/tests/doubles/DCF_LibraryDouble.h"

namespace {

// One device fact (setting 1, a 32-bit integer of 5) for the conditions.
const DCF_ITEM kFacts[] = {{1, 4, 4, 5, nullptr}};

// Builds a condition that kFacts decides by its letter alone: 'T' asks whether the fact equals 5,
// 'F' whether it equals 6, and 'E' names id 99, which has no fact. The compare code is fixed at 1,
// equality, and the connector says how the condition is tied to the one after it.
DCF_CONDITION Cond(char what, uint8_t connector) {
  // 'T' true, 'F' false, 'E' an error (no such fact).
  return {static_cast<uint16_t>(what == 'E' ? 99 : 1), 4, 1, connector, true, what == 'F' ? 6u : 5u, nullptr};
}

// Connector 1 joins by "and", 2 by "or", 3 closes a group and 4 ends the list. A list that holds
// answers how many conditions were found true, not just 1: in T2 E1 T1 the first true passes over
// the error and the last one is counted as well, which makes 2.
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
    // For the empty list data() may be null, and the count of 0 that goes with it has to be enough
    // for the answer 1.
    EXPECT_EQ(DCF_EvalConditionList(list.data(), static_cast<uint32_t>(list.size()), kFacts, 1), c.answer) << c.what;
  }
}

// The condition's value stands on the left of the comparison and the fact on the right, so code 5
// holds for -4 against a fact of -3. The type picks the signedness: 0xFFFFFFF0 read as signed
// would be -16 and 1 would be greater, so the expected 0 shows an unsigned comparison.
TEST(DevCommConditions, ComparisonsAndTypes) {
  // A fact is its id, type, size in bytes, number and text. The text fact's size counts the
  // terminator: "abc" takes (3 + 1) * 2 = 8 bytes.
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
  // With the flag set this condition is true against kFacts, so the 0 expected next comes from the
  // cleared flag alone.
  none.hasValue = false;
  EXPECT_EQ(DCF_EvalCondition(none, kFacts, 1), 0) << "a condition without a value is false";
}

// Three units meet here: the measured size is in hundredths of a millimetre, the model's papers
// are in millimetres and the user's sizes in tenths. So 25000 by 20000 is the user entry of 2000
// by 2500 and comes back as 200 by 250. Code 273 stands for no match, 275 for a size that only the
// custom range takes.
TEST(DevCommPaper, CodesOfATraysSizes) {
  const DCF_PAPERSIZE papers[] = {{9, 210, 297}, {11, 148, 210}};
  const uint16_t onlyA4[] = {9};
  const uint16_t both[] = {9, 11};
  // The first slot is an unused one, which the search has to pass to reach 257.
  const DCF_PAPERSIZE user[] = {{0, 0, 0}, {257, 2000, 2500}};
  const DCF_SIZERANGE range{90, 140, 216, 356};
  // Used where the allowed list refuses a size, so that the custom range cannot take it instead
  // and the case really ends at 273.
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
    // Both start at 1 to show that the sides are written when no paper is found too: the negative
    // size must leave 0 and 0.
    uint16_t s = 1, l = 1;
    EXPECT_EQ(DCF_FindPaperCode(c.feed, c.cross, papers, 2, c.allowed, c.allowedCount, user, 2, *c.custom, &s, &l),
              c.code)
        << c.what;
    // The sides are the measured ones, not those of the matched paper: the sheet that is 5 mm
    // larger is still code 9 but reports 215 by 302.
    EXPECT_EQ(s, c.shortSide) << c.what;
    EXPECT_EQ(l, c.longSide) << c.what;
  }
}

// Code 28 is the answer for a text that matches no name. The custom paper needs a closed pair of
// brackets, and its name runs to the last bracket, so "customPaper1(a(b))" gives "a(b)";
// stationery is matched only without brackets.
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
    // The "x" shows that the name is emptied when the text has none or is not matched.
    char16_t name[64] = u"x";
    EXPECT_EQ(DCF_MatchMediaType(c.text, names, 3, name, 64), c.code);
    EXPECT_EQ(std::u16string(name), c.name);
  }
}

// The path belongs to the process, so the order of the calls matters: null and empty text are
// refused without taking the place, the first real path takes it, and from then on only that same
// path answers 1.
TEST(DevCommLibrary, TheFirstPathIsKept) {
  EXPECT_EQ(DCF_SetLibraryPath(nullptr), 0);
  EXPECT_EQ(DCF_SetLibraryPath(""), 0);
  EXPECT_EQ(DCF_SetLibraryPath("/opt/vor/first/vordevcom.so"), 1);
  EXPECT_EQ(DCF_SetLibraryPath("/opt/vor/second/vordevcom.so"), 0) << "a second path does not replace the first";
  EXPECT_EQ(DCF_SetLibraryPath("/opt/vor/first/vordevcom.so"), 1);
  // No library at the kept path: every stub answers "unavailable".
  EXPECT_EQ(DCF_OpenDevice("m", "v"), 0u);
  EXPECT_EQ(DCF_CloseDevice(1), 1);
  // The two text and number readers answer 1 for a failure, while DCF_GetDeviceValue below answers
  // 0 for one; the two conventions must not be mixed up.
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
  // The lengths sit around the limit: 254 and 255 leave room for a terminator, 256 fills the
  // buffer without one, and 300 is cut by the library itself.
  for (const size_t length : {size_t{0}, size_t{254}, size_t{255}, size_t{256}, size_t{300}}) {
    SCOPED_TRACE(length);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    // The double keeps a reference to text, so it is declared after it and is destroyed first at
    // the end of each pass.
    const dcf_double::Installed library([&text](dcf_double::Kind kind, const char*, int32_t, void* out) {
      if (kind != dcf_double::Kind::Text) return 1;
      // As much as the buffer holds, a terminator only when it fits.
      std::strncpy(static_cast<char*>(out), text.c_str(), kDcfTextBytes);
      return 0;
    });
    // The smaller of the length and 255: 254 stays 254, while 256 and 300 both give 255.
    const size_t kept = length < kDcfTextBytes - 1 ? length : kDcfTextBytes - 1;
    const std::unique_ptr<char[]> exact(new char[kDcfTextBytes]);
    ASSERT_EQ(0, DCF_GetValueString(dcf_double::kDevice, "PrinterName", 0, exact.get()));
    EXPECT_EQ(std::string(exact.get()), text.substr(0, kept));

    constexpr size_t kGuard = 16;
    // The reader may use the first 256 characters; the 16 '#' after them must come through
    // unchanged.
    std::vector<char16_t> wide(kDcfTextBytes + kGuard, u'#');
    ASSERT_EQ(1, DCF_GetDeviceValue(6, 0, dcf_double::kDevice, u"PrinterName", 0, wide.data()));
    EXPECT_EQ(std::u16string(wide.data()), std::u16string(text.begin(), text.begin() + static_cast<long>(kept)));
    EXPECT_EQ(std::u16string(wide.begin() + kDcfTextBytes, wide.end()), std::u16string(kGuard, u'#'));
    EXPECT_EQ(dcf_double::Current().loaded, 0) << "the library is freed after every call";
  }
}

// The option tables and trays of tests/doubles/devcomm_model.txt over the
// library double, which answers by value name (and tray, where given).
class DevCommAnswers : public ::testing::Test {
 protected:
  // One prepared answer: result is the library's return code, 0 for success, and the question's
  // kind decides whether number or text is copied out.
  struct Reply {
    int32_t result;
    int32_t number;
    std::string text;
  };
  // The generator turns the model text into data files once for the suite. Its output is thrown
  // away, so the exit status is the only sign of a failure.
  static void SetUpTestSuite() {
    dir_ = new DDD_TempDir;
    const std::string cmd = std::string(DDDGEN_PATH) + " " + DCF_DOUBLE_MODEL + " " + dir_->path + " >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(cmd.c_str()));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(0, ddd_OpenDataFile(DDD_Wide(dir_->path + "/DC1000.DDD").c_str(), nullptr, &main_, &linked_));
    // The format level is shared by the process, so the old one is kept here and put back in
    // TearDown; otherwise this model's level would reach later tests.
    level_ = ddd_GetProcessFormatLevel();
    ddd_SetProcessFormatLevel(main_.formatLevel);
  }
  void TearDown() override {
    ddd_SetProcessFormatLevel(level_);
    ddd_CloseFilePair(&main_, &linked_);
  }
  // Names not in the table fail; "name#n" answers for tray n only.
  dcf_double::Answer By(const std::map<std::string, Reply>& replies) {
    // The table is copied into the answer because callers pass a temporary, but asked_ is reached
    // through this, so the answer must not be used after the fixture is gone.
    return [replies, this](dcf_double::Kind kind, const char* name, int32_t tray, void* out) {
      asked_.push_back(name);
      // The entry for one tray is tried before the plain name. With "InputTrayIndex#1" in the
      // table tray 1 gets that reply, while "InputTrayMaxCapacity" serves whichever tray is asked
      // for.
      auto it = replies.find(std::string(name) + "#" + std::to_string(tray));
      if (it == replies.end()) it = replies.find(name);
      if (it == replies.end()) return 1;
      if (kind == dcf_double::Kind::Text)
        std::strncpy(static_cast<char*>(out), it->second.text.c_str(), kDcfTextBytes);
      else
        std::memcpy(out, &it->second.number, 4);
      return it->second.result;
    };
  }
  static const DCF_ITEM* Find(const DCF_ITEM* items, uint32_t count, uint16_t id) {
    for (uint32_t i = 0; i < count; ++i)
      if (items[i].id == id) return &items[i];
    return nullptr;
  }

  static DDD_TempDir* dir_;
  DDD_FILE main_{}, linked_{};
  // Points at the two file members above, which are still empty here and are filled by SetUp.
  DDD_MODEL model_{&main_, &linked_, nullptr, nullptr, nullptr};
  uint32_t level_ = 0;
  // The value names in the order they were asked for, including those that have no reply.
  std::vector<std::string> asked_;
};
DDD_TempDir* DevCommAnswers::dir_ = nullptr;

TEST_F(DevCommAnswers, EachReaderMakesItsItemAndTheTraysTheirSlots) {
  const dcf_double::Installed library(By({
      {"PrinterRomVersionMajor", {0, 1, ""}},
      {"PrinterRomVersionMinor", {0, 2, ""}},
      {"PrinterRomVersionBuild", {0, 3, ""}},
      {"DuplexModule", {0, 1, ""}},
      {"EnvelopeFeeder", {0, 0, ""}},
      {"Finisher", {0, 1, ""}},
      {"HardDisk", {0, 7, ""}},
      {"NumberOfInputTray", {0, 3, ""}},
      {"InputTrayMaxCapacity", {0, 300, ""}},
      {"InputTrayMediaLevel#2", {0, -5, ""}},
      {"PrinterName", {0, 0, "Vor 1"}},
      {"PrinterLocation", {0, 0, "Room 2"}},
      {"InputTrayIndex#0", {0, 1, ""}},
      {"InputTrayIndex#1", {0, 2, ""}},
      {"InputTrayIndex#2", {0, 9, ""}},
      {"InputTrayMediaDirection", {0, 1, ""}},
      {"InputTrayMediaDimFeedDirChosen", {0, 29700, ""}},
      {"InputTrayMediaDimXFeedDirChosen", {0, 21000, ""}},
      {"InputTrayMediaType", {0, 0, "customPaper1(My paper)"}},
  }));
  DCF_ITEM *facts = nullptr, *options = nullptr;
  uint32_t factCount = 0, optionCount = 0;
  ASSERT_EQ(1, DCF_ReadOptionLists(&model_, 0, dcf_double::kDevice, &facts, &factCount, &options, &optionCount));
  struct Expect {
    uint16_t id;
    bool fact;
    uint32_t value;
  } const expected[] = {
      {4355, true, 2},    // 1.2.3 lies below the 1.3.0 key
      {4356, true, 2},    // units 1 and 3: mask 5
      {4357, true, 12},   // the disk's 7 compared equal
      {4362, false, 3},   // three trays by their integer
      {4363, false, 2},   // 300 up to the 500 threshold
      {4100, false, 1},   // the emulated "third or fifth tray"
      {4097, false, 1},   // the flag as it stands
      {4365, false, 0xFFFFFFFBu},  // tray 2's integer
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.id);
    const DCF_ITEM* item = e.fact ? Find(facts, factCount, e.id) : Find(options, optionCount, e.id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->value, e.value);
  }
  EXPECT_EQ(factCount, 3u);
  EXPECT_EQ(Find(options, optionCount, 4364), nullptr) << "a text key has no comparison";
  const DCF_ITEM* name = Find(options, optionCount, 4366);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(name->text, nullptr);
  EXPECT_EQ(std::u16string(name->text), u"Vor 1");
  // The size is in bytes with the terminator: (5 + 1) * 2.
  EXPECT_EQ(name->size, 12u);
  const DCF_ITEM* location = Find(options, optionCount, 4367);
  ASSERT_NE(location, nullptr);
  EXPECT_EQ(location->text, nullptr) << "flag 0x8 keeps no text";

  // By the memory fact 2 the large tray's papers are tray 1's.
  DCF_ITEM* trays = nullptr;
  uint32_t trayCount = 0;
  ASSERT_EQ(1, DCF_ReadPaperConfiguration(&model_, 0, dcf_double::kDevice, facts, factCount, nullptr, 0, &trays,
                                          &trayCount));
  ASSERT_EQ(trayCount, 18u) << "six slots a tray";
  uint16_t ids[5] = {};
  ASSERT_EQ(1, dmd_LookupTrayIDs(1, ids));
  DDMID nameId = 0;
  ASSERT_EQ(1, PG_CustomPaperNameSetting(13, &nameId));
  // A tray's slots come as paper code, short side, long side, direction and media code. The
  // measured 29700 by 21000 becomes paper 9 with sides 210 and 297, and "customPaper1(My paper)"
  // becomes 13.
  const uint32_t first[][2] = {{ids[0], 9}, {ids[3], 210}, {ids[4], 297}, {ids[1], 1}, {ids[2], 13}};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(trays[i].id, first[i][0]);
    EXPECT_EQ(trays[i].value, first[i][1]);
  }
  // The sixth slot carries the text between the brackets, under the name setting that belongs to
  // media code 13.
  EXPECT_EQ(trays[5].id, nameId);
  ASSERT_NE(trays[5].text, nullptr);
  EXPECT_EQ(std::u16string(trays[5].text), u"My paper");
  // A tray without papers keeps its six slots with id 0, so the slots of the tray at position n
  // still start at 6 * n.
  for (uint32_t i = 6; i < 18; ++i) EXPECT_EQ(trays[i].id, 0) << "trays 2 and 9 have no papers of the model";
  DCF_FreeItems(trays, trayCount);
  DCF_FreeItems(facts, factCount);
  DCF_FreeItems(options, optionCount);
  EXPECT_EQ(dcf_double::Current().loaded, 0);
}

// A printer that answers nothing still gives its (empty) lists, and its
// trays fail; an empty list used to be copied from no array at all.
TEST_F(DevCommAnswers, NoAnswerGivesEmptyListsAndNoTrays) {
  const dcf_double::Installed library(By({}));
  DCF_ITEM *facts = nullptr, *options = nullptr, *trays = nullptr;
  // The counts start at 1 so that the zeros below can only have been written by the calls.
  uint32_t factCount = 1, optionCount = 1, trayCount = 1;
  ASSERT_EQ(1, DCF_ReadOptionLists(&model_, 0, dcf_double::kDevice, &facts, &factCount, &options, &optionCount));
  EXPECT_EQ(factCount, 0u);
  EXPECT_EQ(optionCount, 0u);
  EXPECT_NE(facts, nullptr);
  EXPECT_NE(options, nullptr);
  EXPECT_EQ(0, DCF_ReadPaperConfiguration(&model_, 0, dcf_double::kDevice, facts, 0, nullptr, 0, &trays, &trayCount));
  EXPECT_EQ(trays, nullptr);
  DCF_FreeItems(facts, factCount);
  DCF_FreeItems(options, optionCount);
}

// Tray counts: none gives no slots; one past 16 bits is refused before
// any tray is asked for (it used to make room for six slots of each).
TEST_F(DevCommAnswers, TrayCountsBeyondSixteenBitsAreRefused) {
  // 0x10000 is the first count that no longer fits 16 bits; at six slots a tray it would need
  // 393216 items.
  struct Case {
    int32_t count;
    int answer;
  } const cases[] = {{0, 1}, {-1, 0}, {0x10000, 0}, {0x7FFFFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // The fixture lives through the whole loop, so the names asked in the previous case have to go
    // first.
    asked_.clear();
    const dcf_double::Installed library(By({{"NumberOfInputTray", {0, c.count, ""}}}));
    DCF_ITEM* trays = nullptr;
    uint32_t trayCount = 1;
    EXPECT_EQ(c.answer, DCF_ReadPaperConfiguration(&model_, 0, dcf_double::kDevice, nullptr, 0, nullptr, 0, &trays,
                                                   &trayCount));
    EXPECT_EQ(trayCount, 0u);
    // Any other name would mean that a tray had been read before the count was refused.
    for (const std::string& name : asked_) EXPECT_EQ(name, "NumberOfInputTray");
    DCF_FreeItems(trays, trayCount);
  }
}

}  // namespace
