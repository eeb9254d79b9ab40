// The loader over the tests' own outside library: its call log shows which
// cil_* function each export reached, with what, and in which order.
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour/DAX_Loader.h"

namespace {

// Widens byte by byte, which is correct only for ASCII paths.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Loads the fake library through the loader and also opens it directly, so a test can set the
// fake's answers and read its call log while the exports under test use the same instance. Each
// test starts with a fresh handle and a reset fake.
class DaxTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(FAKE_CIL); }
  void TearDown() override {
    // Freeing a null handle also answers 0, so this check holds even when the load failed.
    EXPECT_EQ(DAX_FreeDAX32(handle_), 0);
    if (control_) dlclose(control_);
  }

  void Open(const char* path) {
    // A test may call Open again with another library, so what SetUp opened is released first.
    if (handle_) DAX_FreeDAX32(handle_);
    if (control_) dlclose(control_);
    handle_ = DAX_LoadDAX32(Wide(path).c_str());
    ASSERT_NE(handle_, nullptr);
    // The same file opened again is the same library, with the same state.
    control_ = dlopen(path, RTLD_NOW);
    ASSERT_NE(control_, nullptr);
    setAnswer_ = reinterpret_cast<void (*)(const char*, int)>(dlsym(control_, "fake_cil_SetAnswer"));
    log_ = reinterpret_cast<const char* (*)()>(dlsym(control_, "fake_cil_Log"));
    reset_ = reinterpret_cast<void (*)()>(dlsym(control_, "fake_cil_Reset"));
    ASSERT_TRUE(setAnswer_ && log_ && reset_);
    // The fake's state belongs to the library and not to the handle, so it is cleared before the
    // test looks at it.
    reset_();
  }

  // Returns the calls logged since the last reset. The text is copied first, because the reset
  // acts on the log the pointer came from.
  std::string TakeLog() {
    std::string log = log_();
    reset_();
    return log;
  }

  DAXHANDLE* handle_ = nullptr;
  void* control_ = nullptr;
  void (*setAnswer_)(const char*, int) = nullptr;
  const char* (*log_)() = nullptr;
  void (*reset_)() = nullptr;
};

// Runs a whole cycle in mode 1. Each band is 4 pixels wide and 2 rows high at 3 bytes a pixel, 24
// bytes; the fills of 10 and 20 let the log tell the bands apart.
TEST_F(DaxTest, OneCycleOverTwoBands) {
  std::vector<uint8_t> band1(4 * 2 * 3, 10), band2(4 * 2 * 3, 20), out(4 * 2 * 3);
  ASSERT_EQ(DAX_CreateParam_Begin32(handle_, 1), 0);
  EXPECT_EQ(DAX_CreateParam32(handle_, band1.data(), 4, 2), 0);
  EXPECT_EQ(DAX_CreateParam32(handle_, band2.data(), 4, 2), 0);
  EXPECT_EQ(DAX_CreateParam_End32(handle_), 0);
  EXPECT_EQ(DAX_ColorConvert32(handle_, band1.data(), out.data(), 4, 2), 0);
  // Source bytes of 10 come back as 245, which is 255 - 10, so the output really came from the
  // library's correct function.
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 245));
  EXPECT_EQ(DAX_ColorConvert32(handle_, band2.data(), out.data(), 4, 2), 0);
  EXPECT_EQ(DAX_DeleteParam32(handle_), 0);
  EXPECT_EQ(TakeLog(),
            "cil_Create_Handle()\n"
            "cil_Create_DAX_YC_Param_Init(h)\n"
            "cil_Create_DAX_YC_Param(h,10,4,2)\n"
            "cil_Create_DAX_YC_Param(h,20,4,2)\n"
            "cil_Create_DAX_YC_Param_Finish(h)\n"
            "cil_DAX_YC_Correct(h,4,2)\n"
            "cil_DAX_YC_Correct(h,4,2)\n"
            "cil_Delete_Handle(h)\n");
  // A correction handle of 0 is never passed on.
  EXPECT_EQ(DAX_ColorConvert32(handle_, band1.data(), out.data(), 4, 2), kDaxFailed);
  // The mode is still 1 after the delete, so the missing correction handle decides the result and
  // it is -1, not -3.
  EXPECT_EQ(DAX_CreateParam32(handle_, band1.data(), 4, 2), kDaxFailed);
  EXPECT_EQ(DAX_CreateParam_End32(handle_), kDaxFailed);
  EXPECT_EQ(DAX_DeleteParam32(handle_), kDaxFailed);
  // An empty log shows that the four refused calls stopped inside the loader.
  EXPECT_EQ(TakeLog(), "");
}

