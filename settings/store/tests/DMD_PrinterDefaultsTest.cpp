// Device-mode sizes, the settings-file path of a registered printer's model,
// the printer's defaults with the enforced presets, the validity test and
// the model's form list.
#include "settings/store/DMD_PrinterDefaults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/StoreAdmin.h"
#include "platform/store/tests/StoreFixture.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/VST_Store.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Checks device-mode sizes, the item ranges and the printable test on plain buffers first, then
// runs the defaults and form-list code against a printer registered in a test store. PrinterModel
// registers a driver and a printer in SetUp and leaves the model closed, so that a test can write
// a settings file before it calls Open. Open swaps the settings read from the module directory for
// those of the test's own file. FormList builds on this with extra paper records and spooler forms
// that must exist before the list is built. TearDown releases the list, the model and the printer
// in that order.
TEST(DevmodeSizes, FormsCompareAsSixteenBits) {
  // Only the low sixteen bits of the form count: 0x10001 is taken as 1 and gives 1576, 0x10000 is
  // taken as 0 and gives 5552.
  struct Case {
    uint32_t form, size;
  } cases[] = {{0, 5552}, {1, 1576}, {2, 5552}, {0x10001, 1576}, {0x10000, 5552}};
  for (const Case& c : cases) EXPECT_EQ(c.size, dmd_GetDevmodeSize(c.form)) << std::hex << c.form;
  std::vector<BYTE> a(kDevmodeFullSize, 0xAA), b(kDevmodeFullSize, 0);
  auto* da = reinterpret_cast<DRV_DEVMODE*>(a.data());
  auto* db = reinterpret_cast<DRV_DEVMODE*>(b.data());
  // Form 1 must move exactly 1576 bytes, so byte 1575 is the last one copied and byte 1576 keeps
  // the target's 0.
  dmd_CopyDevmode(db, da, 1);
  EXPECT_EQ(0xAA, b[1575]);
  EXPECT_EQ(0, b[1576]);
  // The same boundary holds for clearing, and here too 0x10001 counts as form 1: byte 1575 is
  // zeroed, byte 1576 keeps its 0xAA.
  EXPECT_EQ(0, dmd_InitDevmode(da, 0x10001));
  EXPECT_EQ(0, a[1575]);
  EXPECT_EQ(0xAA, a[1576]);
}

TEST(DevmodeSizes, RangeAccessors) {
  uint16_t block = 9;
  EXPECT_EQ(1, dma_GetRangeBlock(0, &block));
  EXPECT_EQ(DMA_BLOCK_DEVMODE, block);
  EXPECT_EQ(1, dma_GetRangeBlock(6, &block));
  EXPECT_EQ(DMA_BLOCK_PRIVATE_B, block);
  EXPECT_EQ(1, dma_GetRangeBlock(9, &block));
  EXPECT_EQ(DMA_BLOCK_SETTINGS, block);
  // Range 11 is the last one. Both accessors report 0 for range 12 instead of reading past the
  // table, and so does an item index beyond a range's array.
  EXPECT_EQ(0, dma_GetRangeBlock(12, &block));
  EXPECT_EQ(kDmaRanges[11].items[0].id, dma_GetRangeItemID(11, 0));
  EXPECT_EQ(0, dma_GetRangeItemID(12, 0));
  EXPECT_EQ(0, dma_GetRangeItemID(11, 100000)) << "past the array's end";
}

// Each of the four items is checked by its real handler: a device mode
// passes only with all four valid, and any one of them out of its set
// fails it.
TEST(DevmodeSizes, PrintableNeedsFourValidItems) {
  std::vector<BYTE> bytes(kDevmodeFullSize, 0);
  auto* dm = reinterpret_cast<DRV_DEVMODE*>(bytes.data());
  // Reads the item first to learn its type and size, then writes the new value with the same ones,
  // so the table of items below needs no types. The settings block can be null because these items
  // are held in the device mode.
  auto set = [dm](DDMID id, uint32_t value) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) BYTE raw[8] = {};
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, dm, nullptr, &type, &size, raw)) << id;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm, nullptr, type, size, &value)) << id;
  };
  EXPECT_EQ(0, dmd_CheckPrintable(dm)) << "all zero";
  // Each pair holds a value the item accepts and a neighbouring one it refuses, such as 220 and
  // 221 for item 4.
  struct Item {
    DDMID id;
    uint32_t valid, invalid;
  } items[] = {{2, 0x401, 0x400}, {4, 220, 221}, {5, 1356, 1357}, {258, 0x1003, 0x1004}};
  for (const Item& i : items) set(i.id, i.valid);
  EXPECT_EQ(1, dmd_CheckPrintable(dm));
  // One item at a time is spoiled and then restored, so a failure can only come from the item
  // named in the message.
  for (const Item& i : items) {
    set(i.id, i.invalid);
    EXPECT_EQ(0, dmd_CheckPrintable(dm)) << i.id;
    set(i.id, i.valid);
  }
  set(4, 1576);
  set(5, 5356);
  // Items 4 and 5 accept more than one value each: 1576 and 5356 pass just as 220 and 1356 did.
  EXPECT_EQ(1, dmd_CheckPrintable(dm)) << "the short form with the large private part";
  EXPECT_EQ(0, dmd_CheckPrintable(nullptr));
}

