// Trays and options of a local bidirectional printer, read from the
// printer data that the language monitor answers.
#include "ui/pages/TRY_Trays.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "settings/model/DDD_Model.h"
#include "settings/sys/SYS_Text.h"
#include "ui/pages/DCF_DevComm.h"

// The rows follow no code order because TRY_MediaTypeName searches them one by one, so a row may
// be moved freely except the first: its name is also the answer for a code that is not listed.
// Codes 0 to 30 each occur once.
const TRY_MEDIATYPE TRY_MediaTypeTable[kTryMediaTypes] = {
    {0, u"Anything"},         {1, u"stationery"},
    {17, u"stationery(reverse)"}, {8, u"fineQuality"},
    {24, u"fineQuality(reverse)"}, {6, u"recycled"},
    {22, u"recycled(reverse)"}, {4, u"heavyWeight"},
    {20, u"heavyWeight(reverse)"}, {10, u"heavyWeight2"},
    {26, u"heavyWeight2(reverse)"}, {7, u"coated"},
    {23, u"coated(reverse)"},   {11, u"coated2"},
    {27, u"coated2(reverse)"},  {12, u"coated3"},
    {28, u"coated3(reverse)"},  {2, u"transparency"},
    {3, u"labels"},             {15, u"envelope"},
    {14, u"postcard"},          {30, u"postcard(reverse)"},
    {5, u"stationery(letterhead)"}, {25, u"stationery(color)"},
    {29, u"special"},           {9, u"pre-punched"},
    {13, u"customPaper1"},      {18, u"customPaper2"},
    {19, u"customPaper3"},      {16, u"customPaper4"},
    {21, u"customPaper5"},
};

namespace {

// The capability number sits in the low 16 bits below a high word of all ones, so 65 becomes
// 0xFFFF0041 and 59 becomes 0xFFFF003B.
constexpr uint32_t kCapParallelPorts = 0xFFFF0000u + 65;
constexpr uint32_t kCapQzUsbPorts = 0xFFFF0000u + 59;
constexpr DWORD kAttributeEnableBidi = 0x800;  // PRINTER_ATTRIBUTE_ENABLE_BIDI

// Fields of a tray record.
constexpr uint32_t kTrayNumberAt = 0;
constexpr uint32_t kTrayKindAt = 4;
constexpr uint32_t kTrayVariantAt = 8;
constexpr uint32_t kTrayMediaAt = 12;
constexpr uint32_t kTrayFeedAt = 20;
constexpr uint32_t kTrayCrossAt = 24;
// Each field is a 32-bit word at a byte offset from the record's start. This one is the last: 28 +
// 4 reaches exactly kTryRecordBytes, so a field further on would read into the next tray.
constexpr uint32_t kTrayDirectionAt = 28;
// Capacity kinds and the levels they give.
constexpr uint32_t kKind250 = 3;
constexpr uint32_t kKind500 = 4;

// A text shorter than head needs no length check: its terminator differs from the head character
// at that place and ends the loop before anything behind it is read.
bool TrayStartsWith(const char16_t* text, const char16_t* head) {
  for (; *head != 0; ++head, ++text)
    if (*text != *head) return false;
  return true;
}

bool TrayEquals(const char16_t* a, const char16_t* b) { return std::u16string_view(a) == b; }

// Copies the bytes instead of casting the pointer, so the address need not be aligned. The word is
// taken in the machine's own byte order.
uint32_t Word(const uint8_t* at) {
  uint32_t v = 0;
  std::memcpy(&v, at, 4);
  return v;
}

// The tray records a block really holds: the count word, but never more
// than the bytes after it carry.
uint32_t HeldTrays(const uint8_t* block, uint32_t size) {
  if (size < 4) return 0;
  const uint32_t count = Word(block);
  // Without this test the marker would count as a huge tray number and be cut down to the room,
  // giving records that were never announced.
  if (count == kTryNoTrayInfo) return 0;
  // The division drops a partial record at the end. A block of 100 bytes has room for (100 - 4) /
  // 32 = 3 records, so a count of 5 gives 3 and a count of 2 stays 2.
  const uint32_t room = (size - 4) / kTryRecordBytes;
  return count < room ? count : room;
}

// Does no range check; index must be below HeldTrays for the same block. Record 1 starts at byte 4
// + 32 = 36.
const uint8_t* Record(const uint8_t* block, uint32_t index) { return block + 4 + index * kTryRecordBytes; }

// Reads a value of exactly size bytes.
bool ReadExact(HANDLE printer, const char16_t* name, void* out, DWORD size) {
  char16_t* full = TRY_MakeLmValueName(name);
  if (full == nullptr) return false;
  DWORD type = 0, needed = 0;
  const DWORD r = GetPrinterDataW(printer, full, &type, static_cast<BYTE*>(out), size, &needed);
  GlobalFree(full);
  // A successful read of a shorter value is refused too, since part of out would then not come
  // from the printer. The caller must not use out after false, as it may already have been
  // written.
  return r == ERROR_SUCCESS && needed == size;
}

void CopyText(const char16_t* text, void* out) {
  auto* o = static_cast<char16_t*>(out);
  uint32_t i = 0;
  // Stops at 255 characters to keep the last place for the terminator, so out must have room for
  // kTryTextChars wide characters.
  for (; text[i] != 0 && i + 1 < kTryTextChars; ++i) o[i] = text[i];
  o[i] = 0;
}

// The reduction the option tables expect for the second tray: it can only
// be present (1) or the plain 250-sheet unit (0).
int32_t ReduceForSecondTray(uint32_t trayIndex, int32_t level) {
  // The index counts from zero, so 1 is the second tray. There level 3 becomes 0 while levels 4
  // and 5 both become 1; other trays keep their level.
  if (trayIndex != 1) return level;
  return level == 3 ? 0 : 1;
}

}  // namespace

