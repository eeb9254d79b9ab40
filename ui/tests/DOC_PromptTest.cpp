// The print-time prompt over the sheet model with the answers' length
// options added, its dialog driven by a modal driver in the user's place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/ole/Ole.h"
#include "platform/ole/tests/OLE_TestObject.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "platform/window/Window.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/DOC_Prompt.h"

namespace {

// The answers' lengths: 5174 4 to 32 bytes, the others may be empty; the
// anchor line stays.
constexpr char kAnchor[] = "record 4 5203 main 5203 \"Device lock\" 0 1 5203 [ 10201 10202 ] [ ] [ ] 0 \"\"";
// The replacement text begins with the anchor itself, so swapping it in adds records without
// dropping the 5203 line, and it ends without a line feed because the anchor's own one follows.
// Each added item lists two option records, least length then greatest: 5175 names 10903 and
// 10904, which hold (3 0) and (3 12), so its answer takes 0 to 12 bytes.
const std::string kLengths = std::string(kAnchor) +
                             "\nrecord 4 5174 main 5174 \"Account name\" 0 1 5174 [ 10901 10902 ] [ ] [ ] 0 \"\"\n"
                             "record 14 10901 main 10901 \"Shortest\" 0 0 0 [ ] [ ] (3 4) 0\n"
                             "record 14 10902 main 10902 \"Longest\" 0 0 0 [ ] [ ] (3 32) 0\n"
                             "record 4 5175 main 5175 \"Code\" 0 1 5175 [ 10903 10904 ] [ ] [ ] 0 \"\"\n"
                             "record 4 5176 main 5176 \"Note\" 0 1 5176 [ 10903 10902 ] [ ] [ ] 0 \"\"\n"
                             "record 4 5184 main 5184 \"Account 2\" 0 1 5184 [ 10903 10905 ] [ ] [ ] 0 \"\"\n"
                             "record 4 5185 main 5185 \"Code 2\" 0 1 5185 [ 10903 10904 ] [ ] [ ] 0 \"\"\n"
                             "record 14 10903 main 10903 \"None\" 0 0 0 [ ] [ ] (3 0) 0\n"
                             "record 14 10904 main 10904 \"Twelve\" 0 0 0 [ ] [ ] (3 12) 0\n"
                             "record 14 10905 main 10905 \"Twenty-four\" 0 0 0 [ ] [ ] (3 24) 0";

using Step = std::function<void(HWND)>;

// Runs the steps in order on the open dialog; context is the step vector that Run passes along.
void Drive(HWND dialog, UINT templateId, void* context) {
  auto* steps = static_cast<std::vector<Step>*>(context);
  EXPECT_EQ(3550u, templateId);
  // The last step ends the dialog; a dialog no step expected is cancelled.
  for (const Step& s : *steps) s(dialog);
  // With no steps the dialog ends with 0, which DOC_ShowPrintPrompt turns into -1, so a test with
  // an empty list still returns.
  if (steps->empty()) EndDialog(dialog, 0);
}

// Opens the sheet model with the prompt switched on and lets a test play the user through Run.
// Derived fixtures choose a model variant by setting classTwo_ or component_ before they call this
// SetUp, because the flags are read while the replacements are built.
class PrintPrompt : public DmdModelFixture {
 protected:
  void SetUp() override {
    DmdModelFixture::SetUp();
    SYSI_SetModuleDirectory(VORRES_DIR);
    DmdReplacements r{{kAnchor, kLengths}};
    if (classTwo_) r.push_back({"section 23 0", "section 23 1"});
    // The component may be used (bit 43); the code is stored encoded (30).
    if (component_) {
      // Bit 43 lies in the second 32-bit word: 43 - 32 = 11, and 1 << 11 is 0x800.
      r.push_back({"section 39 [ 0x00000000 0x00000000 ]", "section 39 [ 0x00000800 0x00000000 ]"});
      // Bit 30 of a single word is 0x40000000.
      r.push_back({"section 26 0x00000000", "section 26 0x40000000"});
    }
    OpenModel(kSheetModel, r);
    sys_LoadResourceModule();
    std::vector<BYTE> mode(kDevmodeFullSize, 0);
    uint32_t size = kDevmodeFullSize;
    int converted = 0;
    BYTE* info = dmd_GetPrinterDefaults(printer_, model_, dm(), &size, &converted);
    ASSERT_NE(nullptr, info);
    // Only the filling of dm() is wanted here; the returned block belongs to the caller and is
    // freed at once.
    GlobalFree(info);
    std::fill(ps_.begin(), ps_.end(), 0);
    // A prompt is wanted, shown from set 0, answers kept.
    Item(5203, 1);
    Item(5163, 0);
    Item(5164, 1);
    Item(5168, 1);
    // The record of message boxes outlives a test, so it is emptied for the tests that count
    // boxes.
    MSGB_Clear();
  }
  void TearDown() override {
    // The driver set by Run still holds the address of Run's local context after Run has returned,
    // so it is removed before anything else is torn down.
    WND_SetModalDriver(nullptr, nullptr);
    sys_ReleaseResourceModule();
    DmdModelFixture::TearDown();
  }
  void Item(DDMID id, uint32_t value) { Set(dm(), id, value); }
  // Returns the prompt's own result: 1 to go on printing, -1 when the job is cancelled. The whole
  // step list is played for each dialog that opens, and shown receives how many there were, so 0
  // proves that no dialog appeared.
  int Run(std::vector<Step> steps, int* shown = nullptr) {
    int dialogs = 0;
    struct Ctx {
      std::vector<Step>* steps;
      int* dialogs;
    } ctx{&steps, &dialogs};
    // The lambda captures nothing so that it can serve as a plain function pointer; the counter
    // and the steps reach it through the context pointer instead.
    WND_SetModalDriver(
        [](HWND d, UINT t, void* c) {
          auto* x = static_cast<Ctx*>(c);
          ++*x->dialogs;
          Drive(d, t, x->steps);
        },
        &ctx);
    const int r = DOC_ShowPrintPrompt(printer_, dm(), ps(), model_);
    if (shown != nullptr) *shown = dialogs;
    return r;
  }
  static bool Enabled(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != 0; }
  // SendMessageW returns only after the dialog has handled the command, so a step can check the
  // outcome on its next line.
  static void Press(HWND d, int id) { SendMessageW(d, WM_COMMAND, static_cast<WPARAM>(id), 0); }

