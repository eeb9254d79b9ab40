// Conversion of old device modes and settings blocks, the user settings
// record table, the printer's settings block from printer data, the
// effective values and the conversion request.  Old device modes are made
// here byte by byte from their layout's field offsets, not by the code
// under test.
#include "settings/store/DMD_DefaultsConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/USR_Store.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Checks that device modes and settings blocks of older layouts arrive in the current layout, and
// that unusable input is replaced by defaults. The Convert fixture builds reference defaults for
// the colour model; tests then convert into dm_ or a local block and read fields back by
// identifier. For the device mode and settings block conversions, 0 means converted, 1 copied as
// current, 2 replaced by defaults and -1 a missing printer or model. OldDevmode supplies the old
// inputs: 220 public bytes with the private part A directly behind them.
struct OldDevmode {
  std::vector<BYTE> bytes;
  // The sizes written at 68 and 70 agree with the buffer's length, so a test that wants a mismatch
  // has to cut the bytes afterwards. Part A opens with the two versions at 220 and 222 and the
  // model name at 224. The name's 15 characters end at byte 253, so extra must be at least 34.
  OldDevmode(uint16_t layout, uint16_t content, uint16_t extra) : bytes(220u + extra, 0) {
    Put16(64, 0x0401);
    Put16(68, 220);
    Put16(70, extra);
    Put16(220, layout);
    Put16(222, content);
    const char16_t name[] = u"Vor Colour 5200";
    for (size_t i = 0; name[i] != 0; ++i) Put16(224 + 2 * i, name[i]);
  }
  // Stores the low 16 bits with the low byte first, so 0x0401 becomes 01 04. Going byte by byte
  // lets the offset be odd; at + 1 must lie inside the buffer.
  void Put16(size_t at, uint32_t v) {
    bytes[at] = static_cast<BYTE>(v);
    bytes[at + 1] = static_cast<BYTE>(v >> 8);
  }
  // The low half goes first, which keeps the value little-endian: 0x200 at 288 leaves the bytes 00
  // 02 00 00.
  void Put32(size_t at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
  }
  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};

// A failed read is reported but does not stop the test, and the zeroed buffer then makes the
// result 0. One and two byte values are copied at their own width into a zeroed v, so the upper
// bytes are 0 in the comparison.
uint32_t GetPs(DRV_PRINTER_SETTINGS* ps, DDMID id) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  EXPECT_EQ(DMA_OK, dma_GetValueEx(id, nullptr, ps, &type, &size, raw)) << id;
  uint32_t v = 0;
  std::memcpy(&v, raw, size == 1 || size == 2 ? size : 4);
  return v;
}

// For a text, the value in raw is a pointer to the characters, not the characters themselves. A
// null pointer comes back as "?" so that a missing text cannot be mistaken for an empty one. The
// text must end in a zero character, because the loop has no other limit.
std::u16string TextPs(DRV_PRINTER_SETTINGS* ps, DDMID id) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  EXPECT_EQ(DMA_OK, dma_GetValueEx(id, nullptr, ps, &type, &size, raw)) << id;
  const BYTE* text = nullptr;
  std::memcpy(&text, raw, sizeof text);
  if (text == nullptr) return u"?";
  // Texts lie at any byte offset of the block.
  std::u16string out;
  for (size_t i = 0;; i += 2) {
    const char16_t c = static_cast<char16_t>(text[i] | (text[i + 1] << 8));
    if (c == 0) return out;
    out += c;
  }
}

// defaults_ is the reference that a refused conversion has to reproduce, so tests alter copies of
// it and leave the member itself unchanged.
class Convert : public DmdModelFixture {
 protected:
  // The model has to be open before dmd_BuildDefaults can run on model_. The printer name matters
  // too: the conversions below pass the same "Printer", so their defaults can equal these byte for
  // byte.
  void SetUp() override {
    DmdModelFixture::SetUp();
    OpenModel(kColourModel);
    ASSERT_EQ(1, dmd_BuildDefaults(model_, defaults(), nullptr, u"Printer"));
  }
  DRV_DEVMODE* defaults() { return reinterpret_cast<DRV_DEVMODE*>(defaults_.data()); }
  // Cuts to 1576 bytes, which is 220 public bytes plus 1356 of part A. Comparisons made through it
  // therefore ignore part B. The vector must hold at least that many bytes.
  std::vector<BYTE> Short(const std::vector<BYTE>& v) { return std::vector<BYTE>(v.begin(), v.begin() + 1576); }
  std::vector<BYTE> defaults_ = std::vector<BYTE>(kDevmodeFullSize, 0);
};