const char16_t* TRY_MediaTypeName(uint32_t code) {
  for (const TRY_MEDIATYPE& t : TRY_MediaTypeTable)
    if (t.code == code) return t.name;
  return TRY_MediaTypeTable[0].name;
}

bool TRY_IsBidiLocalPort(HANDLE printer, DDD_MODEL* model) {
  if (printer == 0) return false;
  DWORD needed = 0;
  // The first call has no buffer and only asks for the size. If it fails, needed stays 0 and the
  // next test ends the function.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return false;
  // pPortName points into buffer, so the vector has to live until the last port comparison is
  // done.
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  if ((info->Attributes & kAttributeEnableBidi) == 0 || info->pPortName == nullptr) return false;
  const char16_t* port = info->pPortName;
  DDD_FILE* file = model != nullptr ? model->mainDataFile : nullptr;
  if (TrayStartsWith(port, u"USB")) return true;
  if (TrayStartsWith(port, u"QZUSB")) return ddd_HasCapability(file, kCapQzUsbPorts) != 0;
  // The parallel ports must match in full, colon included, while the USB names above are compared
  // by their beginning so that a port number may follow.
  if (TrayEquals(port, u"LPT1:") || TrayEquals(port, u"LPT2:") || TrayEquals(port, u"LPT3:"))
    return ddd_HasCapability(file, kCapParallelPorts) != 0;
  return false;
}