// The colour fixture's printer.  Its settings file would be VC5200L.cfg in
// the module directory, which other tests' models read too: the tests here
// write theirs into the store's folder and attach it to the model.
class PrinterModel : public StoreTest {
 protected:
  // Leaves model_ null on purpose. A test calls WriteCfg, if it needs a settings file, and then
  // Open.
  void SetUp() override {
    StoreTest::SetUp();
    char16_t dir[300] = {};
    // The buffer's size is passed in bytes, not in characters.
    ASSERT_EQ(1, sys_GetModuleDirectory(dir, sizeof dir));
    moduleDir_ = dir;
    cfg_ = dir_ + "/settings.cfg";
    // DataFile asks the virtual ExtraRecords, so a derived fixture decides here which data file
    // the driver is registered with. The string must outlive the STO_AddDriver call, since the
    // spec holds only a pointer into it.
    const std::u16string path = DDD_Wide(DataFile());
    STO_DriverSpec d{u"Vor Colour 5200", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(),
                     u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
    STO_PrinterSpec p{u"Colour", u"Vor Colour 5200", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
    // Opened without requested rights; code that changes the printer's forms opens a second handle
    // with full access.
    ASSERT_TRUE(OpenPrinterW(u"Colour", &printer_, nullptr));
  }
  // The form list hangs on the model, so it goes before the model is closed, and the printer
  // handle closes after the model opened from it. Tests that never got a model skip the first two
  // steps.
  void TearDown() override {
    if (model_ != nullptr) {
      vst_FreeStore(model_);
      ddd_ClosePrinterModel(model_);
    }
    ClosePrinter(printer_);
    StoreTest::TearDown();
  }
  // The committed data file, or one generated from the fixture's
  // description with extra records in its main file.
  virtual std::string ExtraRecords() const { return ""; }
  std::string DataFile() {
    const std::string extra = ExtraRecords();
    if (extra.empty()) return std::string(DDD_FIXTURES) + "/VC5200.DDD";
    std::ifstream in(std::string(DDD_FIXTURES) + "/colour.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string description = text.str();
    // The extra records go in just before the linked file's part, which makes them the last
    // records of the main file.
    const size_t at = description.find("file linked");
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand in
    // a function that returns a string.
    EXPECT_NE(std::string::npos, at);
    description.insert(at, extra);
    const std::string source = dir_ + "/colour.txt";
    // The unnamed stream closes at the end of this statement, so the whole description is on disk
    // when the generator starts on the next line.
    std::ofstream(source, std::ios::binary) << description;
    EXPECT_EQ(0, std::system((std::string(DDDGEN_PATH) + " " + source + " " + dir_ + " >/dev/null 2>&1").c_str()));
    return dir_ + "/VC5200.DDD";
  }
  // The stream closes on return, so the text is complete on disk before Open reads it.
  void WriteCfg(const std::string& text) {
    std::ofstream out(cfg_, std::ios::binary);
    out << text;
  }
  // Opens the model as the driver would, then replaces the two things it took from its settings
  // file: the presets and the value store. Both are read again from cfg_, and if that file does
  // not exist both end up null. Call it after WriteCfg, since later changes to the file are not
  // read.
  void Open() {
    model_ = ddd_OpenPrinterModel(printer_);
    ASSERT_NE(nullptr, model_);
    const std::u16string path = DDD_Wide(cfg_);
    uint16_t error = 0;
    // The presets are looked up by the model's name, which comes back as a global block that the
    // caller frees.
    char16_t* name = ddd_GetModelName(model_, &error);
    ASSERT_NE(nullptr, name);
    // The old presets and, below, the old store are released before their pointers are
    // overwritten; otherwise they would leak.
    ddd_FreeValueAttrs(model_->specialFiles);
    model_->specialFiles = ddd_LoadValueAttrFile(name, path.c_str());
    GlobalFree(name);
    vst_Close(model_->valueStore);
    model_->valueStore = vst_Open(path.c_str(), 1);
  }
  HANDLE printer_ = 0;
  // Null until Open; TearDown relies on that.
  DDD_MODEL* model_ = nullptr;
  std::u16string moduleDir_;
  std::string cfg_;
  std::vector<BYTE> dm_ = std::vector<BYTE>(kDevmodeFullSize, 0);
  std::vector<BYTE> ps_ = std::vector<BYTE>(kPrinterSettingsSize, 0);
  DRV_DEVMODE* dm() { return reinterpret_cast<DRV_DEVMODE*>(dm_.data()); }
  DRV_PRINTER_SETTINGS* ps() { return reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps_.data()); }
};

TEST_F(PrinterModel, SettingsFileIsTheLinkedNameWithCfgInTheModuleDirectory) {
  // No WriteCfg here, so Open points the model at a file that does not exist. The path asked for
  // next is still the module directory's, because Open changes what was loaded and not how the
  // path is formed.
  Open();
  char16_t* path = ddd_GetValueStorePath(model_);
  ASSERT_NE(nullptr, path);
  EXPECT_EQ(std::u16string(path), moduleDir_ + u"VC5200L.cfg");
  GlobalFree(path);
  EXPECT_EQ(nullptr, model_->specialFiles) << "no file: no presets";
  EXPECT_EQ(nullptr, model_->valueStore);
  EXPECT_EQ(nullptr, ddd_GetValueStorePath(nullptr));
}

TEST_F(PrinterModel, DefaultsAreConvertedAndTakeTheEnforcedPresets) {
  // One file feeds both readers: the section named after the model, with underscores for its
  // spaces, gives the presets, and the store is opened on the same path.
  WriteCfg("[Vor_Colour_5200]\nduplex.default=2\nMONOCOLOR_PRINT=on\n[DME,1]\nbin.TRAY2=7\n");
  Open();
  ASSERT_NE(nullptr, model_->specialFiles);
  ASSERT_NE(nullptr, model_->valueStore);
  EXPECT_EQ(1, vst_HasStoreSection(model_->valueStore));

  uint32_t size = kDevmodeFullSize;
  // Starts at 7 so that the 1 checked below can only have been written by the call.
  int converted = 7;
  BYTE* block = dmd_GetPrinterDefaults(printer_, model_, dm(), &size, &converted);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(1, converted);
  // The size goes in as the room in the buffer, 5552, and comes back as the length of the device
  // mode written, 1576.
  EXPECT_EQ(kDevmodeShortSize, size);
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(block);
  // The returned block's device-mode pointer leads into the test's own buffer, so the device mode
  // stays readable after the block is freed.
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(dm()), info->pDevMode);
  // No stored device mode: the model's defaults, named after the printer.
  EXPECT_EQ(1, dmd_CheckPrintable(dm()));
  EXPECT_EQ(u"Colour", std::u16string(reinterpret_cast<const char16_t*>(dm()->bytes)));
  EXPECT_EQ(1u, dma_GetValueAsInt(dm(), nullptr, 270, DMA_TYPE_USHORT)) << "enforced";
  // A default-only preset is not taken; the model has no two-sided
  // default, so the mode is one-sided, as a printer without the unit.
  EXPECT_EQ(1u, dma_GetValueAsInt(dm(), nullptr, 16, DMA_TYPE_SHORT)) << "a default only";
  GlobalFree(block);
}

TEST_F(PrinterModel, DefaultsFailWithTheirSteps) {
  Open();
  uint32_t size = kDevmodeFullSize;
  int converted = 7;
  // 100 bytes hold not even the short device mode of 1576. The call returns null and still resets
  // the converted flag from 7 to 0.
  size = 100;
  EXPECT_EQ(nullptr, dmd_GetPrinterDefaults(printer_, model_, dm(), &size, &converted));
  EXPECT_EQ(0, converted);
  EXPECT_EQ(nullptr, dmd_GetPrinterDefaults(printer_, model_, nullptr, &size, &converted));
}

class FormList : public PrinterModel {
 protected:
  // The order matters: the base registers the printer that AddForm opens, and the settings file
  // must be written before Open reads it. The mode in the file is not enough by itself, so setting
  // 5201 is switched on as well; a test below clears it and gets no list.
  void SetUp() override {
    PrinterModel::SetUp();
    WriteCfg("[DME,1]\nformdb.mode=1\n");
    // A user paper of the model, and a form named like a model paper.
    AddForm(u"User paper 1", 100000, 150000);
    // A4 in size, but named like a model paper, so it must not be added a second time.
    AddForm(u"Custom size", 210000, 297000);
    // A4 in size with a name that no model paper has: this is a form the list must add.
    AddForm(u"Poster", 210000, 297000);
    AddForm(u"A4 cut", 200000, 287000);
    AddForm(u"Form limits", 210000, 297000);
    Open();
    const uint32_t on = 1;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(5201, dm(), ps(), DMA_TYPE_FLAG, 4, &on));
  }
  // Only forms of A4's size fit the device: the limits paper's extents are
  // A4 less its margins (20 + 20) at both ends.
  std::string ExtraRecords() const override {
    // In tenths of a millimetre, 2100 - 40 = 2060 and 2970 - 40 = 2930. Both pairs of the extent
    // record are equal, which leaves exactly one size that fits.
    return "record 17 263 main 263 2060 2930 2060 2930\n"
           "record 10 262 main 262 \"Form limits\" 0 210 263 212 400 0 0 0 400\n";
  }
  // Sizes are in thousandths of a millimetre, so 210000 is 210 mm. The printable area is set to
  // the whole sheet.
  void AddForm(const char16_t* name, LONG w, LONG l) {
    FORM_INFO_1W form{0, const_cast<char16_t*>(name), {w, l}, {0, 0, w, l}};
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = 0;
    ASSERT_TRUE(OpenPrinterW(u"Colour", &h, &admin));
    EXPECT_TRUE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&form)));
    ClosePrinter(h);
  }
  // The printer's forms of A4's size whose names no model paper has: what
  // the list must add, read straight from the spooler.
  std::vector<std::u16string> ExpectedAdded() {
    DWORD needed = 0, count = 0;
    // The first call has no buffer and only reports the bytes needed; the second one fills a
    // buffer of that size.
    EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(EnumFormsW(printer_, 1, buffer.data(), needed, &needed, &count));
    const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
    std::vector<std::u16string> out;
    const std::vector<std::u16string> papers{u"A4",           u"Letter", u"A3",         u"Custom size",
                                             u"User paper 1", u"A4 cut", u"Form limits"};
    for (DWORD i = 0; i < count; ++i) {
      const std::u16string name = forms[i].pName;
      bool paper = false;
      for (const auto& p : papers) paper = paper || p == name;
      // i counts from 0, so i + 1 != 9 leaves out the spooler's ninth form, the one that belongs
      // to A4.
      if (!paper && forms[i].Size.cx == 210000 && forms[i].Size.cy == 297000 && i + 1 != 9) out.push_back(name);
    }
    return out;
  }
};