TEST_F(Convert, CurrentVersionsAreCopiedByteForByte) {
  std::vector<BYTE> old = defaults_;
  // Marks a stretch inside part A with the low byte of its offset, starting with 0x58 at 600.
  // Without the pattern, a conversion that rebuilt the defaults would look the same as a copy.
  for (size_t i = 600; i < 700; ++i) old[i] = static_cast<BYTE>(i);
  EXPECT_EQ(1, dmc_ConvertDevmode(reinterpret_cast<DRV_DEVMODE*>(old.data()), dm(), u"Printer", model_));
  EXPECT_EQ(Short(old), Short(dm_));
}

TEST_F(Convert, UnreadableOrForeignDevmodesBecomeDefaults) {
  struct Case {
    const char* what;
    uint16_t extra;
    const char16_t* name;
    uint16_t spec;
  } cases[] = {{"part A too short for its header", 68, u"Vor Colour 5200", 0x401},
               {"another model", 1356, u"Vor Colour 9999", 0x401},
               {"another specification", 1356, u"Vor Colour 5200", 0x400}};
  // Every row starts from a fresh copy of valid defaults and changes one property, so a result of
  // 2 can be put down to that property. The size goes to byte 70, the specification to 64 and the
  // name to 224.
  for (const Case& c : cases) {
    std::vector<BYTE> old = defaults_;
    old[70] = static_cast<BYTE>(c.extra);
    old[71] = static_cast<BYTE>(c.extra >> 8);
    old[64] = static_cast<BYTE>(c.spec);
    old[65] = static_cast<BYTE>(c.spec >> 8);
    // The whole 32-character name field is rewritten, with zeros after the end of the name, so
    // nothing of the former name remains.
    for (size_t i = 0; i < 32; ++i) {
      const char16_t ch = i < std::char_traits<char16_t>::length(c.name) ? c.name[i] : 0;
      old[224 + 2 * i] = static_cast<BYTE>(ch);
      old[225 + 2 * i] = static_cast<BYTE>(ch >> 8);
    }
    // The mark in part A would show up in the comparison if old bytes were carried over. Filling
    // the output with 0xEE likewise keeps the previous row's defaults from passing for this row's
    // result.
    old[1000] = 0x5A;
    std::fill(dm_.begin(), dm_.end(), 0xEE);
    EXPECT_EQ(2, dmc_ConvertDevmode(reinterpret_cast<DRV_DEVMODE*>(old.data()), dm(), u"Printer", model_)) << c.what;
    EXPECT_EQ(Short(defaults_), Short(dm_)) << c.what;
  }
}

// A device mode of layout 0x4004: the old offsets land on the identifiers
// of today, and the repair steps derive the new ones.
OldDevmode Make4004() {
  // The buffer is 220 + 4700 = 4920 bytes long, so the offsets used below, up to 1882, fit inside
  // it.
  OldDevmode old(0x4004, 0x1000, 4700);
  old.Put16(86, 3);                   // dmCopies
  old.Put32(304, 1);                  // old collate switch
  old.Put16(312, 12);                 // old media code
  old.Put16(342, 2);                  // 270
  // This layout keeps the switches as 32-bit values counted from 1304 at offset 936, so 1308 lies
  // at 952, 1309 at 956 and 1311 at 964. Only 1308 and 1309 are set, from which the test expects
  // 454 to be 1 and 455 to be 2.
  old.Put32(936 + 4 * (1308 - 1304), 1);
  old.Put32(936 + 4 * (1311 - 1304), 0);
  old.Put32(936 + 4 * (1306 - 1304), 0);
  old.Put32(936 + 4 * (1309 - 1304), 1);
  old.Put16(1882, 4);                 // 351
  old.Put16(1352, 25);                // old limit of 323
  return old;
}

