// Device fonts of a PDEV from the model's font metrics records: counted,
// selected against each other and the installed TrueType families, built
// into the PDEV's heap; and the default font of DEVINFO.
#include "gfx/fnt/FNT_Setup.h"

#include <cstring>
#include <vector>

#include "gfx/lib/GFX_Lib.h"
#include "platform/codepage/CodePage.h"
#include "settings/ddd/DDD_Access.h"

namespace {

constexpr DDMID kFntIdResolution = 20;
constexpr int32_t kFntDefaultPoints = 10;
// How much of the previous record's family name the selection compares.
constexpr size_t kFamilyCompareBytes = 80;
constexpr uint16_t kReadStatusMask = 0xFFFF;

// One record's data, read for the set-up and given back at once.
class FntRecord {
 public:
  ~FntRecord() { Free(); }
  // 1-based; false when the model has no such record or it cannot be read.
  bool Read(GFXPDEV* pdev, uint16_t number, int full) {
    Free();
    const uint16_t rc = ddd_ReadIndexedRecord(full, pdev->mainDataFile, pdev->linkedDataFile, kFntRecordKind, number,
                                              &record_);
    return (rc & kReadStatusMask) == DDD_OK && record_ != nullptr;
  }
  // The record was read and freed again.
  bool Free() { return record_ == nullptr || ddd_FreeRecord(&record_, DDD_OWN_KIND) != DDD_BAD; }
  const uint8_t* Data() const { return ddd_GetKind11Data(record_); }
  uint32_t Size() const { return ddd_GetKind11Size(record_); }

 private:
  DDD_RECORD* record_ = nullptr;
};

// Records 1, 2, ... are read until one cannot be.
uint16_t CountRecords(GFXPDEV* pdev) {
  FntRecord r;
  uint16_t count = 0;
  while (count < UINT16_MAX && r.Read(pdev, static_cast<uint16_t>(count + 1), 0) && r.Free()) ++count;
  return count;
}

// The enumeration runs twice: first it adds up the room the TrueType names
// take, then it copies them.  A family installed between the passes finds
// no room and is left out.
struct FntFamilyList {
  bool counting = true;
  size_t chars = 0;
  std::u16string names;
};

int fnt_EnumFamilyProc(const LOGFONTW* font, const void*, DWORD fontType, intptr_t data) {
  auto* list = reinterpret_cast<FntFamilyList*>(data);
  if (font == nullptr || list == nullptr) return 0;
  if ((fontType & TRUETYPE_FONTTYPE) == 0) return 1;
  const size_t n = CP_WideLength(font->lfFaceName);
  if (list->counting) {
    list->chars += n + 1;
  } else if (list->names.size() + n + 1 <= list->chars) {
    list->names.append(font->lfFaceName, n);
    list->names.push_back(u'\0');
  }
  return 1;
}

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Family names compare as the system compares them: without regard to case.
bool SameFamily(const char16_t* a, const char16_t* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
  return *a == *b;
}

bool IsInstalled(const std::u16string& list, const char16_t* face) {
  for (size_t at = 0; at < list.size() && list[at] != 0; at += CP_WideLength(list.data() + at) + 1)
    if (SameFamily(list.data() + at, face)) return true;
  return false;
}

// Consecutive records of one family are offered once, by the first of them.
bool fnt_IsNewDeviceFamily(const char* family, const char* previous, bool first) {
  return first || std::strncmp(family, previous, kFamilyCompareBytes) != 0;
}

void FreeFonts(GFXPDEV* pdev) {
  for (uint32_t i = 0; pdev->deviceFonts != nullptr && i < pdev->deviceFontCount; ++i)
    pdh_Free(pdev->heap, pdev->deviceFonts[i]);
  pdh_Free(pdev->heap, pdev->deviceFonts);
  pdh_Free(pdev->heap, pdev->fontNames);
  pdev->deviceFonts = nullptr;
  pdev->fontNames = nullptr;
  pdev->deviceFontCount = pdev->fontRecordCount = 0;
}

BOOL Fail(GFXPDEV* pdev) {
  FreeFonts(pdev);
  return 0;
}

}  // namespace