  bool classTwo_ = false;
  bool component_ = false;
};

TEST_F(PrintPrompt, NothingIsAskedWhenNoPromptIsWanted) {
  Item(5203, 0);
  int shown = -1;
  EXPECT_EQ(1, Run({}, &shown));
  EXPECT_EQ(0, shown);
  // The first switch is put back on so that the second case depends on 5164 alone.
  Item(5203, 1);
  Item(5164, 0);
  EXPECT_EQ(1, Run({}, &shown)) << "the show switch is off";
  EXPECT_EQ(0, shown);
}

// The second group's main field gates OK and its two companions.
TEST_F(PrintPrompt, TheMainFieldOfTheModeEnablesOk) {
  // With 5183 at 1 the dialog opens on the second group: 3531 is visible and 1343 is hidden.
  Item(5183, 1);
  int shown = 0;
  const int r = Run({[](HWND d) {
                       EXPECT_FALSE(Enabled(d, 1092));
                       EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 1343)));
                       EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, 3531)));
                       SetDlgItemTextW(d, 3531, u"x");
                       // The change notice is sent explicitly, with the control's handle in the
                       // last parameter as an edit control would send it, so the dialog
                       // reevaluates which controls are enabled.
                       SendMessageW(d, WM_COMMAND, MAKEWPARAM(3531, EN_CHANGE),
                                    static_cast<LPARAM>(GetDlgItem(d, 3531)));
                       EXPECT_TRUE(Enabled(d, 1092));
                       EXPECT_TRUE(Enabled(d, 3530));
                       EXPECT_TRUE(Enabled(d, 3532));
                       Press(d, 1091);
                     }},
                    &shown);
  EXPECT_EQ(1, shown);
  EXPECT_EQ(-1, r) << "Cancel cancels the job";
  const std::vector<MSGB_Record> boxes = MSGB_Shown();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(std::u16string(u"Printing is cancelled. Print without the job texts?"), boxes[0].text);
  EXPECT_EQ(std::u16string(u"Settings Conflict"), boxes[0].caption);
}

