/*
 * Checks the printer, driver, printer data and form calls against a store that holds one driver
 * and one printer. Each test opens a handle with chosen rights, makes calls through it and
 * compares both the result and the error code, so a refusal for the wrong reason also fails. Calls
 * that return structures are made twice, first without a block to learn the size and then with a
 * block of that size. The acting user id and the port server finder are set outside the handles
 * and stay set until changed, so the order of those calls matters. The last test puts a function
 * of its own in place of a port's monitor.
 */
#include "platform/store/Printers.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/lasterror/LastError.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/store/tests/StoreFixture.h"

namespace {

// Gives every test the same driver and the printer that names it, so tests can rely on "Office
// Colour", its port and its comment without adding them.
class PrintersTest : public StoreTest {
 protected:
  // The driver goes in before the printer that refers to it by name. A failed ASSERT here keeps
  // the test body from running on a half-filled store.
  void SetUp() override {
    StoreTest::SetUp();
    // The dependent files are one string of names, each ended by a zero. The literal's own closing
    // zero supplies the second one that ends the list.
    STO_DriverSpec d{u"Vor Colour", nullptr, 3, u"/usr/lib/vor/libvorgfx.so",
                     u"/usr/share/vor/model.ddd", u"/usr/lib/vor/libvorui.so", nullptr,
                     u"vorres.krs\0vor.cfg\0", u"Vor Monitor", nullptr};
    ASSERT_EQ(STO_AddDriver(d), ERROR_SUCCESS);
    STO_PrinterSpec p{u"Office Colour", u"Vor Colour", u"IP_10.0.0.5", u"second floor", nullptr,
                      PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_EQ(STO_AddPrinter(p), ERROR_SUCCESS);
  }
  // Asks for the name in lower case, so each use also checks that printer names match regardless
  // of case. EXPECT is used because ASSERT cannot stand in a function that returns a value. The
  // caller closes the handle.
  HANDLE Open(DWORD access) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE h = 0;
    EXPECT_TRUE(OpenPrinterW(u"office colour", &h, &defaults));
    return h;
  }
};

TEST_F(PrintersTest, PrinterInformationIsPackedIntoTheCallersBlock) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  DWORD needed = 0;
  // A size query counts as a failure, yet it must fill in `needed`, which sizes the block below.
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> block(needed);
  // One byte too few must fail as well. The next call passes `needed` as this one left it, so the
  // short call has to report the full size again.
  EXPECT_FALSE(GetPrinterW(h, 2, block.data(), needed - 1, &needed));
  ASSERT_TRUE(GetPrinterW(h, 2, block.data(), needed, &needed));
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(block.data());
  EXPECT_EQ(std::u16string(info->pPrinterName), u"Office Colour");
  EXPECT_EQ(std::u16string(info->pPortName), u"IP_10.0.0.5");
  EXPECT_EQ(std::u16string(info->pDriverName), u"Vor Colour");
  EXPECT_EQ(std::u16string(info->pComment), u"second floor");
  EXPECT_EQ(info->pDevMode, nullptr);
  EXPECT_EQ(info->Attributes, PRINTER_ATTRIBUTE_LOCAL);
  // The strings must lie inside the caller's block, behind the structure. A pointer into the
  // store's own memory would show the right text above but fail here.
  const BYTE* end = block.data() + needed;
  EXPECT_TRUE(reinterpret_cast<const BYTE*>(info->pPrinterName) >= block.data() + sizeof *info &&
              reinterpret_cast<const BYTE*>(info->pPrinterName) < end);