TEST_F(FormList, ModelPapersThenFittingPrinterFormsFrom512) {
  ASSERT_EQ(1u, vst_GetFormDbValue(model_, ps()));
  ASSERT_EQ(VST_OK, vst_BuildFormList(printer_, model_, ps()));
  ASSERT_EQ(1, ddd_HasFormList(model_));
  uint16_t count = 0;
  ASSERT_EQ(VST_OK, vst_CountEntries(model_, &count, kVstCountModel));
  EXPECT_EQ(7, count) << "the fixture's six papers and the limits paper";
  const std::vector<std::u16string> added = ExpectedAdded();
  ASSERT_FALSE(added.empty());
  ASSERT_EQ(VST_OK, vst_CountEntries(model_, &count, kVstCountPrinter));
  EXPECT_EQ(added.size(), count) << "\"Custom size\" is a model paper and not added again";
  ASSERT_EQ(VST_OK, vst_CountEntries(model_, &count, kVstCountBothLessUser));
  // This count leaves out the custom size, hence one less: with one added form it is 7 + 1 - 1 =
  // 7.
  EXPECT_EQ(7 + added.size() - 1, count);
  for (size_t i = 0; i < added.size(); ++i) {
    // Added forms get consecutive codes in the spooler's order: the first is 512, the second 513.
    const uint16_t code = static_cast<uint16_t>(512 + i);
    const char16_t* name = nullptr;
    ASSERT_EQ(VST_OK, vst_FindEntry(model_, kVstByCode, &code, kVstWhatName, &name));
    EXPECT_EQ(added[i], name);
  }
  // A4 (code 9) is the printer's form 9; sizes in tenths of a millimetre.
  const uint16_t a4 = 9;
  uint16_t index = 0;
  EXPECT_EQ(VST_OK, vst_FindEntry(model_, kVstByCode, &a4, kVstWhatIndex, &index));
  EXPECT_EQ(9, index);
  int32_t size[2] = {};
  EXPECT_EQ(VST_OK, vst_FindEntry(model_, kVstByName, u"User paper 1", kVstWhatSize, size));
  // The form was added as 100000 by 150000 thousandths of a millimetre, which is 1000 by 1500
  // tenths.
  EXPECT_EQ(1000, size[0]);
  EXPECT_EQ(1500, size[1]);
  const uint16_t none = 999;
  // A code that no entry has and a search kind that does not exist give different errors.
  EXPECT_EQ(-3, vst_FindEntry(model_, kVstByCode, &none, kVstWhatCode, &index));
  EXPECT_EQ(VST_ERR_BAD, vst_FindEntry(model_, 7, &none, kVstWhatCode, &index));
  SIZEL s{}, p{}, lb{}, rt{};
  EXPECT_EQ(VST_OK, vst_GetEntryInfo(model_, 9, &s, &p, &lb, &rt));
  EXPECT_EQ(2100, s.cx);
  EXPECT_EQ(2970, s.cy);

  void* column = nullptr;
  uint32_t bytes = 0;
  // Starts at -2 because -1 is a real answer: the column holds no custom size.
  int32_t user = -2;
  ASSERT_EQ(VST_OK, vst_GetColumn(model_, kVstWhatCode, &column, &bytes, 1, &user));
  // Codes take two bytes each, and the argument 1 keeps the custom size in the column.
  EXPECT_EQ((7 + added.size()) * 2, bytes);
  EXPECT_EQ(4, user) << "the custom size is the fifth paper";
  uint16_t fifth = 0;
  // The fifth code starts at byte 4 * 2 = 8.
  std::memcpy(&fifth, static_cast<uint8_t*>(column) + 8, 2);
  EXPECT_EQ(256, fifth);
  GlobalFree(column);
  // With 0 the custom size is left out, so the column is one code shorter and its position is -1.
  ASSERT_EQ(VST_OK, vst_GetColumn(model_, kVstWhatCode, &column, &bytes, 0, &user));
  EXPECT_EQ((6 + added.size()) * 2, bytes);
  EXPECT_EQ(-1, user);
  GlobalFree(column);
  EXPECT_EQ(VST_OK, vst_FreeStore(model_));
  EXPECT_EQ(0, ddd_HasFormList(model_));
}