TEST_F(Convert, Layout4004FieldsLandOnTheirIdentifiers) {
  OldDevmode old = Make4004();
  ASSERT_EQ(0, dmc_ConvertDevmodeSized(old.bytes.data(), old.size(), dm(), u"Printer", model_, 0));
  EXPECT_EQ(3u, Get(dm(), 12));
  EXPECT_EQ(1u, Get(dm(), 18));
  EXPECT_EQ(2u, Get(dm(), 270));
  EXPECT_EQ(4u, Get(dm(), 351));
  EXPECT_EQ(1u, Get(dm(), 454)) << "1308 alone";
  EXPECT_EQ(2u, Get(dm(), 455)) << "1309 alone";
  EXPECT_EQ(15u, Get(dm(), 444)) << "old media 12";
  // The old value 25 is not kept but comes out as 20, as does the 30 of layout 0x5001 further
  // down.
  EXPECT_EQ(20u, Get(dm(), 323));
  // The versions and the size of part A are stamped anew: the input carried 0x4004, 0x1000 and
  // 4700, none of which may reach the output.
  EXPECT_EQ(0x5238u, Get(dm(), 257));
  EXPECT_EQ(0x1003u, Get(dm(), 258));
  EXPECT_EQ(1356u, Get(dm(), 5));
  EXPECT_EQ(1, dmd_CheckPrintable(dm()));
}

TEST_F(Convert, Layout3002RoundsMarginsToTens) {
  OldDevmode old(0x3002, 0x1000, 1600);
  // Margins go to the nearest ten, not simply down: 123 becomes 120 and 127 becomes 130.
  old.Put16(324, 123);
  old.Put16(326, 127);
  old.Put16(344, 8);
  old.Put16(346, 5);
  ASSERT_EQ(0, dmc_ConvertDevmodeSized(old.bytes.data(), old.size(), dm(), u"Printer", model_, 0));
  EXPECT_EQ(120u, Get(dm(), 268));
  EXPECT_EQ(130u, Get(dm(), 269));
  EXPECT_EQ(200u, Get(dm(), 348));
  EXPECT_EQ(0u, Get(dm(), 390));
  // The same input converted a moment ago, so dm_ now holds converted fields. Comparing it with
  // the defaults shows that one unusable code replaces the whole result instead of leaving it half
  // converted.
  old.Put16(344, 3);  // no resolution of that layout
  EXPECT_EQ(2, dmc_ConvertDevmodeSized(old.bytes.data(), old.size(), dm(), u"Printer", model_, 0));
  EXPECT_EQ(Short(defaults_), Short(dm_));
}

OldDevmode Make5001() {
  OldDevmode old(0x5001, 0x1000, 2420);
  old.Put16(316, 2);                  // 270
  old.Put16(304, 19);                 // old media code
  // This field and the one at 1203 are single bytes in this layout, so they are written directly;
  // Put16 would also clear the byte after them.
  old.bytes[1573] = 7;                // 346
  old.Put32(288, 0x200);              // old flag of 446
  old.bytes[1203] = 30;               // 323 of that layout
  return old;
}

TEST_F(Convert, Layout5001FieldsAndMediaMap) {
  OldDevmode old = Make5001();
  ASSERT_EQ(0, dmc_ConvertDevmodeSized(old.bytes.data(), old.size(), dm(), u"Printer", model_, 0));
  EXPECT_EQ(2u, Get(dm(), 270));
  EXPECT_EQ(7u, Get(dm(), 346));
  // Media codes are mapped per layout: 19 of this layout becomes 1, while layout 0x4004 turned its
  // 12 into 15.
  EXPECT_EQ(1u, Get(dm(), 444)) << "old media 19";
  EXPECT_EQ(2u, Get(dm(), 446));
  EXPECT_EQ(20u, Get(dm(), 323));
}

