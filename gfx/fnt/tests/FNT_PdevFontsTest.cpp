// The device fonts a device context offers: one per run of records of a
// family, none that an installed TrueType family provides, every record
// named; models whose records cannot be used; the default font of DEVINFO.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx/fnt/tests/FNT_TestFonts.h"

namespace {

using FntPdevFonts = FntPrinterTest;

bool ListHas(const std::u16string& list, const std::u16string& name) {
  for (size_t at = 0; at < list.size() && list[at] != 0; at += CP_WideLength(list.data() + at) + 1)
    if (name == list.data() + at) return true;
  return false;
}

TEST_F(FntPdevFonts, OneFontPerFamilyRunAndNoneThatTrueTypeProvides) {
  ASSERT_TRUE(ListHas(fnt_ListInstalledFonts(), u"DejaVu Sans")) << "fonts-dejavu-core is one of the packages";
  GFXPDEV* pdev = Pdev();
  ASSERT_NE(pdev, nullptr);
  // The second Vor Mono follows Vor Mincho, not a record of its own family.
  const char16_t* offered[] = {u"Vor Mono", u"Vor Sans", u"Vor Mincho", u"Vor Mono"};
  ASSERT_EQ(pdev->deviceFontCount, 4u);
  for (ULONG face = 1; face <= 4; ++face) {
    const IFIMETRICS* ifi = Ifi(face);
    ASSERT_NE(ifi, nullptr) << face;
    EXPECT_EQ(std::u16string(GDI_IfiText(ifi, ifi->dpwszFaceName)), offered[face - 1]) << face;
  }
  struct Entry {
    const char16_t* face;
    uint8_t pitchAndFamily, charSet;
    uint16_t weight;
    uint8_t italic;
  };
  const Entry entries[] = {{u"Vor Mono", 0x30, 0, 0, 0},      {u"Vor Mono Bold", 0x30, 0, 700, 0},
                           {u"DejaVu Sans", 0x22, 0, 400, 0}, {u"Vor Sans", 0x22, 0, 1200, 1},
                           {u"Vor Mincho", 0x30, 128, 400, 0}, {u"Vor Mono", 0x30, 0, 400, 0}};
  ASSERT_EQ(pdev->fontRecordCount, 6u);
  for (size_t i = 0; i < 6; ++i) {
    const FNT_NAMEENTRY& e = pdev->fontNames[i];
    EXPECT_EQ(std::u16string(e.face), entries[i].face) << i;
    EXPECT_EQ(e.pitchAndFamily, entries[i].pitchAndFamily) << i;
    EXPECT_EQ(e.charSet, entries[i].charSet) << i;
    EXPECT_EQ(e.weight, entries[i].weight) << i;
    EXPECT_EQ(e.italic, entries[i].italic) << i;
  }
}

TEST_F(FntPdevFonts, FaceOutsideTheOfferedOnesIsAnInvalidParameter) {
  ASSERT_NE(Pdev(), nullptr);
  for (ULONG face : {0u, 5u, 0xFFFFFFFFu}) {
    SetLastError(0);
    ULONG_PTR id = 7;
    EXPECT_EQ(ddi_QueryFont(Pdev(), 0, face, &id), nullptr) << face;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << face;
    EXPECT_EQ(id, 0u);
    SetLastError(0);
    EXPECT_EQ(ddi_QueryFontTree(Pdev(), 0, face, QFT_KERNPAIRS, &id), nullptr) << face;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << face;
  }
  // A block that is no device context is refused the same way.
  std::vector<uint8_t> other(sizeof(GFXPDEV), 0);
  SetLastError(0);
  EXPECT_EQ(ddi_QueryFont(other.data(), 0, 1, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FntPdevFonts, DefaultFontIsTenPointsAtTheResolution) {
  for (int32_t resolution : {600, 300, 1200}) {
    Set(20, resolution);
    GFXPDEV* pdev = Enable();
    ASSERT_NE(pdev, nullptr);
    LOGFONTW font;
    std::memcpy(&font, devinfo_.lfDefaultFont, sizeof font);
    EXPECT_EQ(font.lfHeight, -(resolution * 10 / 72));
    EXPECT_EQ(font.lfWidth, 0);
    EXPECT_EQ(font.lfWeight, 0);
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(font.lfPitchAndFamily, 0);
    EXPECT_EQ(font.lfFaceName[0], 0);
    ddi_DisablePDEV(pdev);
  }
}

// The colour model's own font records are too short to be font metrics:
// the device context still comes up, with no device fonts.
class FntUnusableRecords : public FntPrinterTest {
 public:
  const char* DroppedRecords() override { return nullptr; }
  std::string Fonts() override { return ""; }
};

TEST_F(FntUnusableRecords, DeviceContextWithoutDeviceFonts) {
  GFXPDEV* pdev = Pdev();
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->deviceFontCount, 0u);
  EXPECT_EQ(pdev->fontRecordCount, 0u);
  EXPECT_EQ(pdev->deviceFonts, nullptr);
  EXPECT_EQ(fnt_SetupPdevFonts(pdev), 0);
  SetLastError(0);
  EXPECT_EQ(ddi_QueryFont(pdev, 0, 1, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

class FntNoRecords : public FntPrinterTest {
 public:
  std::string Fonts() override { return ""; }
};

TEST_F(FntNoRecords, DeviceContextWithoutDeviceFonts) {
  GFXPDEV* pdev = Pdev();
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->deviceFontCount, 0u);
  EXPECT_EQ(fnt_SetupPdevFonts(pdev), 0) << "no font record";
}

// A record cut in the middle of the model refuses the whole set-up, which
// leaves nothing half built.
class FntOneBadRecord : public FntPrinterTest {
 public:
  std::string Fonts() override {
    return FNT_FixtureText("fonts.txt") +
           "record 11 707 main 707 \"Cut\" \"\" [ ] [ ] { face \"Cut\" family \"Cut\" poke 45 x:FFFFFF7F } 0 [ ]\n";
  }
};

TEST_F(FntOneBadRecord, RefusesTheSetUpWhole) {
  GFXPDEV* pdev = Pdev();
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->deviceFontCount, 0u);
  EXPECT_EQ(pdev->fontNames, nullptr);
}

}  // namespace
