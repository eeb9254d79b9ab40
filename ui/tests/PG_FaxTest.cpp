// The fax page over the sheet model: the phone book run from the module
// directory with (page, key) after the per-user folder was registered,
// nothing run without the module or its entry point, and the buttons the
// page enables when it becomes active.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/comctl/PropSheet.h"
#include "platform/store/Registry.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Text.h"
#include "ui/pages/PG_Fax.h"
#include "ui/tests/PG_PageFixture.h"

namespace pg_fax {

namespace fs = std::filesystem;

// Opens template 517 for group 52 and judges a press by what it leaves outside the page: the log
// file named in VOR_PHONEBOOK_LOG and the default value of the registry key. SetUp and TearDown
// both clear the two, so a test reads only its own traces.
class FaxTest : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* page = TAB_PageDef(52);
    Start(&page, 1);
    log_ = fs::path(Folder()) / "phonebook.log";
    fs::remove(log_);
    setenv("VOR_PHONEBOOK_LOG", log_.c_str(), 1);
    ASSERT_GT(sys_LoadString(kFaxKeyString, key_, 261), 0);
    ASSERT_GT(sys_LoadString(kFaxBookString, book_, 261), 0);
    RegDeleteKeyW(HKEY_CURRENT_USER, key_);
    page_ = UI_OpenTestPage(frame_, 517, DLG_Proc517, sheet_);
    ASSERT_NE(0u, page_);
  }
  void TearDown() override {
    unsetenv("VOR_PHONEBOOK_LOG");
    fs::remove(log_);
    fs::remove(BookPath());
    RegDeleteKeyW(HKEY_CURRENT_USER, key_);
    PG_PageFixture::TearDown();
  }
  fs::path BookPath() const {
    // The converted name belongs to the caller, so it is freed here, once the path holds its own
    // copy.
    char* name = sys_ToUtf8Alloc(book_, nullptr);
    fs::path path = fs::path(Folder()) / (name != nullptr ? name : "");
    GlobalFree(name);
    return path;
  }
  // Calls the button's handler directly instead of sending a message, so that the tests can check
  // its answer: 1 after a run, 0 when nothing ran.
  int Press() {
    CTLCALLCTX context{};
    CTX_InitCallCtx(&context, page_, nullptr, 52, WM_COMMAND, kUiDlgPage);
    const int result = PG_PhoneBookProc(&context, WM_COMMAND, MAKEWPARAM(kFaxPhoneBook, BN_CLICKED),
                                        static_cast<LPARAM>(GetDlgItem(page_, kFaxPhoneBook)));
    GlobalFree(context.keyList);
    return result;
  }
  std::string Log() const {
    // A log that was never created reads as an empty string, which is how the tests see that
    // nothing ran.
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The default value of the key, empty when missing.
  std::u16string Registered() const {
    HKEY key = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_, 0, KEY_READ, &key) != 0) return {};
    char16_t value[520] = {};
    // One character less than the zeroed buffer is offered (1038 of 1040 bytes), so the text ends
    // in a zero even if the stored value has none.
    DWORD type = 0, bytes = sizeof value - sizeof(char16_t);
    const LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    return rc == 0 && type == REG_SZ ? std::u16string(value) : std::u16string();
  }
  std::u16string Folder3() const {
    char16_t folder[520] = {};
    EXPECT_NE(0, sys_GetUserDataPath(kFaxBookFolder, folder, 520));
    return folder;
  }

  HWND page_ = 0;
  fs::path log_;
  char16_t key_[261] = {};
  char16_t book_[261] = {};
};

TEST_F(FaxTest, ThePhoneBookRunsOnceWithThePageAndTheKeyAfterTheFolderIsRegistered) {
  fs::copy_file(PHONEBOOK_STUB, BookPath(), fs::copy_options::overwrite_existing);
  EXPECT_EQ(1, Press());
  char* key = sys_ToUtf8Alloc(key_, nullptr);
  // The whole log is compared, so a second line from a second run would fail here too.
  EXPECT_EQ(Log(), std::to_string(page_) + " " + key + "\n");
  GlobalFree(key);
  const std::u16string folder = Folder3();
  EXPECT_EQ(Registered(), folder);
  char* narrow = sys_ToUtf8Alloc(folder.c_str(), nullptr);
  EXPECT_TRUE(fs::is_directory(narrow));
  GlobalFree(narrow);
}

TEST_F(FaxTest, WithoutTheModuleOrItsEntryNothingRunsButTheKeyIsStillWritten) {
  // The empty string stands for the round without a module file.
  for (const char* module : {"", PHONEBOOK_NOENTRY}) {
    // Without this the key written in the first round would satisfy the second round's check. The
    // old module must go as well, because copy_file without an overwrite option fails on an
    // existing target.
    RegDeleteKeyW(HKEY_CURRENT_USER, key_);
    fs::remove(BookPath());
    if (module[0] != 0) fs::copy_file(module, BookPath());
    EXPECT_EQ(0, Press()) << module;
    EXPECT_EQ(Log(), "") << module;
    EXPECT_EQ(Registered(), Folder3()) << module;
  }
}

TEST_F(FaxTest, BecomingActiveShowsThePhoneBookDisabledWhileItsSettingIsOff) {
  PSHNOTIFY active{{page_, 0, PSN_SETACTIVE}, 0};
  SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  for (const int32_t id : {kFaxPhoneBook, kFaxDefaults}) {
    const HWND button = GetDlgItem(page_, id);
    EXPECT_EQ(0, IsWindowEnabled(button)) << id;
    // Reads the button's own style bit, since IsWindowVisible would also depend on its parents
    // being shown.
    EXPECT_NE(0u, static_cast<DWORD>(GetWindowLongW(button, GWL_STYLE)) & WS_VISIBLE) << id;
  }
}

}  // namespace pg_fax