  // Levels 1 and 5 have structures of their own, so the name sits at another place in each. Level
  // 1 carries no port, hence the separate check for 5.
  for (DWORD level : {1u, 5u}) {
    ASSERT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
    std::vector<BYTE> b(needed);
    ASSERT_TRUE(GetPrinterW(h, level, b.data(), needed, &needed));
    const char16_t* name = level == 1 ? reinterpret_cast<PRINTER_INFO_1W*>(b.data())->pName
                                      : reinterpret_cast<PRINTER_INFO_5W*>(b.data())->pPrinterName;
    EXPECT_EQ(std::u16string(name), u"Office Colour");
    if (level == 5) {
      EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_5W*>(b.data())->pPortName), u"IP_10.0.0.5");
    }
  }
  EXPECT_FALSE(GetPrinterW(h, 3, block.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);

  ASSERT_FALSE(GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed));
  std::vector<BYTE> d(needed);
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 3, d.data(), needed, &needed));
  const auto* drv = reinterpret_cast<const DRIVER_INFO_3W*>(d.data());
  EXPECT_EQ(std::u16string(drv->pDataFile), u"/usr/share/vor/model.ddd");
  EXPECT_EQ(std::u16string(drv->pDependentFiles), u"vorres.krs");
  // "vorres.krs" is 10 characters and its zero is the 11th, so the second name starts at offset
  // 11.
  EXPECT_EQ(std::u16string(drv->pDependentFiles + 11), u"vor.cfg");
  EXPECT_EQ(drv->pHelpFile, nullptr);
  EXPECT_EQ(drv->cVersion, 3u);
  // The driver exists, but not for this environment, and the error must say so although the block
  // is present.
  EXPECT_FALSE(GetPrinterDriverW(h, u"Other", 2, d.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
  EXPECT_TRUE(ClosePrinter(h));
  EXPECT_FALSE(ClosePrinter(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(PrintersTest, OpenPrinterGrantsOnlyTheRightsOfTheAccessList) {
  HANDLE h = 0;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  STO_SetUserId(4242);  // not on the list: everyone's rights, use only
  // Null defaults ask for no particular right, so the open succeeds with what the user has. The
  // refused write below shows that this does not include administration.
  EXPECT_TRUE(OpenPrinterW(u"Office Colour", &h, nullptr));
  const BYTE one = 1;
  EXPECT_EQ(SetPrinterDataW(h, u"PRNID", REG_BINARY, &one, 1), ERROR_ACCESS_DENIED);
  ClosePrinter(h);
  EXPECT_FALSE(OpenPrinterW(u"Office Colour", &h, &all));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // `h` still held the value of the closed handle before the failed open, so this shows that a
  // refusal sets it to zero.
  EXPECT_EQ(h, 0u);
  STO_SetUserId(-1);
  ASSERT_EQ(STO_SetPrinterAccess(u"Office Colour", 4242, PRINTER_ALL_ACCESS), ERROR_SUCCESS);
  // In this call -1 stands for everyone rather than for one user. Rights of 0 take away the
  // general use right, while 4242 keeps its own entry.
  ASSERT_EQ(STO_SetPrinterAccess(u"Office Colour", -1, 0), ERROR_SUCCESS);
  STO_SetUserId(4242);
  EXPECT_TRUE(OpenPrinterW(u"Office Colour", &h, &all));
  ClosePrinter(h);
  STO_SetUserId(4343);  // nobody else has any right now
  EXPECT_FALSE(OpenPrinterW(u"Office Colour", &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // User 4343 has no rights at all, yet a name that does not exist is still told apart from a
  // printer that is denied.
  EXPECT_FALSE(OpenPrinterW(u"No Such Printer", &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

TEST_F(PrintersTest, PrinterDataSizeQueriesAndKeys) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  DWORD type = 0, needed = 0;
  // A missing value says so; an existing one answers its size.
  EXPECT_EQ(GetPrinterDataW(h, u"PRNID", &type, nullptr, 0, &needed), ERROR_FILE_NOT_FOUND);
  const BYTE id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(SetPrinterDataW(h, u"PRNID", REG_BINARY, id, 16), ERROR_SUCCESS);
  // With no buffer, an existing value answers ERROR_MORE_DATA and its size, here 16. The
  // lower-case name shows that value names ignore case too.
  EXPECT_EQ(GetPrinterDataW(h, u"prnid", &type, nullptr, 0, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(needed, 16u);
  BYTE back[16] = {};
  ASSERT_EQ(GetPrinterDataW(h, u"PRNID", &type, back, 16, &needed), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::memcmp(back, id, 16), 0);

  // The plain forms live in the "PrinterDriverData" key of the Ex forms.
  ASSERT_EQ(GetPrinterDataExW(h, u"PrinterDriverData", u"PRNID", &type, back, 16, &needed),
            ERROR_SUCCESS);
  const BYTE flag = 1;
  ASSERT_EQ(SetPrinterDataExW(h, u"DsDriver", u"printDuplexSupported", REG_BINARY, &flag, 1),
            ERROR_SUCCESS);
  ASSERT_EQ(SetPrinterDataExW(h, u"DsDriver\\Sub", u"x", REG_BINARY, &flag, 1), ERROR_SUCCESS);
  // The plain form looks in "PrinterDriverData" alone, so a value under "DsDriver" is not found by
  // it.
  EXPECT_EQ(GetPrinterDataW(h, u"printDuplexSupported", &type, back, 16, &needed), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetPrinterDataExW(h, u"", u"x", REG_BINARY, &flag, 1), ERROR_INVALID_PARAMETER);
  // Deleting a key takes its subkeys along: the value under "DsDriver\Sub" is gone afterwards,
  // though only the parent was named.
  EXPECT_EQ(DeletePrinterKeyW(h, u"dsdriver"), ERROR_SUCCESS);
  EXPECT_EQ(GetPrinterDataExW(h, u"DsDriver\\Sub", u"x", &type, back, 16, &needed), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DeletePrinterDataW(h, u"PRNID"), ERROR_SUCCESS);
  EXPECT_EQ(DeletePrinterDataW(h, u"PRNID"), ERROR_FILE_NOT_FOUND);
  ClosePrinter(h);

  // A use-only handle reads but does not write.
  h = Open(PRINTER_ACCESS_USE);
  EXPECT_EQ(SetPrinterDataW(h, u"PRNID", REG_BINARY, id, 16), ERROR_ACCESS_DENIED);
  // The value was deleted above, so "not found" rather than "access denied" proves that the read
  // itself was allowed.
  EXPECT_EQ(GetPrinterDataW(h, u"PRNID", &type, nullptr, 0, &needed), ERROR_FILE_NOT_FOUND);
  ClosePrinter(h);
}

TEST_F(PrintersTest, DeletingAPrinterTakesItsDataAndInvalidatesItsHandles) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  const BYTE v = 7;
  ASSERT_EQ(SetPrinterDataW(h, u"LM_InputTray", REG_BINARY, &v, 1), ERROR_SUCCESS);
  ASSERT_EQ(STO_DeletePrinter(u"OFFICE COLOUR"), ERROR_SUCCESS);
  DWORD needed = 0;
  // The handle was opened before the printer was deleted. It must report itself invalid, not
  // merely that the value is missing.
  EXPECT_EQ(GetPrinterDataW(h, u"LM_InputTray", nullptr, nullptr, 0, &needed), ERROR_INVALID_HANDLE);
  // Counts the rows of the whole table, so values left behind under any key would show. The answer
  // is text and ends with a newline.
  EXPECT_EQ(Sql("SELECT count(*) FROM vals;"), "0\n");
  ClosePrinter(h);
}

TEST_F(PrintersTest, FormsListBuiltInOnesFirstAndProtectThem) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  // Form sizes are in thousandths of a millimetre, so this sheet is 100 by 200 mm and printable to
  // its edges.
  FORM_INFO_1W custom{0, const_cast<LPWSTR>(u"Custom 1"), {100000, 200000}, {0, 0, 100000, 200000}};
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&custom)));
  EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&custom)));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  DWORD needed = 0, count = 0;
  ASSERT_FALSE(EnumFormsW(h, 1, nullptr, 0, &needed, &count));
  std::vector<BYTE> block(needed);
  ASSERT_TRUE(EnumFormsW(h, 1, block.data(), needed, &needed, &count));
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(block.data());
  ASSERT_GT(count, 2u);
  bool sawA4 = false;
  // Stops one short of the end, because the last entry must be the custom form and those before it
  // built in.
  for (DWORD i = 0; i + 1 < count; ++i) {
    EXPECT_EQ(forms[i].Flags, FORM_BUILTIN);
    if (std::u16string(forms[i].pName) == u"A4") {
      sawA4 = true;
      EXPECT_EQ(forms[i].Size.cx, 210000);
      EXPECT_EQ(forms[i].Size.cy, 297000);
    }
  }
  EXPECT_TRUE(sawA4);
  EXPECT_EQ(std::u16string(forms[count - 1].pName), u"Custom 1");
  EXPECT_EQ(forms[count - 1].Flags, FORM_USER);

  ASSERT_FALSE(GetFormW(h, u"letter", 1, nullptr, 0, &needed));
  std::vector<BYTE> one(needed);
  ASSERT_TRUE(GetFormW(h, u"letter", 1, one.data(), needed, &needed));
  auto* letter = reinterpret_cast<FORM_INFO_1W*>(one.data());
  EXPECT_EQ(std::u16string(letter->pName), u"Letter");
  // A built-in form may be written back unchanged, never changed.
  EXPECT_TRUE(SetFormW(h, u"Letter", 1, one.data()));
  letter->Size.cx += 1;
  // The printable area grows with the sheet, so the form stays consistent and the refusal can only
  // concern the change to a built-in form.
  letter->ImageableArea.right = letter->Size.cx;
  EXPECT_FALSE(SetFormW(h, u"Letter", 1, one.data()));
  EXPECT_FALSE(DeleteFormW(h, u"Letter"));
  custom.Size = {120000, 220000};
  custom.ImageableArea = {1000, 1000, 110000, 210000};
  EXPECT_TRUE(SetFormW(h, u"custom 1", 1, reinterpret_cast<BYTE*>(&custom)));
  // `one` was sized for "Letter", and this form may need more. If the first try fails, the block
  // grows to `needed` and the call is repeated. Growing may move the block, so `letter` must not
  // be used after this.
  ASSERT_TRUE(GetFormW(h, u"Custom 1", 1, one.data(), static_cast<DWORD>(one.size()), &needed) ||
              (one.resize(needed), GetFormW(h, u"Custom 1", 1, one.data(), needed, &needed)));
  EXPECT_EQ(reinterpret_cast<FORM_INFO_1W*>(one.data())->Size.cx, 120000);
  EXPECT_TRUE(DeleteFormW(h, u"Custom 1"));
  EXPECT_FALSE(GetFormW(h, u"Custom 1", 1, one.data(), static_cast<DWORD>(one.size()), &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME);
  ClosePrinter(h);

  h = Open(PRINTER_ACCESS_USE);
  // "Custom 1" was deleted above, so a name already taken cannot be the cause of this refusal.
  EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&custom)));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ClosePrinter(h);
}