TEST_F(Convert, Layout5000ResolutionRuleComparesTheCombinedField) {
  OldDevmode old(0x5000, 0x1000, 2420);
  // The 32-bit write fills bytes 90 to 93 with 300 in both halves, which is how identifier 14
  // reads the pair.
  old.Put32(90, 300u * 65536u + 300u);
  old.Put16(96, 300);
  old.Put16(318, 776);
  ASSERT_EQ(0, dmc_ConvertDevmodeSized(old.bytes.data(), old.size(), dm(), u"Printer", model_, 0));
  EXPECT_EQ(600u * 65536u + 600u, Get(dm(), 14));
  // Byte 2614 is the only change between the two conversions. While it is 0, the 300 by 300 pair
  // is raised to 600 by 600; once it is 1, the pair is kept.
  old.bytes[2614] = 1;
  ASSERT_EQ(0, dmc_ConvertDevmodeSized(old.bytes.data(), old.size(), dm(), u"Printer", model_, 0));
  EXPECT_EQ(300u * 65536u + 300u, Get(dm(), 14));
}

// Every cut of an old device mode, and a header that claims more part A
// than the layout's fields need, is refused with the defaults.
TEST_F(Convert, TruncatedOldDevmodesAreRefused) {
  for (OldDevmode old : {Make4004(), Make5001()}) {
    // Lengths up to 300 are tried one by one, which covers the public part and the start of part
    // A; after that, steps of 97 keep the run short. The stored sizes are not adjusted, so a
    // longer cut still claims the full part A.
    for (uint32_t n = 0; n < old.size(); n += n < 300 ? 1 : 97) {
      std::vector<BYTE> cut(old.bytes.begin(), old.bytes.begin() + n);
      EXPECT_EQ(2, dmc_ConvertDevmodeSized(cut.data(), n, dm(), u"Printer", model_, 0)) << n;
      EXPECT_EQ(Short(defaults_), Short(dm_)) << n;
    }
  }
  // Here the length and the header agree on 220 + 1000 = 1220 bytes, yet the layout has a field at
  // 1882. Agreement between the two sizes is therefore not enough for acceptance.
  OldDevmode shortA(0x4004, 0x1000, 1000);
  EXPECT_EQ(2, dmc_ConvertDevmodeSized(shortA.bytes.data(), shortA.size(), dm(), u"Printer", model_, 0));
}

TEST_F(Convert, StoredDevmodeKeepsItsPartB) {
  std::vector<BYTE> old(kDevmodeFullSize, 0);
  std::memcpy(old.data(), defaults_.data(), kDevmodeFullSize);
  // Every seventh byte from 1576 on is marked, all of them in part B. The comparison below uses
  // the full vectors rather than Short, since part B is what this test is about.
  for (size_t i = 1576; i < kDevmodeFullSize; i += 7) old[i] = 0x42;
  EXPECT_EQ(1, dmc_ConvertStoredDevmode(printer_, old.data(), kDevmodeFullSize, dm()));
  EXPECT_EQ(old, dm_);
  // A converted one takes the old bytes after its public part and part A.
  OldDevmode older = Make4004();
  std::vector<BYTE> withB = older.bytes;
  // The ten added bytes start at 4920 in the old block and have to move to 1576, where part B
  // starts today. The last of them must then be found at 1585.
  withB.resize(older.size() + 10, 0x66);
  EXPECT_EQ(0, dmc_ConvertStoredDevmode(printer_, withB.data(), static_cast<uint32_t>(withB.size()), dm()));
  EXPECT_EQ(0x66, dm_[1576 + 9]);
  EXPECT_EQ(-1, dmc_ConvertStoredDevmode(0, withB.data(), static_cast<uint32_t>(withB.size()), dm()));
}

// ---- settings blocks -------------------------------------------------------

