// The driver's watermark calls against fake libraries named in a test store.
#include "gfx/lib/GFX_Watermark.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "settings/jcl/JCL_Clock.h"

namespace {

// Gives each test its own store in a fresh temporary folder, so an install path written by one
// test doesn't reach the next.
class Watermark : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/vorqlw_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    STO_Reset();
  }
  void TearDown() override {
    // The store is reset before its folder is deleted and while the variable still names it.
    STO_Reset();
    unsetenv("VOR_STORE_DB");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Names the library to load. A second call in the same test overwrites the value, which is how a
  // test changes libraries.
  void Install(const std::string& path) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Mira Palem\\GuardStamper Basic", &k), 0);
    // The length of a REG_SZ value includes the terminator, hence the + 1.
    ASSERT_EQ(RegSetValueExA(k, "DRVIFInstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1)),
              0);
    RegCloseKey(k);
  }
  // Fetches a function of the loaded library itself, so a test can look at what the fake received.
  // It needs a GSB_Load first, and Fn must match the exported signature because the cast checks
  // nothing.
  template <typename Fn>
  Fn Inspect(const char* name) {
    return reinterpret_cast<Fn>(GSB_Entry(name));
  }
  std::string dir_;
};

TEST_F(Watermark, CallsReachTheLibraryWithTheirDocumentedResults) {
  Install(FAKE_WATERMARK_GFX);
  // The fake returns its last argument as the handle, so the 7 passed here comes back as h.
  const GSB_Handle h = GSB_Load("a", "b", "VOLMO", 7);
  ASSERT_EQ(7u, h);
  // The fake answers with the first of the four settings: 5 becomes the result 1, and 0 becomes
  // -101 although the other three are set.
  const int32_t on[4] = {5, 0, 0, 0}, off[4] = {0, 1, 1, 1};
  EXPECT_EQ(1, qlw_SetDriverSettings(h, on));
  EXPECT_EQ(-101, qlw_SetDriverSettings(h, off));

  const auto lastMark = Inspect<const char* (*)()>("Fake_LastMark");
  ASSERT_NE(nullptr, lastMark);
  // The fake joins the two texts with a bar, so one string shows both the content and the order of
  // the arguments.
  EXPECT_EQ(1, qlw_AddMark(h, u"one", u"three", 6));
  EXPECT_STREQ("one|three", lastMark());
  struct Case {
    GSB_Handle handle;
    const char16_t* first;
    const char16_t* second;
    size_t size;
    int result;
  } cases[] = {
      {h, u"one", u"three", 5, -11},  // "three" and its terminator need 6
      {h, nullptr, u"x", 6, -1},
      {h, u"x", nullptr, 6, -1},
      {h, u"x", u"y", 0, -1},
      {0, u"x", u"y", 6, -10},
      {h, u"x", u"\u3042", 6, -7},  // not in code page 1252
  };
  // The last case depends on the code page, so 1252 is set for the table and the earlier page is
  // put back after it.
  const UINT page = GetACP();
  CP_SetAnsiCodePage(1252);
  for (const Case& c : cases) EXPECT_EQ(c.result, qlw_AddMark(c.handle, c.first, c.second, c.size)) << c.size;
  CP_SetAnsiCodePage(page);
  EXPECT_STREQ("one|three", lastMark()) << "a refused mark never reached the library";

  JCL_LOCAL_TIME local{2012, 3, 7, 9, 5, 2};
  // The clock is fixed so that the stamp in the record is known, and released again right after
  // the record is built.
  jcl_SetFixedClock(&local, 0x11223344);
  uint8_t record[kQlwJobInfoSize];
  const char16_t* texts[4] = {u"user", u"document", u"printer", u"port"};
  ASSERT_EQ(1, qlw_SetJobInfo(record, texts));
  jcl_SetFixedClock(nullptr, 0);
  EXPECT_EQ(-1, qlw_SetJobInfo(nullptr, texts));
  // Read back from the record's layout: size, stamp, texts at 8, 24, 280, 540.
  uint32_t sizeWord = 0, stamp = 0;
  // The record is a plain byte array, so its words are copied out rather than read through a cast
  // pointer.
  std::memcpy(&sizeWord, record, 4);
  std::memcpy(&stamp, record + 4, 4);
  EXPECT_EQ(800u, sizeWord);
  EXPECT_EQ(0x11223344u, stamp);
  // The text offsets lie 16, 256 and 260 bytes apart, and the last leaves 260 bytes up to the end
  // at 800.
  EXPECT_STREQ("user", reinterpret_cast<const char*>(record + 8));
  EXPECT_STREQ("document", reinterpret_cast<const char*>(record + 24));
  EXPECT_STREQ("printer", reinterpret_cast<const char*>(record + 280));
  EXPECT_STREQ("port", reinterpret_cast<const char*>(record + 540));

  // With a good handle and record, 0 and 2 are refused as the middle argument and 1 is accepted
  // below.
  EXPECT_EQ(-9, qlw_SendJobInfo(h, 0, record));
  EXPECT_EQ(-9, qlw_SendJobInfo(h, 2, record));
  EXPECT_EQ(-10, qlw_SendJobInfo(0, 1, record));
  EXPECT_EQ(-1, qlw_SendJobInfo(h, 1, nullptr));
  const auto lastJob = Inspect<const uint8_t* (*)()>("Fake_LastJobInfo");
  ASSERT_NE(nullptr, lastJob);
  EXPECT_EQ(1, qlw_SendJobInfo(h, 1, record));
  EXPECT_EQ(0, std::memcmp(record, lastJob(), kQlwJobInfoSize));

  EXPECT_EQ(1, qlw_Release(h));
  EXPECT_EQ(nullptr, GSB_Entry("KELVO_AddMark")) << "the library is freed";
  // A released handle that isn't zero gives -101, whereas a zero handle gave -10 above.
  EXPECT_EQ(-101, qlw_AddMark(h, u"x", u"y", 6));
  EXPECT_EQ(-101, qlw_SendJobInfo(h, 1, record));
}

TEST_F(Watermark, RefusalsAndMissingEntriesAreTold) {
  Install(FAKE_WATERMARK_GFX);
  GSB_Handle h = GSB_Load("a", "b", "VOLMO", 99);  // the fake refuses this handle
  ASSERT_EQ(99u, h);
  const int32_t on[4] = {5, 0, 0, 0};
  EXPECT_EQ(-101, qlw_SetDriverSettings(h, on));
  EXPECT_EQ(-101, qlw_AddMark(h, u"x", u"y", 6));
  uint8_t record[kQlwJobInfoSize] = {};
  EXPECT_EQ(-101, qlw_SendJobInfo(h, 1, record));
  // The fake's release returns 0 for handle 99, which is told as 3. A library without a release
  // entry gives 6 below.
  EXPECT_EQ(3, qlw_Release(h));

  Install(FAKE_WATERMARK_GFX_BARE);
  h = GSB_Load("a", "b", "VOLMO", 7);
  ASSERT_EQ(7u, h);
  // A missing entry gives the same -101 as a call the library refused, so callers can't tell the
  // two apart by the result.
  EXPECT_EQ(-101, qlw_SetDriverSettings(h, on));
  EXPECT_EQ(-101, qlw_AddMark(h, u"x", u"y", 6));
  EXPECT_EQ(-101, qlw_SendJobInfo(h, 1, record));
  EXPECT_EQ(6, qlw_Release(h));
  EXPECT_EQ(nullptr, GSB_Entry("KELVO_CreateHandle")) << "freed without a release entry too";
}

}  // namespace