TEST_F(PrintersTest, SetPrinterStoresTheDefaultDeviceMode) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  std::vector<BYTE> devmode(220 + 36, 0x5A);
  // Bytes 68 and 69 hold the header size and 70 and 71 the size of the driver's extra data, low
  // byte first: 220 + 36 = 256 bytes, the length of the vector.
  devmode[68] = 220;
  devmode[69] = 0;
  devmode[70] = 36;
  devmode[71] = 0;
  PRINTER_INFO_2W info{};
  info.pPortName = const_cast<LPWSTR>(u"USB001");
  info.pDevMode = reinterpret_cast<DEVMODEW*>(devmode.data());
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI;
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(&info), 0));
  DWORD needed = 0;
  // The result is ignored because a size query fails by design; only `needed` matters.
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, block.data(), needed, &needed));
  const auto* back = reinterpret_cast<const PRINTER_INFO_2W*>(block.data());
  ASSERT_NE(back->pDevMode, nullptr);
  EXPECT_EQ(std::memcmp(back->pDevMode, devmode.data(), devmode.size()), 0);
  // The mode is read in place as a structure, so its address must be a multiple of 8 even though
  // strings of any length share the block.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(back->pDevMode) % 8, 0u);
  EXPECT_EQ(std::u16string(back->pPortName), u"USB001");
  ClosePrinter(h);
}