// Runs the same cycle for several modes and compares the order of calls in a shortened form. Only
// mode 2 takes the CB functions, and only the modes from 3 up set a sub-mode.
TEST_F(DaxTest, ModesRouteToTheirFunctions) {
  struct Case {
    int mode;
    const char* expected;
  };
  const Case cases[] = {
      {1, "YC_Param_Init YC_Param YC_Param_Finish YC_Correct"},
      {2, "CB_Param_Init CB_Param CB_Param_Finish CB_Correct"},
      {3, "YC_Param_Init YC_Param SetDAXMode(h,0) YC_Param_Finish YC_Correct"},
      {4, "YC_Param_Init YC_Param SetDAXMode(h,1) YC_Param_Finish YC_Correct"},
      {6, "YC_Param_Init YC_Param SetDAXMode(h,3) YC_Param_Finish YC_Correct"},
  };
  const uint8_t pixel[3] = {1, 2, 3};
  uint8_t out[3];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(DAX_CreateParam_Begin32(handle_, c.mode), 0);
    EXPECT_EQ(DAX_CreateParam32(handle_, pixel, 1, 1), 0);
    EXPECT_EQ(DAX_CreateParam_End32(handle_), 0);
    EXPECT_EQ(DAX_ColorConvert32(handle_, pixel, out, 1, 1), 0);
    EXPECT_EQ(DAX_DeleteParam32(handle_), 0);
    // The log in short: the calls between the handle's creation and deletion.
    std::string shortLog;
    std::string log = TakeLog();
    // Each log line ends in a newline, so the search finds an end every time and the loop stops
    // exactly at the end of the log.
    for (size_t at = 0; at < log.size();) {
      const size_t end = log.find('\n', at);
      std::string line = log.substr(at, end - at);
      at = end + 1;
      if (line == "cil_Create_Handle()" || line == "cil_Delete_Handle(h)") continue;
      line = line.substr(std::strlen("cil_"));
      // Strips the common prefixes: cil_Create_DAX_YC_Param(...) is shortened to YC_Param and
      // cil_DAX_YC_Correct(...) to YC_Correct.
      if (line.rfind("Create_DAX_", 0) == 0) line = line.substr(std::strlen("Create_DAX_"));
      if (line.rfind("DAX_", 0) == 0) line = line.substr(std::strlen("DAX_"));
      // The sub-mode call keeps its arguments, since the number passed is part of what is checked:
      // mode 4 must give SetDAXMode(h,1).
      if (line.rfind("SetDAXMode", 0) != 0) line = line.substr(0, line.find('('));
      shortLog += (shortLog.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(shortLog, c.expected);
  }
}

// Takes values on both sides of the valid range. The log must show the handle created and deleted
// with no init call between.
TEST_F(DaxTest, ModeOutsideOneToSixKeepsTheCorrectionHandle) {
  for (int mode : {0, 7, 255}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(DAX_CreateParam_Begin32(handle_, mode), kDaxBadMode);
    EXPECT_NE(handle_->correction, nullptr);
    // Begin returned before storing a mode, so the field still holds the 0 of a new handle and End
    // refuses it too.
    EXPECT_EQ(DAX_CreateParam_End32(handle_), kDaxBadMode);
    EXPECT_EQ(DAX_DeleteParam32(handle_), 0);
    EXPECT_EQ(TakeLog(), "cil_Create_Handle()\ncil_Delete_Handle(h)\n");
  }
}

TEST_F(DaxTest, OutsideAnswersPassThrough) {
  setAnswer_("cil_Create_Handle", 1);  // the fake then gives no handle
  EXPECT_EQ(DAX_CreateParam_Begin32(handle_, 1), kDaxFailed);
  // The reset also drops the answers set so far, so the next Begin gets a correction handle again.
  reset_();
  setAnswer_("cil_Create_DAX_CB_Param_Init", 5);
  // A nonzero answer from init reaches the caller unchanged and is not turned into -1.
  EXPECT_EQ(DAX_CreateParam_Begin32(handle_, 2), 5);
  reset_();
  ASSERT_EQ(DAX_CreateParam_Begin32(handle_, 5), 0);
  setAnswer_("cil_SetDAXMode", 7);
  EXPECT_EQ(DAX_CreateParam_End32(handle_), 7);
  // The sub-mode call answered 7, so End must have returned before any finish function ran.
  EXPECT_EQ(std::string(log_()).find("Finish"), std::string::npos);
  setAnswer_("cil_SetDAXMode", 0);
  setAnswer_("cil_Create_DAX_YC_Param_Finish", 1);
  // The answer 1 from a finish means that no correction is to be applied. The loader must hand it
  // on, because the caller has to tell it from a failure.
  EXPECT_EQ(DAX_CreateParam_End32(handle_), 1);
  EXPECT_EQ(DAX_CreateParam32(handle_, nullptr, 1, 1), kDaxFailed);
  EXPECT_EQ(DAX_DeleteParam32(handle_), 0);
}

// Stands in for an init function. Its answer of 42 cannot be mistaken for the fake's usual 0.
int CountingInit(CIL_HANDLE) { return 42; }

// Looks into the handle's slots directly: those that mode 1 needs are filled after one start, and
// the CB slot stays null because nothing asked for it.
TEST_F(DaxTest, ResolvedPointersAreKept) {
  ASSERT_EQ(DAX_CreateParam_Begin32(handle_, 1), 0);
  ASSERT_NE(handle_->createHandle, nullptr);
  ASSERT_NE(handle_->ycParamInit, nullptr);
  EXPECT_EQ(handle_->cbParamInit, nullptr);
  EXPECT_EQ(DAX_DeleteParam32(handle_), 0);
  reset_();
  // A kept pointer is called as it is, without a new look-up by name.
  handle_->ycParamInit = CountingInit;
  EXPECT_EQ(DAX_CreateParam_Begin32(handle_, 1), 42);
  // The log lacks the init call, so the replaced pointer ran and the library's own function did
  // not.
  EXPECT_EQ(TakeLog(), "cil_Create_Handle()\n");
  EXPECT_EQ(DAX_DeleteParam32(handle_), 0);
}

// Uses a fake without cil_SetDAXMode. Begin in mode 4 does not need that name, so the lack shows
// only in End.
TEST_F(DaxTest, MissingNameFailsOnlyItsCall) {
  Open(FAKE_CIL_NOSETMODE);
  ASSERT_EQ(DAX_CreateParam_Begin32(handle_, 4), 0);
  EXPECT_EQ(DAX_CreateParam_End32(handle_), kDaxFailed);
  EXPECT_EQ(handle_->setMode, nullptr);
  // The slot stayed null, so the second call looks the name up again and fails in the same way.
  EXPECT_EQ(DAX_CreateParam_End32(handle_), kDaxFailed);
  EXPECT_EQ(DAX_DeleteParam32(handle_), 0);
  // No finish call is logged, because End gives up as soon as the sub-mode function is not found.
  EXPECT_EQ(TakeLog(), "cil_Create_Handle()\ncil_Create_DAX_YC_Param_Init(h)\ncil_Delete_Handle(h)\n");
  // Mode 1 does not need the missing name.
  ASSERT_EQ(DAX_CreateParam_Begin32(handle_, 1), 0);
  // Mode 1 goes straight to the finish function, so the same handle works again after the
  // failures.
  EXPECT_EQ(DAX_CreateParam_End32(handle_), 0);
  EXPECT_EQ(DAX_DeleteParam32(handle_), 0);
}

// Needs no fixture, since no handle is ever obtained. It covers paths that cannot be loaded and
// then the exports' answers to null.
TEST(DaxLoadTest, LoadRefusesWhatItCannotOpen) {
  EXPECT_EQ(DAX_LoadDAX32(nullptr), nullptr);
  EXPECT_EQ(DAX_LoadDAX32(u""), nullptr);
  EXPECT_EQ(DAX_LoadDAX32(u"/nonexistent/libnothing.so"), nullptr);
  // A lone surrogate has no file-system name; nothing else is tried.
  std::u16string broken = Wide(FAKE_CIL);
  // The surrogate goes in after the first character and is followed by an ordinary one, so it has
  // no partner. The rest of the path is that of a library that does load, so only the conversion
  // can be the reason for the refusal.
  broken.insert(broken.begin() + 1, char16_t(0xD800));
  EXPECT_EQ(DAX_LoadDAX32(broken.c_str()), nullptr);
  // Freeing null counts as success, while the other calls below report -1 or null.
  EXPECT_EQ(DAX_FreeDAX32(nullptr), 0);
  EXPECT_EQ(DAX_CreateParam_Begin32(nullptr, 1), kDaxFailed);
  EXPECT_EQ(DAX_CreateParam_End32(nullptr), kDaxFailed);
  EXPECT_EQ(DAX_DeleteParam32(nullptr), kDaxFailed);
  EXPECT_EQ(DAX_ColorConvert32(nullptr, nullptr, nullptr, 0, 0), kDaxFailed);
  EXPECT_EQ(DAX_CreateImgBlock32(nullptr, 1, 1), nullptr);
  EXPECT_EQ(DAX_GetHeadImgBlock32(nullptr), nullptr);
  EXPECT_EQ(DAX_GetNextImgBlock32(nullptr), nullptr);
  EXPECT_EQ(DAX_ClearStoredData32(nullptr), kDaxFailed);
}

TEST_F(DaxTest, ImageBlocksKeepItemsAndImageData) {
  DAXIMGBLOCK* first = DAX_CreateImgBlock32(handle_, 2, 3);  // 18 bytes
  DAXIMGBLOCK* second = DAX_CreateImgBlock32(handle_, 1, 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(DAX_GetHeadImgBlock32(handle_), first);
  EXPECT_EQ(DAX_GetNextImgBlock32(first), second);
  EXPECT_EQ(DAX_GetNextImgBlock32(second), nullptr);

  EXPECT_EQ(DAX_StoreData32(first, kDaxItem1, "abc", 3), 0);
  // The second store must fail and leave the first bytes in place, which the read below confirms
  // with "abc".
  EXPECT_EQ(DAX_StoreData32(first, kDaxItem1, "xyz", 3), kDaxFailed);
  char item[8] = {};
  uint32_t got = 0;
  // The buffer holds 8 bytes but the item only 3, so 3 are copied and got says how many are valid.
  EXPECT_EQ(DAX_GetStoredData32(first, kDaxItem1, item, sizeof item, &got, nullptr), 0);
  EXPECT_EQ(std::string(item, got), "abc");
  EXPECT_EQ(DAX_GetStoredData32(first, kDaxItem2, item, sizeof item, &got, nullptr), kDaxFailed);

  uint8_t image[18];
  // The values 1 to 18 are all different and none is 0, so a misplaced byte or one left at the
  // initial zero shows in the comparison.
  for (int i = 0; i < 18; ++i) image[i] = uint8_t(i + 1);
  EXPECT_EQ(DAX_StoreData32(first, kDaxImage, image, 10), 0);
  // 10 + 9 passes the 18 bytes of 2 x 3 x 3: refused whole.
  EXPECT_EQ(DAX_StoreData32(first, kDaxImage, image + 10, 9), kDaxFailed);
  // The refused write did not move the position, so these 8 bytes follow the first 10 and fill the
  // area exactly.
  EXPECT_EQ(DAX_StoreData32(first, kDaxImage, image + 10, 8), 0);
  EXPECT_EQ(DAX_StoreData32(first, kDaxImage, image, 1), kDaxFailed);

  // In pieces of 7 from given positions: the next position each time, 0 for
  // the piece that reaches the end.
  uint8_t back[18] = {};
  uint64_t position = 0;
  std::vector<int64_t> answers;
  for (;;) {
    // The position is passed by address but only read, so the loop has to store the returned
    // offset itself.
    const int64_t next = DAX_GetStoredData32(first, kDaxImage, back + position, 7, &got, &position);
    answers.push_back(next);
    if (next <= 0) break;
    position = static_cast<uint64_t>(next);
  }
  EXPECT_EQ(answers, (std::vector<int64_t>{7, 14, 0}));
  EXPECT_EQ(0, std::memcmp(back, image, 18));
  // The last piece starts at 14, and 18 - 14 leaves 4 bytes of the 7 asked for.
  EXPECT_EQ(got, 4u);
  // With no position given, the read starts at 0 and returns the offset after it.
  EXPECT_EQ(DAX_GetStoredData32(first, kDaxImage, back, 5, &got, nullptr), 5);
  // 19 lies beyond the 18 bytes; 18 itself would still be accepted.
  position = 19;
  EXPECT_EQ(DAX_GetStoredData32(first, kDaxImage, back, 5, &got, &position), kDaxFailed);
  EXPECT_EQ(DAX_GetStoredData32(first, 4, back, 5, &got, nullptr), kDaxFailed);

  // The clear frees the blocks themselves, so first and second must not be used after this.
  EXPECT_EQ(DAX_ClearStoredData32(handle_), 0);
  EXPECT_EQ(DAX_GetHeadImgBlock32(handle_), nullptr);
  // Blocks left at the end are freed with the handle (the sanitizer's leak
  // check sees it).
  ASSERT_NE(DAX_CreateImgBlock32(handle_, 4, 4), nullptr);
  EXPECT_EQ(DAX_StoreData32(DAX_GetHeadImgBlock32(handle_), kDaxItem2, "q", 1), 0);
  // A width of 0 gives a block without an image area. It is still appended, as the second in the
  // list, and a write of even one byte to it fails.
  ASSERT_NE(DAX_CreateImgBlock32(handle_, 0, 4), nullptr);
  EXPECT_EQ(DAX_StoreData32(DAX_GetNextImgBlock32(DAX_GetHeadImgBlock32(handle_)), kDaxImage, "q", 1), kDaxFailed);
}

// libtincol.so as the driver loads it: the thirteen names, and a cycle
// through them.
TEST(DaxExportsTest, LibraryExportsTheThirteenNames) {
  // Kept loaded: its module table lives for the process, as in the driver.
  void* lib = dlopen(TINCOL_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name :
       {"DAX_LoadDAX32", "DAX_FreeDAX32", "DAX_CreateParam_Begin32", "DAX_CreateParam32", "DAX_CreateParam_End32",
        "DAX_DeleteParam32", "DAX_ColorConvert32", "DAX_CreateImgBlock32", "DAX_GetHeadImgBlock32",
        "DAX_GetNextImgBlock32", "DAX_StoreData32", "DAX_GetStoredData32", "DAX_ClearStoredData32"})
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  // The helper is in an unnamed namespace, so its name must not be found in the library.
  EXPECT_EQ(dlsym(lib, "daxResolve"), nullptr);
  auto load = reinterpret_cast<DAXHANDLE* (*)(const char16_t*)>(dlsym(lib, "DAX_LoadDAX32"));
  auto begin = reinterpret_cast<int16_t (*)(DAXHANDLE*, int)>(dlsym(lib, "DAX_CreateParam_Begin32"));
  auto end = reinterpret_cast<int16_t (*)(DAXHANDLE*)>(dlsym(lib, "DAX_CreateParam_End32"));
  auto del = reinterpret_cast<int16_t (*)(DAXHANDLE*)>(dlsym(lib, "DAX_DeleteParam32"));
  auto release = reinterpret_cast<int16_t (*)(DAXHANDLE*)>(dlsym(lib, "DAX_FreeDAX32"));
  ASSERT_TRUE(load && begin && end && del && release);
  DAXHANDLE* h = load(Wide(FAKE_CIL).c_str());
  ASSERT_NE(h, nullptr);
  // Mode 2 needs only init and finish from the CB family here; End does not require image data to
  // have been passed first.
  EXPECT_EQ(begin(h, 2), 0);
  EXPECT_EQ(end(h), 0);
  EXPECT_EQ(del(h), 0);
  // The handle is released through the library's own export, before the library is closed.
  EXPECT_EQ(release(h), 0);
  dlclose(lib);
}

}  // namespace