// A short answer is refused with its bounds, the dialog stays and the
// focus goes back to the field.
TEST_F(PrintPrompt, AShortAnswerIsRefusedWithItsBounds) {
  const int r = Run({[](HWND d) {
                       // Two bytes are below the least length of 4. The length is checked when OK
                       // is pressed, so the dialog must survive this press and end on the second
                       // one.
                       SetDlgItemTextW(d, 1343, u"ab");
                       Press(d, 1092);
                       EXPECT_TRUE(IsWindow(d)) << "the dialog stays";
                       EXPECT_EQ(GetDlgItem(d, 1343), GetFocus());
                       const std::vector<MSGB_Record> boxes = MSGB_Shown();
                       // A failed ASSERT leaves only this lambda, not the test, so the checks
                       // after Run are still carried out.
                       ASSERT_EQ(1u, boxes.size());
                       EXPECT_NE(std::u16string::npos, boxes[0].text.find(u"4 to 32")) << "bounds in the message";
                       MSGB_Clear();
                       // Four bytes are accepted; the others may stay empty.
                       SetDlgItemTextW(d, 1343, u"abcd");
                       Press(d, 1092);
                       EXPECT_TRUE(MSGB_Shown().empty());
                     }});
  EXPECT_EQ(1, r);
  const auto* stored = static_cast<const char16_t*>(dma_GetValuePointer(dm(), ps(), 5174));
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(std::u16string(u"abcd"), std::u16string(stored));
}

// Under a double-byte code page the 12-byte answer is cut on a character
// boundary.
TEST_F(PrintPrompt, TheCutNeverSplitsADoubleByteCharacter) {
  // The code page holds for the whole process; it is restored before the expectations below so
  // that later tests are not affected.
  const UINT before = GetACP();
  ASSERT_TRUE(CP_SetAnsiCodePage(932));
  std::u16string shown;
  const int r = Run({[&](HWND d) {
    // In code page 932 the a takes one byte and each of the six kana two, 13 in all against a
    // limit of 12. Five kana make 11 bytes; a cut at exactly 12 would keep half of the sixth.
    SetDlgItemTextW(d, 1347, u"a\u3042\u3044\u3046\u3048\u304A\u304B");
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(1347, EN_CHANGE), static_cast<LPARAM>(GetDlgItem(d, 1347)));
    char16_t text[32] = {};
    GetDlgItemTextW(d, 1347, text, 32);
    shown = text;
    // OK needs a valid first answer of at least 4 bytes, while the field under test may be
    // emptied, so the run ends with 1.
    SetDlgItemTextW(d, 1343, u"abcd");
    SetDlgItemTextW(d, 1347, u"");
    Press(d, 1092);
  }});
  CP_SetAnsiCodePage(before);
  EXPECT_EQ(std::u16string(u"a\u3042\u3044\u3046\u3048\u304A"), shown) << "11 bytes, not 12 split";
  EXPECT_EQ(1, r);
}

// Uses the model variant with section 23 set to 1, which dma_IsDeviceClassSetting reports as 1;
// the flag must be set before the base SetUp opens the model.
class PrintPromptLocked : public PrintPrompt {
 protected:
  void SetUp() override {
    classTwo_ = true;
    PrintPrompt::SetUp();
  }
};