TEST_F(Convert, SettingsBlocksByVersion) {
  ASSERT_EQ(1, dmd_BuildDefaults(model_, nullptr, ps(), u"DummyName"));
  std::vector<BYTE> old = ps_;
  // Marks bytes that a copy and a conversion both have to carry over, so that neither can be
  // confused with freshly built defaults.
  for (size_t i = 5400; i < 5432; ++i) old[i] = 0x33;
  std::vector<BYTE> out(kPrinterSettingsSize, 0);
  auto* o = reinterpret_cast<DRV_PRINTER_SETTINGS*>(old.data());
  auto* r = reinterpret_cast<DRV_PRINTER_SETTINGS*>(out.data());
  EXPECT_EQ(1, dmc_ConvertPrinterSettings(o, r, model_));
  EXPECT_EQ(old, out);

  // Another model's block is replaced.
  const uint16_t code = 0x77;
  // The model code becomes foreign while 8204 gets the current layout, so the code alone is left
  // as the reason for the replacement.
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5137, nullptr, o, DMA_TYPE_USHORT, 2, &code));
  ASSERT_EQ(DMA_OK, dma_SetValueEx(8204, nullptr, o, DMA_TYPE_USHORT, 2, &kPsLayoutCurrent));
  EXPECT_EQ(2, dmc_ConvertPrinterSettings(o, r, model_));
  EXPECT_EQ(ps_, out);

  // An older layout of this model converts, stamped with today's versions.
  const uint16_t zero = 0, layout = 0x5140, content = 0x1001;
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5137, nullptr, o, DMA_TYPE_USHORT, 2, &zero));
  ASSERT_EQ(DMA_OK, dma_SetValueEx(8204, nullptr, o, DMA_TYPE_USHORT, 2, &layout));
  ASSERT_EQ(DMA_OK, dma_SetValueEx(8203, nullptr, o, DMA_TYPE_USHORT, 2, &content));
  EXPECT_EQ(0, dmc_ConvertPrinterSettings(o, r, model_));
  EXPECT_EQ(0x33, out[5410]);
  EXPECT_EQ(0x1003u, GetPs(r, 8203));
  EXPECT_EQ(0x5238u, GetPs(r, 8204));
  EXPECT_EQ(-1, dmc_ConvertPrinterSettings(o, r, nullptr));
}

TEST_F(Convert, UserRecordTableRoundTripsBySection) {
  ASSERT_EQ(1, dmd_BuildDefaults(model_, nullptr, ps(), u"DummyName"));
  const char16_t* a = u"Alice";
  const char16_t* b = u"Bob";
  // The size counts bytes with the terminator: "Alice" takes 6 * 2 = 12 and "Bob" 4 * 2 = 8. The
  // value handed over is the address of the pointer to the text.
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5129, nullptr, ps(), DMA_TYPE_STRING, 12, &a));
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5150, nullptr, ps(), DMA_TYPE_STRING, 8, &b));
  uint8_t record[kUserSettingInfoSize];
  ASSERT_EQ(1, dmd_SetModelDefaults(printer_, model_, ps(), record));
  EXPECT_EQ(3, record[0]);
  EXPECT_EQ('A', record[74]);
  EXPECT_EQ('B', record[432]);
  EXPECT_EQ('V', record[8]) << "the model name";
  // Selector 0 applies both names, 1 only the second, and 2 and 3 only the first. The two fields
  // thus stand for different sections of the record.
  struct Case {
    int selector;
    bool first, second;
  } cases[] = {{0, true, true}, {1, false, true}, {2, true, false}, {3, true, false}};
  for (const Case& c : cases) {
    // Each selector needs a new zeroed block; in a reused one, a name applied by an earlier
    // selector would still be there.
    std::vector<BYTE> fresh(kPrinterSettingsSize, 0);
    auto* f = reinterpret_cast<DRV_PRINTER_SETTINGS*>(fresh.data());
    ASSERT_EQ(1, dmc_ApplyConversionTable(f, record, c.selector));
    EXPECT_EQ(c.first ? u"Alice" : u"", TextPs(f, 5129)) << c.selector;
    EXPECT_EQ(c.second ? u"Bob" : u"", TextPs(f, 5150)) << c.selector;
  }
}

// ---- the printer's settings block ------------------------------------------