std::u16string fnt_ListInstalledFonts() {
  FntFamilyList list;
  const HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  if (dc == 0) return {};
  const auto data = reinterpret_cast<intptr_t>(&list);
  bool ok = EnumFontFamiliesW(dc, nullptr, fnt_EnumFamilyProc, data) != 0;
  list.counting = false;
  list.names.reserve(list.chars + 1);
  ok = ok && EnumFontFamiliesW(dc, nullptr, fnt_EnumFamilyProc, data) != 0;
  DeleteDC(dc);
  if (!ok) return {};
  list.names.push_back(u'\0');
  return list.names;
}

BOOL fnt_SetupPdevFonts(GFXPDEV* pdev) {
  if (pdev == nullptr || pdev->heap == nullptr) return 0;
  FreeFonts(pdev);
  const uint16_t count = CountRecords(pdev);
  if (count == 0) return 0;
  const std::u16string installed = fnt_ListInstalledFonts();

  pdev->fontNames = static_cast<FNT_NAMEENTRY*>(pdh_Alloc(pdev->heap, sizeof(FNT_NAMEENTRY) * count));
  if (pdev->fontNames == nullptr) return Fail(pdev);
  pdev->fontRecordCount = count;
  std::vector<uint16_t> offered;
  char previous[kFamilyCompareBytes + 1] = {};
  FntRecord record;
  for (uint16_t n = 1; n <= count; ++n) {
    FNT_RECORDINFO info;
    if (!record.Read(pdev, n, 1) || fnt_ReadRecordInfo(record.Data(), record.Size(), &info) != 0) return Fail(pdev);
    FNT_NAMEENTRY& entry = pdev->fontNames[n - 1];
    sys_AnsiToWide(info.face, entry.face, kFntEntryChars);
    entry.pitchAndFamily = info.pitchAndFamily;
    entry.charSet = info.charSet;
    entry.weight = info.weight;
    entry.italic = info.italic;
    char16_t face[kFntNameChars + 1];
    sys_AnsiToWide(info.face, face, kFntNameChars + 1);
    if (fnt_IsNewDeviceFamily(info.family, previous, n == 1) && !IsInstalled(installed, face)) offered.push_back(n);
    std::strncpy(previous, info.family, kFamilyCompareBytes);
    if (!record.Free()) return Fail(pdev);
  }

  if (!offered.empty()) {
    pdev->deviceFonts = static_cast<DEVFONT**>(pdh_Alloc(pdev->heap, sizeof(DEVFONT*) * offered.size()));
    if (pdev->deviceFonts == nullptr) return Fail(pdev);
  }
  for (uint16_t n : offered) {
    if (!record.Read(pdev, n, 1)) return Fail(pdev);
    DEVFONT* font = fnt_BuildDeviceFont(pdev->heap, record.Data(), record.Size());
    if (font == nullptr) return Fail(pdev);
    pdev->deviceFonts[pdev->deviceFontCount++] = font;
    if (!record.Free()) return Fail(pdev);
  }
  return 1;
}

void fnt_DefaultLogFont(GFXPDEV* pdev, LOGFONTW* font) {
  if (font == nullptr) return;
  *font = LOGFONTW{};
  const int32_t resolution = pdev != nullptr ? pdev_GetSettingShort(pdev, kFntIdResolution) : 0;
  font->lfHeight = -(resolution * kFntDefaultPoints / kFntPointsPerInch);
  font->lfCharSet = DEFAULT_CHARSET;
}

DEVFONT* fnt_DeviceFontOf(GFXPDEV* pdev, ULONG face) {
  if (!pdev_IsValid(pdev) || face == 0 || face > pdev->deviceFontCount) return nullptr;
  return pdev->deviceFonts[face - 1];
}