char16_t* TRY_MakeLmValueName(const char16_t* name) {
  if (name == nullptr) return nullptr;
  const size_t n = CP_WideLength(name);
  // The 4 extra characters are the three of "LM_" and the terminator, which the second copy brings
  // along with the name. "InputTray" has 9 characters and takes 13.
  auto* out = static_cast<char16_t*>(GlobalAlloc(GMEM_FIXED, (n + 4) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  std::memcpy(out, u"LM_", 3 * sizeof(char16_t));
  std::memcpy(out + 3, name, (n + 1) * sizeof(char16_t));
  return out;
}

int TRY_ReadLmShort(HANDLE printer, const char16_t* name, uint16_t* out) {
  return out != nullptr && ReadExact(printer, name, out, 2) ? 1 : 0;
}

int TRY_ReadLmLong(HANDLE printer, const char16_t* name, uint32_t* out) {
  return out != nullptr && ReadExact(printer, name, out, 4) ? 1 : 0;
}

int TRY_ReadLmString(HANDLE printer, const char16_t* name, char16_t* out, uint32_t chars) {
  if (out == nullptr || chars == 0) return 0;
  char16_t* full = TRY_MakeLmValueName(name);
  if (full == nullptr) return 0;
  // The monitor reports the bytes it copied, not the buffer's size, so a
  // text is taken when its terminator lies inside what was reported.
  char bytes[kTryLmTextBytes] = {};
  DWORD type = 0, needed = 0;
  const DWORD r = GetPrinterDataW(printer, full, &type, reinterpret_cast<BYTE*>(bytes), sizeof bytes, &needed);
  GlobalFree(full);
  // The upper limit is tested before the search, which keeps memchr inside the buffer. Only
  // reported bytes are searched: "ab" reported as 2 bytes is refused although the zeroed buffer
  // goes on with a 0, and reported as 3 bytes it is taken.
  if (r != ERROR_SUCCESS || needed == 0 || needed > sizeof bytes || std::memchr(bytes, 0, needed) == nullptr) return 0;
  return sys_ToWideDBCS(CP_ACP, out, bytes, static_cast<int>(chars)) != 0 ? 1 : 0;
}

uint32_t TRY_ReadInputTrayBlob(HANDLE printer, uint8_t** block) {
  if (block == nullptr) return 0;
  *block = nullptr;
  DWORD type = 0, size = 0;
  const DWORD first = GetPrinterDataW(printer, u"LM_InputTray", &type, nullptr, 0, &size);
  // Either status will do for the size query, as long as a size above zero came back.
  if ((first != ERROR_MORE_DATA && first != ERROR_SUCCESS) || size == 0) return 0;
  auto* data = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size));
  if (data == nullptr) return 0;
  DWORD again = 0;
  // The order of the tests matters: Word reads 4 bytes, so size < 4 has to be ruled out first. On
  // any failure the block is freed here and *block stays null, so a caller frees only after a
  // nonzero size.
  if (GetPrinterDataW(printer, u"LM_InputTray", &type, data, size, &again) != ERROR_SUCCESS || again != size ||
      size < 4 || Word(data) == kTryNoTrayInfo) {
    GlobalFree(data);
    return 0;
  }
  *block = data;
  return size;
}

int TRY_GetTrayField(HANDLE printer, void* out, const char16_t* name, uint16_t type, uint32_t trayIndex) {
  if (out == nullptr || name == nullptr) return 0;
  uint8_t* block = nullptr;
  const uint32_t size = TRY_ReadInputTrayBlob(printer, &block);
  if (size == 0) return 0;
  int ok = 0;
  // The count is the printer's word, but a record is only read where the
  // block holds one.
  if (trayIndex < HeldTrays(block, size)) {
    const uint8_t* rec = Record(block, trayIndex);
    // Offset 0 is a real field, the tray number, so "no field chosen" needs a value that no offset
    // can have.
    uint32_t at = 0xFFFFFFFFu;
    if (type == kTryTypeInt) {
      if (TrayEquals(name, u"NumberOfInputTray")) {
        // Gives the count word as the printer sent it, not the number of records held. The
        // question still needs a valid trayIndex, so it fails for a block without a record.
        const uint32_t count = Word(block);
        std::memcpy(out, &count, 4);
        ok = 1;
      } else if (TrayEquals(name, u"InputTrayIndex")) {
        at = kTrayNumberAt;
      } else if (TrayEquals(name, u"InputTrayMediaDimFeedDirChosen")) {
        at = kTrayFeedAt;
      } else if (TrayEquals(name, u"InputTrayMediaDimXFeedDirChosen")) {
        at = kTrayCrossAt;
      } else if (TrayEquals(name, u"InputTrayMediaDirection")) {
        at = kTrayDirectionAt;
      }
      if (at != 0xFFFFFFFFu) {
        std::memcpy(out, rec + at, 4);
        ok = 1;
      }
    } else if (type == kTryTypeText && TrayEquals(name, u"InputTrayMediaType")) {
      CopyText(TRY_MediaTypeName(Word(rec + kTrayMediaAt)), out);
      ok = 1;
    }
  }
  GlobalFree(block);
  return ok;
}