TEST_F(Convert, PrinterSettingsFromPrinterData) {
  // Nothing stored: the defaults of the block under the name "DummyName".
  std::vector<BYTE> expected(kPrinterSettingsSize, 0);
  std::vector<BYTE> dummy(kDevmodeFullSize, 0);
  ASSERT_EQ(1, dmd_BuildDefaults(model_, reinterpret_cast<DRV_DEVMODE*>(dummy.data()),
                                 reinterpret_cast<DRV_PRINTER_SETTINGS*>(expected.data()), u"DummyName"));
  ASSERT_EQ(1, dmd_GetPrinterSettings(printer_, ps(), model_));
  EXPECT_EQ(expected, ps_);

  // A stored current block comes back as it was stored, with the user's
  // own fields from the user's record.
  for (size_t i = 5400; i < 5432; ++i) ps_[i] = 0x5C;
  const char16_t* name = u"Carol";
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5129, nullptr, ps(), DMA_TYPE_STRING, 12, &name));
  ASSERT_EQ(1, pdb_WriteIndexedBlob(printer_, ps_.data(), kPrinterSettingsSize, kIndexPrinterData));
  std::vector<BYTE> first(kPrinterSettingsSize, 0);
  auto* f = reinterpret_cast<DRV_PRINTER_SETTINGS*>(first.data());
  ASSERT_EQ(1, dmd_GetPrinterSettings(printer_, f, model_));
  // Only the bytes from 5400 on are compared here, because the user's own fields in front of them
  // come from the record and not from the stored block.
  EXPECT_EQ(std::vector<BYTE>(ps_.begin() + 5400, ps_.end()), std::vector<BYTE>(first.begin() + 5400, first.end()));
  EXPECT_EQ(u"", TextPs(f, 5129)) << "no user record yet: the record's defaults";
  uint8_t record[kUserSettingInfoSize];
  // The record is made from ps_, which holds "Carol", and must be written before the next read.
  // Only then can the complete block match, since both sources agree on the user's fields.
  ASSERT_EQ(1, dmd_SetModelDefaults(printer_, model_, ps(), record));
  ASSERT_EQ(1, usr_WriteUserSettingInfo(printer_, model_, record, 0));
  ASSERT_EQ(1, dmd_GetPrinterSettings(printer_, f, model_));
  EXPECT_EQ(ps_, first) << "the user's record holds what the block held";
  EXPECT_EQ(0, dmd_GetPrinterSettings(printer_, nullptr, model_));
  EXPECT_EQ(0, dmd_GetPrinterSettings(0, ps(), model_));
}

TEST_F(Convert, EffectiveValues) {
  ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
  // The stored 1 never changes, yet it is seen as 0 at quality 300 and as 1 at 600. The function
  // reports what takes effect, not what is stored.
  Set(dm(), 346, 1);
  Set(dm(), 20, 300);
  EXPECT_EQ(0, sys_GetSettingFieldValue(dm(), ps(), 346)) << "quality 300";
  Set(dm(), 20, 600);
  EXPECT_EQ(1, sys_GetSettingFieldValue(dm(), ps(), 346));
  // A stored value is seen only under fitting modes. For example, 278 holds 5 and is seen as 5
  // with 270 = 2 and 293 = 2, but as 0 once either of them differs.
  struct Case {
    DDMID id;
    uint32_t mode270, icm293, stored;
    int32_t seen;
  } cases[] = {{278, 1, 2, 5, 0},  {278, 2, 2, 5, 5},  {278, 2, 3, 5, 0},  {291, 2, 4, 1, 1},
               {275, 1, 3, 5, 0},  {275, 1, 4, 5, 5},  {1308, 1, 0, 1, 1}, {1308, 2, 0, 1, 0},
               {392, 1, 0, 9, 0},  {392, 2, 0, 9, 9},  {454, 2, 0, 3, 0}};
  for (const Case& c : cases) {
    Set(dm(), 270, c.mode270);
    Set(dm(), 293, c.icm293);
    Set(dm(), c.id, c.stored);
    EXPECT_EQ(c.seen, sys_GetSettingFieldValue(dm(), ps(), c.id)) << c.id << " " << c.mode270 << " " << c.icm293;
  }
  // An unknown identifier gives -1, which stays distinct from the 0 of a value that has no effect.
  EXPECT_EQ(-1, sys_GetSettingFieldValue(dm(), ps(), 60000));
}

// ---- the conversion request --------------------------------------------------