TEST_F(PrintPromptLocked, TheLockForcesTheFirstModeWithTheRadiosDisabled) {
  // The second mode is asked for on purpose: the first radio button, 3552, can then be checked
  // only because the lock overrides the setting.
  Item(5183, 1);
  Item(381, 0);
  // These two checks confirm the conditions of the lock, so a failure further down points at the
  // dialog and not at the model.
  ASSERT_EQ(1, dma_IsDeviceClassSetting(model_, dm()));
  ASSERT_EQ(0, sys_GetSettingFieldValue(dm(), ps(), 381));
  Run({[](HWND d) {
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(d, 3552));
    EXPECT_FALSE(Enabled(d, 3552));
    EXPECT_FALSE(Enabled(d, 3553));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, 1343)));
    EndDialog(d, 0);
  }});
}

// ---- the prompt component ----------------------------------------------------

// The range lists as the component reads them, from range strings as a
// resource module may hold them.
TEST(PromptRanges, RangeStringsBecomeBoundPairs) {
  // Each text is four hex bytes parted by single spaces, two for the lower bound and two for the
  // upper. With second at 0 a bound is written with two digits, with 1 with four; equal bounds
  // collapse to one value. A reversed pair is left out without failing the call, but a malformed
  // text makes it return 0.
  struct Case {
    std::vector<std::string> texts;
    int second;
    int ok;
    const char* list;
  } cases[] = {
      {{"00 30 00 39", "00 41 00 5A", "00 61 00 7A"}, 0, 1, "30-39,41-5A,61-7A"},
      {{"81 40 FC FC"}, 1, 1, "8140-FCFC"},
      {{"00 20 00 20"}, 0, 1, "20"},
      {{"00 39 00 30"}, 0, 1, ""},
      {{"00 30 00 39", "00 7A 00 61"}, 0, 1, "30-39"},
      {{"00 7A 00 61", "00 30 00 39"}, 0, 1, "30-39"},
      {{"00 2d 00 2D"}, 1, 1, "002D"},
      {{}, 0, 1, ""},
      {{"00 30 00 3"}, 0, 0, ""},
      {{"00 30 00 3G"}, 0, 0, ""},
      {{"00 30  00 39"}, 0, 0, ""},
      {{"00,30,00,39"}, 0, 0, ""},
      {{"00 30 00 39 "}, 0, 0, ""},
      {{""}, 0, 0, ""},
  };
  for (const Case& c : cases) {
    // The old content must be gone in every case, including the failing ones, where the expected
    // list is empty.
    std::string list = "stale";
    EXPECT_EQ(c.ok, PPT_RangeListOfTexts(c.texts, c.second, &list)) << c.list;
    EXPECT_EQ(std::string(c.list), list);
  }
  // 43 single-byte pairs take 257 bytes; one more is too long for the
  // component's 260 with the terminator.
  std::vector<std::string> many(43, "00 30 00 39");
  std::string list;
  EXPECT_EQ(1, PPT_RangeListOfTexts(many, 0, &list));
  // 43 pairs of 5 characters and 42 commas make 215 + 42 = 257, or 258 with the terminator. A 44th
  // pair brings it to 263 and 264, above 260.
  EXPECT_EQ(257u, list.size());
  many.push_back("00 41 00 5A");
  EXPECT_EQ(0, PPT_RangeListOfTexts(many, 0, &list));
  EXPECT_EQ(0, PPT_RangeListOfTexts(many, 0, nullptr));
}

// A component that records what it is told and answers the bytes given.
struct FakePrompt : OLE_TestObject<PPT_IPrompt> {
  FakePrompt() : OLE_TestObject(kSysCompanionInterface) {}
  HRESULT Reserved3() override { return E_FAIL; }
  HRESULT Reserved4() override { return E_FAIL; }
  // Turns a list of zero-terminated strings, closed by an empty string, into one comparable
  // string: "a\0b\0\0" becomes "a|b|".
  static std::string Multi(const char* text) {
    std::string all;
    while (*text != 0) {
      all.append(text).push_back('|');
      text += std::strlen(text) + 1;
    }
    return all;
  }
  HRESULT SetField(const char* name, const char* field) override {
    fields.emplace_back(name, Multi(field));
    return S_OK;
  }
  // Copies at most size bytes and adds no terminator, so a test decides exactly where zeros stand.
  // The bytes are delivered even when result is a failure, which lets a test show that the result
  // code alone cancels the job.
  HRESULT Ask(HWND, const char* all, char* answers, DWORD size) override {
    names = Multi(all);
    std::memcpy(answers, answer.data(), std::min<size_t>(size, answer.size()));
    return result;
  }
  std::vector<std::pair<std::string, std::string>> fields;
  std::string names;
  std::vector<char> answer;
  HRESULT result = S_OK;
};

