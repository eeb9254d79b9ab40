// The page modes, the page's colour while it is decided, and the fax job's
// file of destinations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "gfx/doc/DOC_Document.h"
#include "gfx/rlb/tests/CMD_TestSupport.h"
#include "platform/tests/PrivateTemp.h"

namespace {

TEST(DocPageMode, TheModesAnswerByTheJobsStamps) {
  const struct {
    uint32_t a, b;
    int32_t perSheet, perPage, combine;
    int inMode, unclipped;
    int32_t screen;
  } cases[] = {
      // mode A off: mode B alone answers
      {0, 0, 1, 1, 5, 0, 0, 0},
      {0, 1, 0, 0, 5, 1, 1, 0},
      // mode A on without stamps: not honoured
      {1, 1, 0, 0, 5, 0, 0, 0},
      // mode A on with stamps
      {1, 0, 0, 1, 5, 1, 0, 5},
      {1, 0, 1, 0, 5, 1, 1, 5},
      {1, 1, 0, 1, 7, 1, 1, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << c.b << c.perSheet << c.perPage);
    GFXPDEV p{};
    p.doc.pageModeA = c.a;
    p.doc.pageModeB = c.b;
    p.job.stampPerSheet = c.perSheet;
    p.job.stampPerPage = c.perPage;
    p.job.stampCombine = c.combine;
    EXPECT_EQ(doc_InPageMode(&p), c.inMode);
    EXPECT_EQ(doc_PageModeUnclipped(&p), c.unclipped);
    EXPECT_EQ(doc_PageModeScreen(&p), c.screen);
  }
}

TEST(DocPageMode, SettingAModeNeedsAStartedPage) {
  GFXPDEV p{};
  EXPECT_EQ(doc_SetPageMode(&p, 1, 1), -1);
  EXPECT_EQ(p.doc.pageModeA, 0u);
  p.doc.state = kDocPageReady;
  // Switched on though not honoured: the caller hears of it, mode B stays.
  EXPECT_EQ(doc_SetPageMode(&p, 1, 1), -1);
  EXPECT_EQ(p.doc.pageModeA, 1u);
  EXPECT_EQ(p.doc.pageModeB, 0u);
  EXPECT_EQ(doc_SetPageMode(&p, 1, 1), 0) << "already on: no new refusal";
  EXPECT_EQ(p.doc.pageModeB, 1u);
  EXPECT_EQ(doc_SetPageMode(&p, 0, 0), 0);
  EXPECT_EQ(p.doc.pageModeA + p.doc.pageModeB, 0u);
}

TEST(DocPageColour, OnlyAStartedAutomaticPageIsUndecided) {
  GFXPDEV p{};
  EXPECT_EQ(doc_PageColourKnown(&p), 1);
  EXPECT_EQ(doc_MarkPageColour(&p), -1);
  p.doc.state = kDocPageReady;
  EXPECT_EQ(doc_PageColourKnown(&p), 0);
  EXPECT_EQ(doc_UndecidedWithoutAutoColour(&p), 1);
  p.job.autoColorAllowed = 1;
  EXPECT_EQ(doc_UndecidedWithoutAutoColour(&p), 0);
  EXPECT_EQ(doc_MarkPageColour(&p), 0);
  EXPECT_EQ(p.doc.pageColor, 2u);
  EXPECT_EQ(doc_PageColourKnown(&p), 1);
  EXPECT_EQ(doc_MarkPageColour(&p), -1) << "decided already";
  for (int32_t v : {-1, 4}) EXPECT_EQ(doc_SetPageColourState(&p, v), -1);
  for (int32_t v : {0, 1, 2, 3}) {
    EXPECT_EQ(doc_SetPageColourState(&p, v), 0);
    EXPECT_EQ(p.doc.pageColor, static_cast<uint32_t>(v));
  }
}

class DocFaxFile : public CmdFixture {
 protected:
  void SetUp() override {
    CmdFixture::SetUp();
    scope_.emplace(dir_);
    folder_ = PrivateTempScope::Folder();
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    scope_.reset();
    CmdFixture::TearDown();
  }
  std::string Place(const std::string& name, const std::string& in = {}) {
    const std::string path = (in.empty() ? folder_ : in) + "/" + name;
    std::ofstream(path) << "destinations";
    return path;
  }
  void Name(const std::string& path) {
    const std::u16string wide(path.begin(), path.end());
    settings_.text(375, wide.c_str());
  }
  static bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
  std::optional<PrivateTempScope> scope_;
  std::string folder_;
};

// The job names the file in its settings: only the interface's own file in
// the private folder is deleted, never what a link points at, nor the link
// itself, nor a file elsewhere or of another name.
TEST_F(DocFaxFile, OnlyAPlainFileOfDestinationsIsDeleted) {
  const std::string plain = Place("QZF7.tmp");
  Name(plain);
  EXPECT_EQ(0, doc_DeleteDestinationFile(&pdev_));
  EXPECT_FALSE(Exists(plain));
  EXPECT_EQ(0, doc_DeleteDestinationFile(&pdev_)) << "already gone";

  for (const std::string& kept : {Place("QZF8.tmp", dir_), Place("plain.dat")}) {
    Name(kept);
    EXPECT_EQ(-1, doc_DeleteDestinationFile(&pdev_));
    EXPECT_TRUE(Exists(kept)) << kept;
  }
  const std::string target = Place("precious.dat"), link = folder_ + "/QZF9.tmp";
  ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
  Name(link);
  EXPECT_EQ(-1, doc_DeleteDestinationFile(&pdev_));
  EXPECT_TRUE(Exists(target));
  EXPECT_TRUE(Exists(link));
  Name(dir_);
  EXPECT_EQ(-1, doc_DeleteDestinationFile(&pdev_)) << "a folder";
  EXPECT_TRUE(Exists(dir_));
}

}  // namespace
