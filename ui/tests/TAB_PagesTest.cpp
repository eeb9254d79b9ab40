// The pages of a sheet over the sheet model and its variants: device and
// model classes, capability bits and the device-option setting choose the
// pages and their variants; the list's count and contents agree between
// the two builders.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "ui/CTX_Sheet.h"
#include "ui/TAB_Pages.h"
#include "ui/UTL_Text.h"

namespace {

// Capability bits 41 and 47 alone, and 41 without 47.
const DmdReplacements kBit47{{"section 39 [ 0x00000000", "section 39 [ 0x00008000"}};
// Section 39 carries bits 32 and up in the word replaced here, so bit 41 is bit 9 of it (41 - 32 =
// 9, 0x200) and bit 47 is bit 15 (0x8000).
const DmdReplacements kBit41{{"section 39 [ 0x00000000", "section 39 [ 0x00000200"}};

// Takes its first list by value, so the shared variant constants stay unchanged when a test adds a
// bit to one.
DmdReplacements Join(DmdReplacements a, const DmdReplacements& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Open sets up model, settings and session, List runs both builders on them, and the static
// helpers take the flattened list apart, so a test compares plain numbers instead of page records.
class PageListTest : public DmdModelFixture {
 protected:
  // The order matters: the defaults need the opened model, and the capabilities are loaded from a
  // session that already points to it. It returns void because the ASSERT macros leave with a bare
  // return.
  void Open(const DmdReplacements& replacements) {
    OpenModel(kSheetModel, replacements);
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
    session_ = UISESSION{};
    session_.model = model_;
    ASSERT_NE(0, CTX_LoadCapabilities(&session_));
    deviceClass_ = ddd_GetDeviceClass(model_);
  }
  // The flattened list as (group key, template or 0) pairs.
  std::vector<std::pair<uint32_t, uint32_t>> List(int kind) {
    uint32_t count = 0;
    // The first builder only sizes the list: it gives the count and an array of null slots, which
    // TAB_CreatePages then fills. The second call gets no count, so the loop below shows whether
    // it fills each counted slot.
    const PAGEDEF** pages = TAB_BuildPageList(dm(), ps(), kind, &session_, &count, 0, deviceClass_);
    EXPECT_NE(nullptr, pages);
    if (pages == nullptr) return {};
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(nullptr, pages[i]) << "zeroed";
    EXPECT_EQ(1, TAB_CreatePages(dm(), ps(), kind, &session_, pages, 0, deviceClass_));
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_NE(nullptr, pages[i]) << i;
      if (pages[i] == nullptr) continue;
      // An entry without a dialog is a child group. It gets template 0, and the helpers below tell
      // pages from children by that.
      out.emplace_back(pages[i]->groupKey, pages[i]->dialog != nullptr ? pages[i]->dialog->templateId : 0);
    }
    // This frees the array alone; the pairs already hold copies of the numbers.
    GlobalFree(pages);
    return out;
  }
  static std::vector<uint32_t> PagesOf(const std::vector<std::pair<uint32_t, uint32_t>>& list) {
    std::vector<uint32_t> pages;
    for (const auto& [key, templ] : list)
      if (templ != 0) pages.push_back(key);
    return pages;
  }
  // Children have no link to their page; they belong to the last page before them. From (1,518)
  // (11,0) (3,2231) (26,0), page 3 yields {26}.
  static std::vector<uint32_t> ChildrenOf(const std::vector<std::pair<uint32_t, uint32_t>>& list, uint32_t page) {
    std::vector<uint32_t> children;
    bool in = false;
    for (const auto& [key, templ] : list) {
      // Reads as in = (key == page): the next page entry switches collecting off again.
      if (templ != 0) in = key == page;
      else if (in) children.push_back(key);
    }
    return children;
  }
  // A page that is absent gives 0, which no page entry can have as its template.
  static uint32_t TemplateOf(const std::vector<std::pair<uint32_t, uint32_t>>& list, uint32_t page) {
    for (const auto& [key, templ] : list)
      if (templ != 0 && key == page) return templ;
    return 0;
  }
  UISESSION session_{};
  int deviceClass_ = 0;
};

// The committed sheet model is of model kind 1, which the interface
// takes as model class 2; its variant of kind 2 is of model class 1.
TEST_F(PageListTest, DocumentSheetOfModelClassOne) {
  Open(kSheetModelClass2);
  ASSERT_EQ(1, deviceClass_);
  ASSERT_EQ(1, UTL_ModelClass(model_));
  const auto list = List(kTabDocumentSheet);
  EXPECT_EQ(35u, list.size()) << "5 pages and 30 child groups";
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 17, 13}), PagesOf(list));
  EXPECT_EQ(518u, TemplateOf(list, 1));
  EXPECT_EQ(2231u, TemplateOf(list, 3));
  EXPECT_EQ((std::vector<uint32_t>{11, 26, 27}), ChildrenOf(list, 3));
  EXPECT_EQ((std::vector<uint32_t>{18, 19, 25, 50, 51}), ChildrenOf(list, 17));
  const PAGEDEF* page17 = TAB_PageDef(17);
  ASSERT_NE(nullptr, page17);
  EXPECT_EQ(36894u, page17->dialog->titleFeature);
  EXPECT_EQ(kUiNone, page17->dialog->titleId);
}