// The mode a level of GetPrinterW hands out, as a string of its bytes;
// "" when it hands out none.
std::string ModeAt(HANDLE h, DWORD level) {
  // A failed call gives "<failed>", so it cannot pass for a level that has no mode.
  DWORD needed = 0;
  GetPrinterW(h, level, nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  if (needed == 0 || !GetPrinterW(h, level, block.data(), needed, &needed)) return "<failed>";
  // Levels 8 and 9 both consist of a single mode pointer, so one cast serves for the two.
  const DEVMODEW* mode = level == 2 ? reinterpret_cast<const PRINTER_INFO_2W*>(block.data())->pDevMode
                                    : reinterpret_cast<const PRINTER_INFO_9W*>(block.data())->pDevMode;
  if (mode == nullptr) return "";
  const auto* b = reinterpret_cast<const char*>(mode);
  // The length is the header plus the extra size in byte 70, for example 220 + 24 = 244. The cast
  // to unsigned keeps sizes above 127 from turning negative.
  return std::string(b, 220 + static_cast<uint8_t>(b[70]));
}

std::string Mode(char fill, BYTE extra) {
  // The fill letter makes two modes differ in nearly every byte, so a mix-up between user and
  // printer shows in the comparison.
  std::string m(220 + extra, fill);
  m[68] = static_cast<char>(220);
  m[69] = 0;
  m[70] = static_cast<char>(extra);
  m[71] = 0;
  return m;
}

// Each user's default device mode is the user's own, through any handle;
// a print without a mode gets it (level 2), else the printer's (level 8),
// which only the printer's administrator sets.  A user's store is not
// reachable from another user's processes, so this runs in one process
// that takes each user's id in turn.
TEST_F(PrintersTest, EachUserKeepsADefaultDeviceModeBeforeThePrinters) {
  const long owner = -1, other = 4242;
  std::string printers = Mode('P', 16), mine = Mode('U', 24);
  HANDLE admin = Open(PRINTER_ALL_ACCESS);
  PRINTER_INFO_8W global{reinterpret_cast<DEVMODEW*>(&printers[0])};
  ASSERT_TRUE(SetPrinterW(admin, 8, reinterpret_cast<BYTE*>(&global), 0));
  ClosePrinter(admin);

  STO_SetUserId(other);
  HANDLE h = Open(PRINTER_ACCESS_USE);
  EXPECT_FALSE(SetPrinterW(h, 8, reinterpret_cast<BYTE*>(&global), 0)) << "the printer's is its administrator's";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ModeAt(h, 9), "");
  // With no default of the user's own, level 2 falls back to the printer's mode.
  EXPECT_EQ(ModeAt(h, 2), printers);
  PRINTER_INFO_9W own{reinterpret_cast<DEVMODEW*>(&mine[0])};
  // The use right is enough here, since level 9 touches the user's own default and not the
  // printer's.
  ASSERT_TRUE(SetPrinterW(h, 9, reinterpret_cast<BYTE*>(&own), 0));
  EXPECT_EQ(ModeAt(h, 9), mine);
  EXPECT_EQ(ModeAt(h, 2), mine);
  EXPECT_EQ(ModeAt(h, 8), printers);
  ClosePrinter(h);

  STO_SetUserId(owner);
  h = Open(PRINTER_ACCESS_USE);
  EXPECT_EQ(ModeAt(h, 9), "") << "another user's default is not this user's";
  EXPECT_EQ(ModeAt(h, 2), printers);
  ClosePrinter(h);

  STO_SetUserId(other);
  h = Open(PRINTER_ACCESS_USE);
  // A null mode removes the user's default, after which level 2 shows the printer's again.
  PRINTER_INFO_9W none{nullptr};
  ASSERT_TRUE(SetPrinterW(h, 9, reinterpret_cast<BYTE*>(&none), 0));
  EXPECT_EQ(ModeAt(h, 2), printers);
  std::string tooShort = Mode('S', 0);
  // The buffer still has its full 220 bytes; just the size it declares is wrong, and that alone
  // must be refused.
  tooShort[68] = 10;  // no device mode's header
  PRINTER_INFO_9W bad{reinterpret_cast<DEVMODEW*>(&tooShort[0])};
  EXPECT_FALSE(SetPrinterW(h, 9, reinterpret_cast<BYTE*>(&bad), 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ClosePrinter(h);
  STO_SetUserId(owner);
}

// A monitor double on port "IP_10.0.0.5": "LM_Small" is 4 bytes, "LM_Odd"
// an answer the store keeps for itself (TRUE), "LM_Fail" another error.
BOOL MonitorData(HANDLE port, DWORD, LPWSTR name, LPWSTR, DWORD, LPWSTR out, DWORD size, DWORD* returned) {
  const std::u16string n = name;
  // The handle must be the one FindServer handed out.
  EXPECT_EQ(port, 0x77u);
  if (n == u"LM_Odd") return 1;
  if (n == u"LM_Fail") {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  *returned = 4;
  if (out == nullptr || size < 4) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, "abcd", 4);
  // Returning 0 with this error code is how the double says that the data was delivered; the
  // caller is expected to turn it into ERROR_SUCCESS.
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

bool FindServer(const char16_t* port, STO_PortServer* out) {
  // Matches the port the fixture gave its printer; for any other port there is no server.
  if (std::u16string(port) != u"IP_10.0.0.5") return false;
  *out = {MonitorData, 0x77};
  return true;
}

TEST_F(PrintersTest, MonitorValuesGoToThePortsMonitor) {
  const HANDLE h = Open(PRINTER_ALL_ACCESS);
  // Written before the finder is set, so this value lands in the store although its name starts
  // with "LM_".
  ASSERT_EQ(SetPrinterDataW(h, u"LM_Fail", REG_BINARY, reinterpret_cast<const BYTE*>("kept"), 4), ERROR_SUCCESS);
  ASSERT_EQ(SetPrinterDataW(h, u"Plain", REG_BINARY, reinterpret_cast<const BYTE*>("mine"), 4), ERROR_SUCCESS);
  STO_SetPortServerFinder(FindServer);
  DWORD type = 0, needed = 0;
  // The monitor's "insufficient buffer" must reach the caller as ERROR_MORE_DATA, the same answer
  // the store gives for its own values.
  EXPECT_EQ(GetPrinterDataW(h, u"LM_Small", &type, nullptr, 0, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(needed, 4u);
  char buf[8] = {};
  EXPECT_EQ(GetPrinterDataW(h, u"LM_Small", &type, reinterpret_cast<BYTE*>(buf), 8, &needed), ERROR_SUCCESS);
  EXPECT_EQ(std::string(buf, needed), "abcd");
  EXPECT_EQ(GetPrinterDataW(h, u"LM_Fail", &type, reinterpret_cast<BYTE*>(buf), 8, &needed), ERROR_SUCCESS);
  EXPECT_EQ(std::string(buf, needed), "kept") << "another outcome leaves the name to the store";
  // The monitor leaves this name to the store, which holds no such value.
  EXPECT_EQ(GetPrinterDataW(h, u"LM_Odd", &type, reinterpret_cast<BYTE*>(buf), 8, &needed), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetPrinterDataW(h, u"Plain", &type, reinterpret_cast<BYTE*>(buf), 8, &needed), ERROR_SUCCESS);
  EXPECT_EQ(std::string(buf, needed), "mine") << "other names stay in the store";
  STO_SetPortServerFinder(nullptr);
  // Without the finder the name is unknown, so the monitor's earlier answer was not kept in the
  // store.
  EXPECT_EQ(GetPrinterDataW(h, u"LM_Small", &type, reinterpret_cast<BYTE*>(buf), 8, &needed), ERROR_FILE_NOT_FOUND);
  ClosePrinter(h);
}

}  // namespace