TEST_F(Convert, ConversionRequestSizesModesAndErrors) {
  std::vector<BYTE> source = defaults_;
  // One byte too few makes the call fail and write the needed 1576 into size. The second call
  // passes the same variable and so has enough room.
  uint32_t size = 1575;
  SetLastError(0);
  EXPECT_EQ(-1, dmc_ConvertForPrinter(u"Printer", model_, reinterpret_cast<DRV_DEVMODE*>(source.data()), dm(),
                                      &size, 1));
  EXPECT_EQ(1576u, size);
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  EXPECT_EQ(2, dmc_ConvertForPrinter(u"Printer", model_, reinterpret_cast<DRV_DEVMODE*>(source.data()), dm(),
                                     &size, 1));
  EXPECT_EQ(Short(source), Short(dm_));

  size = 1000;
  EXPECT_EQ(-2, dmc_ConvertForPrinter(u"Printer", model_, nullptr, dm(), &size, 2));
  EXPECT_EQ(1000u, size) << "mode 2 leaves the size alone";
  // The error is cleared first so that the code read afterwards must come from this call.
  SetLastError(0);
  EXPECT_EQ(-2, dmc_ConvertForPrinter(u"Printer", model_, nullptr, dm(), nullptr, 1));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  // With room enough, mode 1 still fails, because it needs an input device mode; mode 4 below does
  // without one and returns 3.
  size = 1576;
  EXPECT_EQ(-2, dmc_ConvertForPrinter(u"Printer", model_, nullptr, dm(), &size, 1));

  // Zeroing the output matters here: the printable check could otherwise pass on what an earlier
  // call left in dm_.
  std::fill(dm_.begin(), dm_.end(), 0);
  EXPECT_EQ(3, dmc_ConvertForPrinter(u"Printer", model_, nullptr, dm(), &size, 4));
  EXPECT_EQ(1, dmd_CheckPrintable(dm()));
  // A printer that cannot be opened still gets the defaults, but no success.
  std::fill(dm_.begin(), dm_.end(), 0);
  EXPECT_EQ(-2, dmc_ConvertForPrinter(u"Nobody", model_, nullptr, dm(), &size, 4));
  EXPECT_EQ(1, dmd_CheckPrintable(dm()));
}

// ---- forms, driver files and a new printer ----------------------------------

TEST_F(Convert, FormsMatchTheModelsPapers) {
  EXPECT_EQ(1, ddd_IsModelPaperCode(printer_, 9));
  EXPECT_EQ(1, ddd_IsModelPaperCode(printer_, 70));
  EXPECT_EQ(0, ddd_IsModelPaperCode(printer_, 5));
  // Form sizes are in thousandths of a millimetre, so this is 200 by 287 mm. The cases below
  // expect it to be matched to paper code 70.
  FORM_INFO_1W form{0, const_cast<char16_t*>(u"A4 cut"), {200000, 287000}, {0, 0, 200000, 287000}};
  ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<BYTE*>(&form)));
  DWORD needed = 0, count = 0;
  // The first call has no buffer and only fetches the needed size; the second fills a buffer of
  // that size.
  EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> forms(needed);
  ASSERT_TRUE(EnumFormsW(printer_, 1, forms.data(), needed, &needed, &count));
  // Form indexes count from 1, which leaves 0 free to mean that the form was not found.
  uint32_t cutIndex = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (std::u16string(reinterpret_cast<FORM_INFO_1W*>(forms.data())[i].pName) == u"A4 cut") cutIndex = i + 1;
  ASSERT_NE(0u, cutIndex);
  struct Case {
    uint32_t index;
    int result;
    // Indexes 0 and count + 1 lie just outside the list and give 10. A code is compared only when
    // the result is 1, since the other results promise none.
    uint16_t code;
  } cases[] = {{9, 1, 9}, {1, 1, 1}, {2, 2, 0}, {cutIndex, 1, 70}, {count + 1, 10, 0}, {0, 10, 0}};
  for (const Case& c : cases) {
    uint16_t code = 0;
    EXPECT_EQ(c.result, ddd_FindFormOption(printer_, c.index, &code)) << c.index;
    if (c.result == 1) {
      EXPECT_EQ(c.code, code) << c.index;
    }
  }
}