TEST_F(PageListTest, ModelClassTwoDropsTheChildrenOfPageThree) {
  Open({});
  ASSERT_EQ(2, UTL_ModelClass(model_));
  const auto list = List(kTabDocumentSheet);
  // The 35 entries of model class 1 less the three children of page 3 make 32.
  EXPECT_EQ(32u, list.size());
  EXPECT_EQ(2561u, TemplateOf(list, 3));
  EXPECT_TRUE(ChildrenOf(list, 3).empty());
}

TEST_F(PageListTest, NoFaxPageForDeviceClassThree) {
  Open(kSheetDeviceClass3);
  ASSERT_EQ(3, deviceClass_);
  // Device class 3 also puts page 3 ahead of page 2, so the vectors are compared in order.
  EXPECT_EQ((std::vector<uint32_t>{1, 3, 2, 17, 13}), PagesOf(List(kTabDocumentSheet)));
}

TEST_F(PageListTest, FaxPageForDeviceClassFour) {
  Open(kSheetDeviceClass4);
  ASSERT_EQ(4, deviceClass_);
  const auto list = List(kTabDocumentSheet);
  EXPECT_EQ((std::vector<uint32_t>{1, 3, 2, 17, 13, 52}), PagesOf(list));
  EXPECT_EQ(517u, TemplateOf(list, 52));
}

TEST_F(PageListTest, FaxPageVariantWithBit41) {
  Open(Join(kSheetDeviceClass4, kBit41));
  // The same page 52 takes template 6011 where the plain class 4 model gives 517.
  EXPECT_EQ(6011u, TemplateOf(List(kTabDocumentSheet), 52));
}

TEST_F(PageListTest, DeviceSheetWithoutBit25) {
  Open({});
  const auto list = List(kTabDeviceSheet);
  EXPECT_EQ((std::vector<uint32_t>{5, 6}), PagesOf(list));
  EXPECT_EQ((std::vector<uint32_t>{23, 24}), ChildrenOf(list, 5));
  EXPECT_EQ(503u, TemplateOf(list, 6));
}

TEST_F(PageListTest, DeviceSheetWithBit25ShowsPage46) {
  Open(kSheetCapabilities);
  const auto list = List(kTabDeviceSheet);
  EXPECT_EQ((std::vector<uint32_t>{46, 6}), PagesOf(list));
  EXPECT_EQ(3580u, TemplateOf(list, 46));
  // Page 46 stands in for page 5 and takes over its children 23 and 24, with 47 in front of them.
  EXPECT_EQ((std::vector<uint32_t>{47, 23, 24}), ChildrenOf(list, 46));
}

TEST_F(PageListTest, DeviceOptionVariantWithBit47) {
  Open(Join(kSheetDeviceClass3, kBit47));
  const auto list = List(kTabDocumentSheet);
  EXPECT_EQ(580u, TemplateOf(list, 1));
  EXPECT_EQ((std::vector<uint32_t>{35, 36, 21, 37, 48, 10, 41, 22, 42, 44, 43, 55, 56, 57, 58}), ChildrenOf(list, 1));
  EXPECT_EQ(3, UTL_DeviceOptionClass(&session_, 1, dm(), ps()));
}

TEST_F(PageListTest, DeviceOptionVariantBySetting4359) {
  Open(kSheetDeviceClass3);
  EXPECT_EQ(518u, TemplateOf(List(kTabDocumentSheet), 1)) << "4359 is neither 3 nor 4";
  // Only the setting changes between the two lists; model and session stay, so the variant is
  // chosen anew from the settings at each build.
  Set(dm(), 4359, 3);
  const auto list = List(kTabDocumentSheet);
  EXPECT_EQ(3856u, TemplateOf(list, 1));
  EXPECT_EQ((std::vector<uint32_t>{20, 35, 36, 53, 40, 21, 37, 48, 10, 41, 22, 42, 44, 43, 54, 55}),
            ChildrenOf(list, 1));
  EXPECT_EQ(0, UTL_DeviceOptionClass(&session_, 0, dm(), ps()));
  // Without document settings the answer is 0, although the second argument is 1 and 4359 is still
  // 3.
  EXPECT_EQ(0, UTL_DeviceOptionClass(&session_, 1, nullptr, ps()));
}

TEST_F(PageListTest, ATwentyFirstPageIsRefusedWithABox) {
  MSGB_Clear();
  // One page repeated 21 times: duplicates are accepted, so the number of entries alone decides.
  std::vector<const PAGEDEF*> many(21, TAB_PageDef(2));
  const PAGEDEF* list[kTabMaxPages] = {};
  uint32_t count = 0;
  EXPECT_EQ(1, TAB_ChooseFrom(many.data(), 20, list, 1, &count));
  EXPECT_EQ(20u, count);
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ(0, TAB_ChooseFrom(many.data(), 21, list, 1, &count));
  // The refused call leaves the count at the 20 of the call before.
  EXPECT_EQ(20u, count);
  const auto shown = MSGB_Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(u"Tab's number is too large.\n", shown[0].text);
  EXPECT_EQ(u"local_SetWndInfoList error!", shown[0].caption);
  EXPECT_EQ(0u, shown[0].owner);
  EXPECT_EQ(MB_OK, shown[0].type);
  EXPECT_EQ(0, TAB_ChoosePages(3, list, 1, 0, &count));
  MSGB_Clear();
}

}  // namespace
