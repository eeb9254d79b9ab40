// The host services the rules call: storing resolved values, resolving
// value markers, and the conflict types turned into message boxes.
#include "settings/host/TXT_Host.h"

#include <gtest/gtest.h>

#include <vector>

#include "settings/cst/CST_Rules.h"
#include "settings/cst/tests/CST_TestModel.h"

namespace {

// Checks the host calls, and the rule functions that reach them, against the model, device mode
// and settings that CstModelTest supplies. The first tests store or resolve one value through a
// CNFCONTEXT and look at what came back. Later ones install a table of scripted message boxes and
// run conflict rules through it. Those boxes share g_answer, set before a call, and g_calls,
// cleared before it. An installed table stays in force between calls, so a test that sets one ends
// by passing null to txt_SetServices.
class HostTest : public CstModelTest {
 protected:
  CNFCONTEXT Context() { return CNFCONTEXT{model_, dm(), ps()}; }
};

TEST_F(HostTest, ValuesAreStoredWithTheSizeOfTheirType) {
  const CNFCONTEXT c = Context();
  uint32_t flag = 1;
  uint16_t paper = 11;
  uint8_t byte = 7;
  // The record points at the value instead of holding it, so the variable has to outlive the call.
  const CNFVALUE on{4101, DMA_TYPE_FLAG, &flag};
  EXPECT_EQ(0, TXT_StoreValueRecord(&c, &on));
  EXPECT_EQ(1u, dma_GetValueAsInt(dm(), ps(), 4101, DMA_TYPE_FLAG));
  CNFVALUE word{262, DMA_TYPE_USHORT, &paper};
  EXPECT_EQ(0, TXT_StoreValueRecord(&c, &word));
  EXPECT_EQ(11u, dma_GetValueAsInt(dm(), ps(), 262, DMA_TYPE_USHORT));
  char16_t name[] = u"Draft";
  // For a string the data pointer is the text itself, not the address of a pointer to it.
  CNFVALUE text{297, DMA_TYPE_STRING, name};
  EXPECT_EQ(0, TXT_StoreValueRecord(&c, &text));
  EXPECT_EQ(u"Draft", std::u16string(static_cast<const char16_t*>(dma_GetValuePointer(dm(), ps(), 297))));
  // Types without a stored form are refused; a wrong type gets the write's
  // own code.
  for (uint16_t type : {DMA_TYPE_NONE, DMA_TYPE_LOGFONT, uint16_t{0}, uint16_t{11}}) {
    // &paper is a usable pointer in each round, so the 1 comes from the type alone.
    CNFVALUE v{262, type, &paper};
    EXPECT_EQ(1, TXT_StoreValueRecord(&c, &v)) << type;
  }
  // 262 was stored as USHORT above; BYTE does have a stored form, so this record gets as far as
  // the write and fails there.
  CNFVALUE wrong{262, DMA_TYPE_BYTE, &byte};
  EXPECT_EQ(DMA_ERR_TYPE, TXT_StoreValueRecord(&c, &wrong));
  EXPECT_EQ(1, TXT_StoreValueRecord(nullptr, &word));
}

TEST_F(HostTest, MarkersTakeTheModelsValue) {
  const CNFCONTEXT c = Context();
  // Markers are replaced in place: the variable behind the record changes, the record does not.
  uint16_t own = kTxtMarkerOwnValue, paper = kTxtMarkerPaperValue, plain = 5;
  CNFVALUE a{13, DMA_TYPE_USHORT, &own};
  EXPECT_EQ(0, TXT_ResolveMarker(&c, &a));
  EXPECT_EQ(1, own);  // the input bin's default option
  // The signed 16-bit type resolves markers just as USHORT does.
  CNFVALUE b{262, DMA_TYPE_SHORT, &paper};
  EXPECT_EQ(0, TXT_ResolveMarker(&c, &b));
  EXPECT_EQ(9, paper);  // A4, the paper feature's default
  CNFVALUE d{13, DMA_TYPE_USHORT, &plain};
  EXPECT_EQ(0, TXT_ResolveMarker(&c, &d));
  EXPECT_EQ(5, plain);
  // The same number in a 32-bit value is no marker: the call succeeds and leaves it alone.
  uint32_t wide = kTxtMarkerOwnValue;
  CNFVALUE e{13, DMA_TYPE_ULONG, &wide};
  EXPECT_EQ(0, TXT_ResolveMarker(&c, &e));
  EXPECT_EQ(kTxtMarkerOwnValue, wide);
  // No default can be found for 5555, so the call gives 1 and the marker stays in the variable.
  uint16_t unknown = kTxtMarkerOwnValue;
  CNFVALUE f{5555, DMA_TYPE_USHORT, &unknown};
  EXPECT_EQ(1, TXT_ResolveMarker(&c, &f));
  EXPECT_EQ(kTxtMarkerOwnValue, unknown);
  EXPECT_EQ(1, TXT_ResolveMarker(nullptr, &a));
  CTX_FreeMem(nullptr);
}

// Scripted boxes: each answers what the test sets and counts its calls.
int g_answer = 0;
std::vector<const char*> g_calls;
int Notice(HWND, DDD_MODEL*, void*, const char16_t*, uint32_t, uint32_t, void*) {
  g_calls.push_back("notice");
  return g_answer;
}
int Confirm(HWND, DDD_MODEL*, void*, const char16_t*, const char16_t*, uint32_t, uint32_t, void*) {
  g_calls.push_back("confirm");
  return g_answer;
}
int Fixed(HWND, DDD_MODEL*, void*, void*) {
  g_calls.push_back("fixed");
  return g_answer;
}
int Option(HWND, DDD_MODEL*, void*, void*) {
  g_calls.push_back("option");
  return g_answer;
}
int Range(HWND, DDD_MODEL*, void*, void*) {
  g_calls.push_back("range");
  return g_answer;
}
// Records which of two flag forms the rule asked for, so a test can tell them apart, and requires
// a list with either.
int Prompt(uint32_t flags, void*, void*, void*, uint32_t, uint32_t, uint32_t, const uint16_t* list) {
  g_calls.push_back(flags == 0x11 ? "prompt small" : "prompt large");
  EXPECT_NE(nullptr, list);
  return g_answer;
}

TEST_F(HostTest, ConflictTypesGiveTheirActionCodes) {
  // Answers of the box: OK (0), Cancel (1), and the defaults that could not
  // build a message (1).
  struct Case {
    uint16_t type;
    // Expected code for each answer: type 3 gives 9 on OK, and 3 on Cancel or when no box could be
    // built.
    uint16_t ok, cancel, notBuilt;
    const char* box;
  };
  // Type 2 ends in 3 with or without a box; the capability decides just whether the notice is
  // shown, so only the box column varies.
  const bool quietNotice = ddd_HasCapability(model_->mainDataFile, kDddCapabilityBit + 48) != 0;
  const Case cases[] = {
      {0, 9, 9, 9, nullptr},        {4, 9, 9, 9, nullptr},       {9, 9, 9, 9, nullptr},
      {2, 3, 3, 3, quietNotice ? nullptr : "notice"},
      {3, 9, 3, 3, "confirm"},      {5, 9, 3, 3, "option"},      {7, 10, 10, 10, "range"},
      {8, 9, 10, 10, "confirm"},    {10, 3, 3, 3, "fixed"},      {11, 3, 3, 3, "fixed"},
      {12, 3, 3, 3, "fixed"},       {13, 3, 3, 3, "fixed"},      {1, 1, 1, 1, nullptr},
      {6, 1, 1, 1, nullptr},        {14, 1, 1, 1, nullptr},
  };
  const TXT_SERVICES scripted{Notice, Confirm, Fixed, Option, Range, nullptr, Prompt};
  for (const Case& c : cases) {
    // 0 and 1 are answers of the scripted boxes; -1 stands for a run with the default services.
    for (int answer : {0, 1, -1}) {
      if (answer < 0) {
        txt_SetServices(nullptr);
      } else {
        txt_SetServices(&scripted);
        g_answer = answer;
      }
      g_calls.clear();
      uint16_t record[4] = {c.type, 0, 0, 0};
      const uint16_t expected = answer == 0 ? c.ok : answer == 1 ? c.cancel : c.notBuilt;
      EXPECT_EQ(expected, cst_CheckRuleType(0, model_, nullptr, u"a", u"b", 0, 0, record))
          << "type " << c.type << " answer " << answer;
      // The default services never touch g_calls, so boxes are counted for scripted answers only.
      if (answer >= 0) {
        EXPECT_EQ(c.box != nullptr ? 1u : 0u, g_calls.size()) << c.type;
        if (c.box != nullptr && !g_calls.empty()) {
          EXPECT_STREQ(c.box, g_calls[0]);
        }
      }
    }
  }
  txt_SetServices(nullptr);
  EXPECT_EQ(1, cst_CheckRuleType(0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr));
}

TEST_F(HostTest, TheLayoutPromptDecidesWhetherTheConflictStays) {
  Set(296, 258);
  Set(321, 1);
  Set(1281, 1);
  Set(8, 9);
  Set(262, 9);
  // With the settings above, 300 raises the layout prompt; the 100 set at the end does not.
  Set(263, 300);
  const CST_CONTEXT c{model_, dm(), ps()};
  const CST_CHANGE none = cst_MakeChange(263, DMA_TYPE_USHORT, nullptr);
  const TXT_SERVICES scripted{Notice, Confirm, Fixed, Option, Range, nullptr, Prompt};
  txt_SetServices(&scripted);
  g_calls.clear();
  g_answer = 1;
  EXPECT_EQ(kCstNoChange, cst_ApplyRuleResult(&c, &none, nullptr, nullptr, nullptr));
  g_answer = 0;
  EXPECT_EQ(kCstAccept, cst_ApplyRuleResult(&c, &none, nullptr, nullptr, nullptr));
  EXPECT_EQ((std::vector<const char*>{"prompt small", "prompt small"}), g_calls);
  txt_SetServices(nullptr);
  // Not built counts as an answer other than OK.
  EXPECT_EQ(kCstNoChange, cst_ApplyRuleResult(&c, &none, nullptr, nullptr, nullptr));
  // The default services are still installed and would count as a refusal, so accepting here shows
  // that no prompt was needed.
  Set(263, 100);
  EXPECT_EQ(kCstAccept, cst_ApplyRuleResult(&c, &none, nullptr, nullptr, nullptr));
}

TEST_F(HostTest, MergedRecordsAreStoredAndListedOnce) {
  const CNFCONTEXT c = Context();
  uint16_t inlineList[kCstInlineOut] = {};
  uint16_t* list = inlineList;
  uint16_t count = 0;
  EXPECT_EQ(kCstNoChange, cst_MergeIDLists(&c, &list, &count, 0, nullptr));
  uint16_t a = 9, b = 8;
  // 262 comes twice: both records are stored in order, so 8 replaces 9, while the list keeps the
  // id once, at its first place.
  const CNFVALUE records[] = {{262, DMA_TYPE_USHORT, &a}, {265, DMA_TYPE_USHORT, &b}, {262, DMA_TYPE_USHORT, &b}};
  EXPECT_EQ(kCstChanged, cst_MergeIDLists(&c, &list, &count, 3, records));
  EXPECT_EQ((std::vector<uint16_t>{262, 265}), std::vector<uint16_t>(list, list + count));
  EXPECT_EQ(8u, dma_GetValueAsInt(dm(), ps(), 262, DMA_TYPE_USHORT));
  // A record that cannot be stored makes the merge return 1, the code TXT_StoreValueRecord gives
  // for this type.
  const CNFVALUE bad[] = {{262, DMA_TYPE_NONE, &a}};
  EXPECT_EQ(1, cst_MergeIDLists(&c, &list, &count, 1, bad));
}

}  // namespace