TEST_F(Convert, UserModeMarkerAndANewPrintersSettings) {
  char16_t* name = sys_GetModelUserModeName(printer_);
  ASSERT_NE(nullptr, name);
  // The text is copied before its block is freed, because the stored marker is compared with it
  // later.
  const std::u16string expected(name);
  GlobalFree(name);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(0, usr_InitPrinterSettings(printer_, ps(), model_, 0)) << "without the flag only the marker";
  DWORD type = 0, needed = 0;
  std::vector<BYTE> data(200, 0);
  ASSERT_EQ(ERROR_SUCCESS, GetPrinterDataW(printer_, u"SPLUserModePrinterDriver", &type, data.data(),
                                           static_cast<DWORD>(data.size()), &needed));
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
  EXPECT_EQ(expected, std::u16string(reinterpret_cast<const char16_t*>(data.data())));
  uint32_t length = 0;
  // Succeeds when the read fails or reports no bytes; only a successful read with a length above 0
  // would mean that a block had been stored.
  EXPECT_EQ(0, pdb_ReadIndexedData(printer_, kIndexPrinterData, nullptr, &length) == 1 && length > 0 ? 1 : 0);

  ASSERT_EQ(1, dmd_BuildDefaults(model_, nullptr, ps(), u"DummyName"));
  EXPECT_EQ(1, usr_InitPrinterSettings(printer_, ps(), model_, 1));
  std::vector<BYTE> stored(kPrinterSettingsSize, 0);
  // length goes in as the buffer's capacity and comes back as the stored size, so it must be set
  // again after the query above.
  length = kPrinterSettingsSize;
  ASSERT_EQ(1, pdb_ReadIndexedData(printer_, kIndexPrinterData, stored.data(), &length));
  EXPECT_EQ(kPrinterSettingsSize, length);

  char16_t* dll = ddd_GetDLLName(printer_, 4);
  ASSERT_NE(nullptr, dll);
  EXPECT_NE(std::u16string::npos, std::u16string(dll).find(u"vortincol.so"));
  GlobalFree(dll);
}

TEST_F(Convert, OldSettingsLayoutsUpgradeTheirUserPapers) {
  ASSERT_EQ(1, dmd_BuildDefaults(model_, nullptr, ps(), u"DummyName"));
  std::vector<BYTE> old = ps_;
  auto put16 = [&old](size_t at, uint16_t v) {
    old[at] = static_cast<BYTE>(v);
    old[at + 1] = static_cast<BYTE>(v >> 8);
  };
  auto* o = reinterpret_cast<DRV_PRINTER_SETTINGS*>(old.data());
  const uint16_t layout = 0x4006, content = 0x1001;
  ASSERT_EQ(DMA_OK, dma_SetValueEx(8204, nullptr, o, DMA_TYPE_USHORT, 2, &layout));
  ASSERT_EQ(DMA_OK, dma_SetValueEx(8203, nullptr, o, DMA_TYPE_USHORT, 2, &content));
  const uint16_t jobType = 6;
  // Type 6 stays in 5127, but the upgrade also has to derive 5163 from it.
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5127, nullptr, o, DMA_TYPE_USHORT, 2, &jobType));
  // The second of the ten old user papers: width, length, name.
  put16(1608 + 34, 1111);
  put16(1608 + 34 + 2, 2222);
  const char16_t paper[] = u"Mine";
  for (size_t i = 0; paper[i] != 0; ++i) put16(1608 + 34 + 4 + 2 * i, paper[i]);
  std::vector<BYTE> out(kPrinterSettingsSize, 0);
  auto* r = reinterpret_cast<DRV_PRINTER_SETTINGS*>(out.data());
  ASSERT_EQ(0, dmc_ConvertPrinterSettings(o, r, model_));
  EXPECT_EQ(1111u, GetPs(r, 5890));
  EXPECT_EQ(2222u, GetPs(r, 5910));
  EXPECT_EQ(u"Mine", TextPs(r, 5930));
  EXPECT_EQ(0x5238u, GetPs(r, 8204));
  EXPECT_EQ(1u, GetPs(r, 5163)) << "the old job type 6 keeps the stored user settings";
  EXPECT_EQ(6u, GetPs(r, 5127));
}

}  // namespace