struct FakeFactory : OLE_TestObject<IClassFactory> {
  FakeFactory() : OLE_TestObject(IID_IClassFactory) {}
  // Hands out the one prompt member instead of a new object, so a test can inspect what it was
  // told and its reference count after the run.
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override { return prompt.QueryInterface(iid, object); }
  HRESULT LockServer(BOOL) override { return S_OK; }
  FakePrompt prompt;
};

// Starts with the component wanted (5186), the show switch off and the second mode set, so that a
// successful answer visibly turns 5164 to 1 and 5183 to 0. The component is registered only when a
// test calls Offer.
class PrintPromptComponent : public PrintPrompt {
 protected:
  void SetUp() override {
    component_ = true;
    PrintPrompt::SetUp();
    Item(5186, 1);
    Item(5164, 0);
    Item(5183, 1);
  }
  void TearDown() override {
    // The registration refers to factory_, a member of this fixture, so it must be withdrawn
    // before the fixture is destroyed; a cookie of 0 means that nothing was registered.
    if (cookie_ != 0) CoRevokeClassObject(cookie_);
    PrintPrompt::TearDown();
  }
  void Offer() { ASSERT_EQ(S_OK, CoRegisterClassObject(kSysCompanionClass, &factory_, 1, 0, &cookie_)); }
  void Answer(const std::string& bytes) { factory_.prompt.answer.assign(bytes.begin(), bytes.end()); }
  // An item without a value reads as "(none)", which keeps it apart from a stored empty text.
  std::u16string Stored(DDMID id) {
    const auto* t = static_cast<const char16_t*>(dma_GetValuePointer(dm(), ps(), id));
    return t != nullptr ? std::u16string(t) : u"(none)";
  }
  FakeFactory factory_;
  DWORD cookie_ = 0;
};

TEST_F(PrintPromptComponent, TheComponentsAnswersAreStoredInTheirItems) {
  Offer();
  // The length is given because the text holds zeros: three answers of 4 bytes each make 12. The
  // letters follow the order of the names, so a goes to 5174, b to 5176 and c to 5175.
  Answer(std::string("a=x\0b=y\0c=z\0", 12));
  int shown = -1;
  EXPECT_EQ(1, Run({}, &shown));
  EXPECT_EQ(0, shown) << "no dialog";
  EXPECT_EQ(u"x", Stored(5174));
  EXPECT_EQ(u"y", Stored(5176));
  const std::u16string code = Stored(5175);
  EXPECT_NE(u"z", code) << "stored encoded";
  char16_t* decoded = nullptr;
  // Mode 2 turns the stored code back into plain text, in a block that the caller frees.
  ASSERT_NE(0, sys_EncodeText(2, code.c_str(), &decoded));
  ASSERT_NE(nullptr, decoded);
  EXPECT_EQ(u"z", std::u16string(decoded));
  GlobalFree(decoded);
  EXPECT_EQ(1, sys_GetSettingFieldValue(dm(), ps(), 5164) & 0xFF) << "marked done";
  EXPECT_EQ(0, sys_GetSettingFieldValue(dm(), ps(), 5183) & 0xFF);
  EXPECT_EQ(0u, factory_.prompt.refs) << "released";
  // What the component was told: each field's specification and texts,
  // then the three names.
  const FakePrompt& p = factory_.prompt;
  ASSERT_EQ(3u, p.fields.size());
  EXPECT_EQ("Account name", p.fields[0].first);
  EXPECT_EQ("Job texts30-39,41-5A,61-7A,8140-FCFC|Account name is missing.|"
            "The account name holds a character that cannot be used.|",
            p.fields[0].second);
  EXPECT_EQ("User name", p.fields[1].first);
  EXPECT_EQ("Job texts30-39,41-5A,0020-007E|User name is missing.|The user name holds a character that cannot be used.|",
            p.fields[1].second);
  EXPECT_EQ("Code", p.fields[2].first);
  // Finding the text at position 0 makes this a prefix check; the remaining message of the code
  // field is not compared.
  EXPECT_EQ(0u, p.fields[2].second.find("Job texts30-39,41-5A,0020-007E|The code is missing.|"));
  EXPECT_EQ("Account name|User name|Code|", p.names);
}

