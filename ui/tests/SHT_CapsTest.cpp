// Device capabilities and the colour profile of a store printer of the
// sheet model, and the fax destination records written to a settings file
// and the user's store, read back by the sheet and by libvordm.so.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dm/DMA_Access.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/caps/DDD_Caps.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "ui/SHT_Caps.h"

namespace {

// Fixture for the capability, profile and fax tests: the sheet model is open, info_ owns the fax
// list a test builds, and partB_ carries a 0x5A pattern that cannot be mistaken for the zeroed
// buffers it is read back into.
class ShtCapsTest : public DmdModelFixture {
 protected:
  void SetUp() override {
    DmdModelFixture::SetUp();
    // The module directory is switched before the model opens, so anything looked up during
    // opening already sees the new one.
    SYSI_SetModuleDirectory(VORRES_DIR);
    sys_ForgetModuleDirectory();
    OpenModel(kSheetModel);
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT, so the list is released then too. Tests that build
    // no list pass an empty info_ here, which the call has to accept.
    SHT_FreeFaxInfo(&info_);
    DmdModelFixture::TearDown();
  }
  // The printer's defaults as DrvDeviceCapabilities builds them.
  void Defaults(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
    std::memset(devmode, 0, kDevmodeFullSize);
    std::memset(settings, 0, kPrinterSettingsSize);
    uint32_t size = dmd_GetDevmodeSize(1);
    int converted = 0;
    // The returned block is needed only as a sign of success and belongs to the caller, hence the
    // GlobalFree. The results used later are the contents of devmode and settings.
    BYTE* info = dmd_GetPrinterDefaults(printer_, model_, devmode, &size, &converted);
    ASSERT_NE(nullptr, info);
    GlobalFree(info);
    ASSERT_NE(0, dmd_GetPrinterSettings(printer_, settings, model_));
  }
  // n entries, entry i filled with the byte i + 1.
  void MakeList(uint32_t n) {
    // A test may call this several times, so the earlier list is freed before info_ is cleared;
    // the other order would lose the pointer.
    SHT_FreeFaxInfo(&info_);
    info_ = FAXINFO{};
    std::u16string first = u"Sender", second = u"Cover note";
    // The size is in bytes and includes the terminator: "Sender" takes (6 + 1) * 2 = 14.
    std::memcpy(info_.text1, first.c_str(), (first.size() + 1) * 2);
    std::memcpy(info_.text2, second.c_str(), (second.size() + 1) * 2);
    info_.entries = UTL_ListNew();
    for (uint32_t i = 0; i < n; ++i) {
      void* e = GlobalAlloc(GPTR, kFaxEntrySize);
      // Each entry gets its own byte pattern, so entries swapped or shifted on the way show up in
      // a comparison.
      std::memset(e, static_cast<int>(i + 1), kFaxEntrySize);
      ASSERT_EQ(1, UTL_ListPush(info_.entries, i, 0, e));
    }
  }
  std::string SettingsFile() {
    const std::string path = dir_ + "/job.dps";
    // The temporary stream closes at the end of the statement, so the file already exists with
    // exactly one byte when the path is returned. A later test relies on that size.
    std::ofstream(path, std::ios::binary).put('\0');
    return path;
  }
  std::vector<uint8_t> partB_ = std::vector<uint8_t>(kPrivatePartBSize, 0x5A);
  FAXINFO info_{};
};

TEST_F(ShtCapsTest, DeviceCapabilitiesAnswerAsTheDispatchOverThePrintersDefaults) {
  std::vector<BYTE> dmBytes(kDevmodeFullSize), psBytes(kPrinterSettingsSize);
  auto* dm = reinterpret_cast<DRV_DEVMODE*>(dmBytes.data());
  auto* ps = reinterpret_cast<DRV_PRINTER_SETTINGS*>(psBytes.data());
  Defaults(dm, ps);
  // The list must have a single element type, so 99 is written as uint16_t; a bare 99 would be an
  // int and stop the deduction.
  for (uint16_t index : {DC_FIELDS, DC_PAPERS, DC_PAPERSIZE, DC_BINS, DC_SIZE, DC_EXTRA, DC_ENUMRESOLUTIONS,
                         DC_PAPERNAMES, DC_COPIES, DC_COLORDEVICE, DC_DUPLEX, DC_STAPLE, uint16_t{99}}) {
    // Without an output buffer the dispatch gives only its number, which then sizes the buffers
    // below.
    const int32_t n = ddd_DeviceCapsDispatch(printer_, index, nullptr, 7, dm, ps, model_);
    // The cast lets negative answers compare too: -1 becomes 0xFFFFFFFF on both sides.
    EXPECT_EQ(static_cast<DWORD>(n), DrvDeviceCapabilities(printer_, nullptr, index, nullptr, nullptr)) << index;
    // Not every answer is an element count; DC_FIELDS gives a bit mask. Outputs are compared only
    // for numbers that make a reasonable buffer size.
    if (n <= 0 || n > 4096) continue;
    // Outputs of the widest kind (paper names), with a guard behind.
    std::vector<uint8_t> want(static_cast<size_t>(n) * 128 + 16, 0xCC), got(want.size(), 0xCC);
    ddd_DeviceCapsDispatch(printer_, index, want.data(), 7, dm, ps, model_);
    DrvDeviceCapabilities(printer_, nullptr, index, got.data(), nullptr);
    EXPECT_EQ(want, got) << index;
  }
}

TEST_F(ShtCapsTest, DeviceCapabilitiesTakeTheCallersPaperEvenUnmerged) {
  std::vector<BYTE> dmBytes(kDevmodeFullSize), psBytes(kPrinterSettingsSize);
  auto* dm = reinterpret_cast<DRV_DEVMODE*>(dmBytes.data());
  auto* ps = reinterpret_cast<DRV_PRINTER_SETTINGS*>(psBytes.data());
  Defaults(dm, ps);
  // A public-only device mode of 220 bytes on the heap: nothing past it
  // may be read (ASan watches).
  std::vector<BYTE> caller(220, 0);
  const uint16_t publicSize = 220, paper = 1, length = 2794, width = 2159;
  std::memcpy(caller.data() + kDevmodeSizeOffset, &publicSize, 2);
  // Offsets 78, 80 and 82 are dmPaperSize, dmPaperLength and dmPaperWidth of DEVMODEW. The lengths
  // are in tenths of a millimetre, so 2794 by 2159 is Letter, paper 1.
  std::memcpy(caller.data() + 78, &paper, 2);
  std::memcpy(caller.data() + 80, &length, 2);
  std::memcpy(caller.data() + 82, &width, 2);
  // The same paper goes into the full device mode, so the direct dispatch starts from what the
  // caller's short one asks for.
  Set(dm, 8, paper);
  Set(dm, 9, length);
  Set(dm, 10, width);
  auto* mode = reinterpret_cast<DEVMODEW*>(caller.data());
  for (uint16_t index : {DC_PAPERS, DC_SIZE, DC_BINS}) {
    const int32_t n = ddd_DeviceCapsDispatch(printer_, index, nullptr, 7, dm, ps, model_);
    const DWORD got = DrvDeviceCapabilities(printer_, nullptr, index, nullptr, mode);
    // The short mode either merged (7) or not (1): the answer is the same
    // for these indexes.
    EXPECT_TRUE(got == static_cast<DWORD>(n) ||
                got == static_cast<DWORD>(ddd_DeviceCapsDispatch(printer_, index, nullptr, 1, dm, ps, model_)))
        << index;
  }
  // Without a printer the model does not open: flag word 0.
  EXPECT_EQ(static_cast<DWORD>(ddd_DeviceCapsDispatch(0, DC_PAPERS, nullptr, 0, nullptr, nullptr, nullptr)),
            DrvDeviceCapabilities(0, nullptr, DC_PAPERS, nullptr, nullptr));
}

TEST_F(ShtCapsTest, ColourProfileNamesSectionThirteensFile) {
  std::vector<uint8_t> devmode(kDevmodeFullSize, 0);
  auto* mode = reinterpret_cast<DEVMODEW*>(devmode.data());
  const std::u16string name = u"VorS1000.icc";
  // The size counts bytes with the terminator: 12 characters give (12 + 1) * 2 = 26.
  const ULONG needed = static_cast<ULONG>((name.size() + 1) * 2);
  char16_t buffer[64];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  ULONG size = sizeof buffer, flags = 77;
  // A query other than QCP_DEVICEPROFILE fails and leaves the buffer, size and flags as they were;
  // the '#' filler and the 77 make any write visible.
  EXPECT_FALSE(DrvQueryColorProfile(printer_, mode, 1, buffer, &size, &flags));
  EXPECT_EQ(u'#', buffer[0]);
  EXPECT_EQ(sizeof buffer, size);
  EXPECT_EQ(77u, flags);
  EXPECT_FALSE(DrvQueryColorProfile(printer_, nullptr, 0, buffer, &size, &flags));

  size = 0;
  SetLastError(0);
  EXPECT_FALSE(DrvQueryColorProfile(printer_, mode, QCP_DEVICEPROFILE, buffer, &size, &flags));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  EXPECT_EQ(needed, size);
  EXPECT_EQ(u'#', buffer[0]);
  // One byte too few, 25, is refused like 0, and the size is again set to the 26 needed.
  size = needed - 1;
  EXPECT_FALSE(DrvQueryColorProfile(printer_, mode, QCP_DEVICEPROFILE, buffer, &size, &flags));
  EXPECT_EQ(needed, size);

  // The size still holds the 26 reported by the refused call, so this also shows that an exact fit
  // is enough.
  EXPECT_TRUE(DrvQueryColorProfile(printer_, mode, QCP_DEVICEPROFILE, buffer, &size, &flags));
  EXPECT_EQ(name, std::u16string(buffer));
  EXPECT_EQ(QCP_PROFILEDISK, flags);
  // Index 13 is the first character behind the terminator and must be untouched.
  EXPECT_EQ(u'#', buffer[name.size() + 1]);
}

TEST_F(ShtCapsTest, FaxListPacksItsHeadThenItsEntriesInListOrder) {
  MakeList(3);
  std::vector<uint8_t> block(kFaxListHeaderSize + 3 * kFaxEntrySize, 0);
  // The header takes 1442 bytes and an entry 742, so three entries make 1442 + 3 * 742 = 3668.
  ASSERT_EQ(3668u, block.size());
  ASSERT_EQ(1, SHT_PackFaxRecords(block.data(), 3, &info_));
  EXPECT_EQ(std::u16string(u"DFAX001"), std::u16string(reinterpret_cast<const char16_t*>(block.data())));
  // The tag's seven characters and terminator fill bytes 0 to 15; the count follows as two bytes,
  // low byte first.
  EXPECT_EQ(3, block[16] | block[17] << 8);
  EXPECT_EQ(std::u16string(u"Sender"), std::u16string(reinterpret_cast<const char16_t*>(block.data() + 18)));
  EXPECT_EQ(std::u16string(u"Cover note"), std::u16string(reinterpret_cast<const char16_t*>(block.data() + 100)));
  for (uint32_t i = 0; i < 3; ++i) {
    // The first and last byte of each entry are checked, which pins down both its start and its
    // length: entry 1 runs from 2184 to 2925.
    EXPECT_EQ(i + 1, block[1442 + 742 * i]) << i;
    EXPECT_EQ(i + 1, block[1442 + 742 * i + 741]) << i;
  }
  EXPECT_EQ(0, SHT_PackFaxRecords(block.data(), 4, &info_)) << "the list holds only three";
}

TEST_F(ShtCapsTest, FaxListInASettingsFileIsReadBackByTheSheetAndTheValueLibrary) {
  MakeList(3);
  const std::string path = SettingsFile();
  const std::u16string wide = DDD_Wide(path);
  const char watermark[] = "anti-copy";
  // With a file path given, no printer is needed and 0 is passed.
  ASSERT_NE(0, SHT_WriteFaxRecords(0, model_, wide.c_str(), 1, &info_, partB_.data(), watermark, sizeof watermark));

  FAXINFO back{};
  std::vector<uint8_t> partB(kPrivatePartBSize, 0);
  void* extra = nullptr;
  uint32_t extraSize = 0;
  ASSERT_NE(0, SHT_ReadFaxRecords(0, model_, wide.c_str(), 1, &back, partB.data(), &extra, &extraSize));
  EXPECT_EQ(std::u16string(u"Sender"), std::u16string(back.text1));
  EXPECT_EQ(std::u16string(u"Cover note"), std::u16string(back.text2));
  ASSERT_EQ(3, UTL_ListCount(back.entries));
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(0, std::memcmp(UTL_ListNth(back.entries, i), UTL_ListNth(info_.entries, i), kFaxEntrySize)) << i;
  // The extra data comes back with its exact size, here ten bytes including the terminator, in a
  // block the caller must free.
  ASSERT_EQ(sizeof watermark, extraSize);
  EXPECT_EQ(0, std::memcmp(extra, watermark, sizeof watermark));
  // The first two bytes of part B are left out of the comparison; only the rest has to come back
  // unchanged.
  EXPECT_EQ(0, std::memcmp(partB.data() + 2, partB_.data() + 2, kPrivatePartBSize - 2));
  GlobalFree(extra);
  SHT_FreeFaxInfo(&back);

  // libvordm.so finds the file through setting 374 and hands its fax list
  // back whole.
  void* vordm = dlopen(VORDM_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, vordm) << dlerror();
  using Replace = int32_t (*)(const DMAINFO*, DMA_RECORD_SET*);
  using Count = int32_t (*)(const void*, uint16_t*);
  auto replace = reinterpret_cast<Replace>(dlsym(vordm, "DMA_ReplaceDocProp"));
  auto count = reinterpret_cast<Count>(dlsym(vordm, "DMA_GetFaxAddressNum"));
  ASSERT_NE(nullptr, replace);
  ASSERT_NE(nullptr, count);
  // Both blocks are cleared so that setting 374 is the only thing that leads the library to the
  // file.
  std::fill(dm_.begin(), dm_.end(), 0);
  std::fill(ps_.begin(), ps_.end(), 0);
  const char16_t* name = wide.c_str();
  // A string setting is passed as the address of the pointer, with its size in bytes including the
  // terminator.
  ASSERT_EQ(DMA_OK, dma_SetValueEx(374, dm(), ps(), DMA_TYPE_STRING, static_cast<uint32_t>((wide.size() + 1) * 2),
                                   &name));
  DMAINFO dinfo{};
  dinfo.devmode = reinterpret_cast<struct DRV_DEVMODE*>(dm());
  dinfo.settings = reinterpret_cast<struct DRV_PRINTER_SETTINGS*>(ps());
  std::vector<uint8_t> ndev(8192), qlw(1024), fax(8192);
  DMA_RECORD_SET records{ndev.data(), static_cast<uint32_t>(ndev.size()), qlw.data(),
                         static_cast<uint32_t>(qlw.size()), fax.data(), static_cast<uint32_t>(fax.size())};
  ASSERT_EQ(DMA_R_OK, replace(&dinfo, &records));
  uint16_t n = 0;
  ASSERT_EQ(DMA_R_OK, count(fax.data(), &n));
  EXPECT_EQ(3, n);
  std::vector<uint8_t> packed(3668, 0);
  ASSERT_EQ(1, SHT_PackFaxRecords(packed.data(), 3, &info_));
  // Only the first 3668 bytes of the larger output buffer are compared, against a fresh packing of
  // the same list.
  EXPECT_EQ(0, std::memcmp(fax.data(), packed.data(), packed.size()));
  dlclose(vordm);
}

TEST_F(ShtCapsTest, FaxListInTheUsersStoreAndWithoutOne) {
  MakeList(2);
  // A null path with kStoreUser sends the records to the user's store of this printer, so a
  // printer handle is required here.
  ASSERT_NE(0, SHT_WriteFaxRecords(printer_, model_, nullptr, kStoreUser, &info_, partB_.data(), nullptr, 0));
  FAXINFO back{};
  std::vector<uint8_t> partB(kPrivatePartBSize, 0);
  ASSERT_NE(0, SHT_ReadFaxRecords(printer_, model_, nullptr, kStoreUser, &back, partB.data(), nullptr, nullptr));
  EXPECT_EQ(2, UTL_ListCount(back.entries));
  SHT_FreeFaxInfo(&back);
  // The sheet's own write stores no list; the read without a record
  // reads part B alone.
  ASSERT_NE(0, SHT_WriteFaxRecords(printer_, model_, nullptr, kStoreUser, nullptr, partB_.data(), nullptr, 0));
  ASSERT_NE(0, SHT_ReadFaxRecords(printer_, model_, nullptr, kStoreUser, &back, partB.data(), nullptr, nullptr));
  // The two entries written before must be gone: a write without a list replaces the earlier one
  // and does not leave it standing.
  EXPECT_EQ(nullptr, back.entries);
  // The fax output is optional, but a printer and a part B buffer are not: leaving out either
  // makes the read return 0.
  EXPECT_NE(0, SHT_ReadFaxRecords(printer_, model_, nullptr, kStoreUser, nullptr, partB.data(), nullptr, nullptr));
  EXPECT_EQ(0, SHT_ReadFaxRecords(0, model_, nullptr, kStoreUser, nullptr, partB.data(), nullptr, nullptr));
  EXPECT_EQ(0, SHT_ReadFaxRecords(printer_, model_, nullptr, kStoreUser, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(ShtCapsTest, FaxListsBeyondSixteenBitsOrCutShortAreRefused) {
  const std::string path = SettingsFile();
  const std::u16string wide = DDD_Wide(path);
  // 87 entries need 1442 + 87 * 742 = 65996 bytes, more than the 65535 that sixteen bits can hold;
  // 86 need 65254 and are the most that fit.
  MakeList(87);
  EXPECT_EQ(0, SHT_WriteFaxRecords(0, model_, wide.c_str(), 1, &info_, partB_.data(), nullptr, 0));
  std::ifstream untouched(path, std::ios::binary | std::ios::ate);
  // Opened at its end, the file reports its size: still the single byte SettingsFile put there.
  EXPECT_EQ(1, untouched.tellg()) << "nothing was written";
  MakeList(86);
  ASSERT_NE(0, SHT_WriteFaxRecords(0, model_, wide.c_str(), 1, &info_, partB_.data(), nullptr, 0));
  FAXINFO back{};
  std::vector<uint8_t> partB(kPrivatePartBSize, 0);
  ASSERT_NE(0, SHT_ReadFaxRecords(0, model_, wide.c_str(), 1, &back, partB.data(), nullptr, nullptr));
  EXPECT_EQ(86, UTL_ListCount(back.entries));
  SHT_FreeFaxInfo(&back);

  // A raw list whose count claims more entries than its block holds.
  MakeList(3);
  const size_t whole = kFaxListHeaderSize + 3 * kFaxEntrySize;
  // The block is one byte short while its header still says three entries. The unpacking gets no
  // size argument, only this GlobalAlloc block.
  auto* raw = static_cast<uint8_t*>(GlobalAlloc(GPTR, whole - 1));
  std::vector<uint8_t> packed(whole, 0);
  ASSERT_EQ(1, SHT_PackFaxRecords(packed.data(), 3, &info_));
  std::memcpy(raw, packed.data(), whole - 1);
  EXPECT_EQ(0, SHT_UnpackFaxRecords(&back, raw));
  EXPECT_EQ(nullptr, back.entries) << "nothing of a list cut short is kept";
  GlobalFree(raw);
  // And a settings file cut inside its fax list.
  ASSERT_NE(0, SHT_WriteFaxRecords(0, model_, wide.c_str(), 1, &info_, partB_.data(), nullptr, 0));
  // Dropping only the last byte is the smallest cut, and the read must still refuse the file and
  // leave no list behind.
  ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(std::ifstream(path, std::ios::ate).tellg()) - 1));
  EXPECT_EQ(0, SHT_ReadFaxRecords(0, model_, wide.c_str(), 1, &back, partB.data(), nullptr, nullptr));
  EXPECT_EQ(nullptr, back.entries);
}

}  // namespace
