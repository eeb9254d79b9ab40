// The main page over the sheet model: its three tables against their
// templates, the sub-dialogs its buttons and lists open, the required
// text of setting 334 before the page may be left, and the pictures.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/pages/PG_Page1.h"

namespace pg_page1 {

TEST(Page1Tables, EachTemplateHoldsItsTablesControls) {
  struct Case {
    uint32_t templateId;
    uint32_t entries;
    bool paperButton, finishing, summaryText, paperList;
  };
  for (const Case& c : {Case{518, 32, true, true, false, false}, Case{3856, 25, true, false, true, false},
                        Case{580, 33, false, false, false, true}}) {
    const CTLGROUP* group = PG_Page1Group(c.templateId);
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(c.entries, group->count) << c.templateId;
    const auto has = [group](int32_t id) {
      return std::any_of(group->entries, group->entries + group->count,
                         [id](const CTLENTRY& e) { return e.controlId == id; });
    };
    EXPECT_EQ(c.paperButton, has(kPg1PaperButton)) << c.templateId;
    EXPECT_EQ(c.finishing, has(kPg1Poster) && has(1018) && has(1763)) << c.templateId;
    EXPECT_EQ(c.summaryText, has(kPg1SummaryText) && has(kPg1MoreButton)) << c.templateId;
    EXPECT_EQ(c.paperList, has(kPg1Paper) && has(kPg1Source) && has(6021)) << c.templateId;
  }
}

}  // namespace pg_page1