// Answers that do not give all three cancel the job; a full buffer without
// its last zero is read within its bytes.
TEST_F(PrintPromptComponent, IncompleteAnswersCancelTheJob) {
  Offer();
  const std::string full(kPptAnswerBytes, 'q');
  // In turn: c is absent; b has no equals sign; c's value fills the buffer to its last byte with
  // no zero; no answer has a name; nothing is returned at all.
  for (const std::string& bytes : {std::string("a=x\0b=y\0", 8), std::string("a=x\0b\0c=z\0", 10),
                                   std::string("a=x\0b=y\0c=", 10) + std::string(kPptAnswerBytes - 10, 'z'), full,
                                   std::string()}) {
    Answer(bytes);
    int shown = -1;
    EXPECT_EQ(-1, Run({}, &shown));
    EXPECT_EQ(0, shown);
    EXPECT_EQ(0, sys_GetSettingFieldValue(dm(), ps(), 5164) & 0xFF) << "not marked done";
  }
  // An answer that is present but empty counts as given. The 4-byte minimum that the dialog
  // applies to 5174 does not hold on this path.
  Answer(std::string("a=\0b=y\0c=\0", 10));
  EXPECT_EQ(1, Run({})) << "empty answers";
  EXPECT_EQ(u"", Stored(5174));
  EXPECT_EQ(u"", Stored(5175));
  // The successful run above marked 5164 as done, so it is reset before the component is asked
  // again.
  Item(5164, 0);
  Answer(std::string("a=x\0b=y\0c=z\0", 12));
  factory_.prompt.result = E_FAIL;
  EXPECT_EQ(-1, Run({})) << "the component's failure";
  EXPECT_EQ(0u, factory_.prompt.refs);
}

// A model without the component's capability never asks it, even where
// the machine offers it.
TEST_F(PrintPrompt, AModelWithoutTheCapabilityDoesNotAskTheComponent) {
  // The factory is local to the test, so it is revoked below before it goes out of scope.
  FakeFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(kSysCompanionClass, &factory, 1, 0, &cookie));
  Item(5186, 1);
  Item(5164, 0);
  EXPECT_EQ(1, Run({}));
  // Ask is what fills names, so an empty string shows that it was not called.
  EXPECT_TRUE(factory.prompt.names.empty());
  EXPECT_EQ(0u, factory.prompt.refs);
  CoRevokeClassObject(cookie);
}

// Without the component the dialog's switches decide.
TEST_F(PrintPromptComponent, WithoutTheComponentTheDialogDecides) {
  // Offer is not called here, so the class is not registered although the model and 5186 allow it.
  // 5164 then decides alone: at 0 printing goes on without a dialog, at 1 one dialog opens and
  // Drive, having no steps, cancels it.
  int shown = -1;
  EXPECT_EQ(1, Run({}, &shown)) << "show switch off";
  EXPECT_EQ(0, shown);
  Item(5164, 1);
  EXPECT_EQ(-1, Run({}, &shown)) << "the dialog, cancelled";
  EXPECT_EQ(1, shown);
}

}  // namespace