int TRY_GetLocalValue(const char16_t* name, void* out, uint16_t type, HANDLE printer, uint32_t trayIndex) {
  if (name == nullptr || out == nullptr) return 0;
  // These names are fields inside the one "LM_InputTray" value, so they have to be caught before
  // the switch, which would look for a separate "LM_" value of that name. Only they use trayIndex.
  for (const char16_t* trayName : {u"NumberOfInputTray", u"InputTrayIndex", u"InputTrayMediaDirection",
                                   u"InputTrayMediaDimFeedDirChosen", u"InputTrayMediaDimXFeedDirChosen",
                                   u"InputTrayMediaType"})
    if (TrayEquals(name, trayName)) return TRY_GetTrayField(printer, out, name, type, trayIndex);
  switch (type) {
    case kTryType16:
      return TRY_ReadLmShort(printer, name, static_cast<uint16_t*>(out));
    case kTryTypeInt:
    case kTryTypeUInt:
      return TRY_ReadLmLong(printer, name, static_cast<uint32_t*>(out));
    case kTryTypeText:
      return TRY_ReadLmString(printer, name, static_cast<char16_t*>(out), kTryTextChars);
    default:
      return 0;
  }
}

int TRY_GetEmulatedValue(void* out, uint32_t trayIndex, HANDLE printer, DCF_DEVICE device, const char16_t* name) {
  // The name decides before out is looked at, so an unknown name gives -1 even when out is null,
  // and 0 is kept for a known name that could not be answered.
  if (name == nullptr) return -1;
  if (TrayEquals(name, u"EMU_InputTrayMaxCapacityLevel")) {
    if (out == nullptr) return 0;
    int32_t level = 0;
    if (printer != 0) {
      uint8_t* block = nullptr;
      const uint32_t size = TRY_ReadInputTrayBlob(printer, &block);
      if (size == 0) return 0;
      const uint32_t held = HeldTrays(block, size);
      for (uint32_t i = 0; i < held; ++i) {
        const uint8_t* rec = Record(block, i);
        // Finds the tray by the number stored in its record, which counts from 1, not by its
        // position as TRY_GetTrayField does. Index 0 looks for number 1 wherever that record
        // stands.
        if (Word(rec + kTrayNumberAt) != trayIndex + 1) continue;
        const uint32_t kind = Word(rec + kTrayKindAt);
        // Kind 3 gives level 4 with variant 1 and level 3 with any other; kind 4 gives level 5
        // whatever the variant.
        level = kind == kKind250 ? (Word(rec + kTrayVariantAt) == 1 ? 4 : 3) : (kind == kKind500 ? 5 : 0);
        break;
      }
      GlobalFree(block);
    } else {
      int32_t sheets = 0;
      char model[kDcfTextBytes] = {};
      if (DCF_GetValueInteger(device, "InputTrayMaxCapacityInSheets", static_cast<int32_t>(trayIndex), &sheets) != 0 ||
          DCF_GetValueString(device, "InputTrayModelName", static_cast<int32_t>(trayIndex), model) != 0)
        return 0;
      // Yields the same levels as the printer branch, with "(L)" in the model name taking the part
      // of variant 1.
      if (sheets == 250) level = std::strstr(model, "(L)") != nullptr ? 4 : 3;
      else if (sheets == 500) level = 5;
    }
    // Applies to both sources: for index 1, a plain 250-sheet tray goes from 3 to 0 and a
    // 500-sheet one from 5 to 1.
    level = ReduceForSecondTray(trayIndex, level);
    std::memcpy(out, &level, 4);
    return 1;
  }
  const bool ex1 = TrayEquals(name, u"EMU_InTrayEx1");
  if (!ex1 && !TrayEquals(name, u"EMU_InTrayEx2")) return -1;
  if (out == nullptr) return 0;
  int32_t count = 0;
  if (DCF_GetDeviceValue(kTryTypeInt, printer, device, u"NumberOfInputTray", 0, &count) != 1) return 0;
  // The two answers together encode the tray count: 2 trays give 0 and 0, 3 give 1 and 0, 4 give 0
  // and 1, 5 give 1 and 1, in the order Ex1, Ex2.
  const uint16_t answer = ex1 ? (count == 3 || count == 5 ? 1 : 0) : (count > 3 ? 1 : 0);
  std::memcpy(out, &answer, 2);
  return 1;
}