TEST_F(FormList, IsBuiltOnlyWhenAskedForAndFailsWithoutAPapersForm) {
  const uint32_t off = 0;
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5201, dm(), ps(), DMA_TYPE_FLAG, 4, &off));
  // Switched off is not an error: the call succeeds and simply leaves the model without a list.
  EXPECT_EQ(VST_OK, vst_BuildFormList(printer_, model_, ps()));
  EXPECT_EQ(0, ddd_HasFormList(model_));
  const uint32_t on = 1;
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5201, dm(), ps(), DMA_TYPE_FLAG, 4, &on));
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = 0;
  ASSERT_TRUE(OpenPrinterW(u"Colour", &h, &admin));
  ASSERT_TRUE(DeleteFormW(h, u"User paper 1"));
  ClosePrinter(h);
  // A model paper whose form is gone from the printer fails the whole build, and no partial list
  // stays behind.
  EXPECT_EQ(VST_ERR_BAD, vst_BuildFormList(printer_, model_, ps()));
  EXPECT_EQ(0, ddd_HasFormList(model_));
  uint16_t count = 0;
  // Counting without a list and counting without a model are told apart by their error codes.
  EXPECT_EQ(VST_ERR_INDEX, vst_CountEntries(model_, &count, kVstCountBoth));
  EXPECT_EQ(VST_ERR_NULL, vst_CountEntries(nullptr, &count, kVstCountBoth));
}

}  // namespace
