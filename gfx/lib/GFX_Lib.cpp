// The rendering driver's own library members.
#include "gfx/lib/GFX_Lib.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"

// Small helpers for device modes, printer forms, text buffers, pixel rows and the job-information
// record; they keep no state between calls. The form readers build on each other: GfxFormList
// fetches the whole list for the two index functions, and dmd_GetFormExtents picks a reader,
// converts its form and frees it. Forms reach the caller as a single GlobalAlloc block to free.
// sys_WideToAnsiCut cuts the texts that qlw_BuildJobInfoRecord lays out at fixed offsets.
int dmd_CopyPrivatePartB(DRV_DEVMODE* destination, const DRV_DEVMODE* source) {
  if (destination == nullptr || source == nullptr) return -1;
  // memmove keeps the copy defined even when both pointers name the same device mode.
  std::memmove(destination->bytes + kDevmodePartBOffset, source->bytes + kDevmodePartBOffset,
               kDevmodeFullSize - kDevmodePartBOffset);
  return 0;
}

namespace {

// The printer's form list, or empty.
std::vector<uint8_t> GfxFormList(HANDLE printer, DWORD* count) {
  DWORD needed = 0;
  *count = 0;
  // Called without a buffer only to learn the size. A size still zero counts as an empty list, so
  // a failed query and a printer without forms look alike to callers.
  EnumFormsW(printer, 1, nullptr, 0, &needed, count);
  if (needed == 0) return {};
  std::vector<uint8_t> buf(needed);
  // The list may have changed since the size was taken; count then goes back to zero with the
  // empty buffer, so no caller indexes it.
  if (!EnumFormsW(printer, 1, buf.data(), needed, &needed, count)) {
    *count = 0;
    return {};
  }
  return buf;
}

// A copy of one form record with its name behind it, in a GlobalAlloc block.
FORM_INFO_1W* GfxCopyForm(const FORM_INFO_1W& form) {
  const size_t chars = form.pName == nullptr ? 0 : CP_WideLength(form.pName);
  // Record, name and terminator share one allocation, so a single GlobalFree releases them all.
  // The name "A4" adds three characters, 6 bytes.
  auto* out = static_cast<FORM_INFO_1W*>(GlobalAlloc(GPTR, sizeof(FORM_INFO_1W) + (chars + 1) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  *out = form;
  auto* name = reinterpret_cast<char16_t*>(out + 1);
  if (chars != 0) std::memcpy(name, form.pName, chars * sizeof(char16_t));
  name[chars] = 0;
  // The copied record still points into the enumeration buffer, which dies with the caller's
  // vector.
  out->pName = name;
  return out;
}

// Adding half the divisor before the truncating division rounds: 279449 gives 2794 and 279450
// gives 2795.
int32_t GfxToTenths(LONG thousandths) { return (thousandths + 50) / 100; }

}  // namespace

int dmd_GetFormByName(HANDLE printer, const char16_t* name, FORM_INFO_1W** form) {
  if (name == nullptr || form == nullptr) return 10;
  *form = nullptr;
  DWORD needed = 0;
  // This sizing call is expected to fail, and the last error tells an unknown name from a buffer
  // that is merely too small. Only the latter, with a size given, goes on to the allocation.
  if (!GetFormW(printer, name, 1, nullptr, 0, &needed)) {
    if (GetLastError() == ERROR_INVALID_FORM_NAME) return 2;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return 3;
  }
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, needed));
  if (block == nullptr) return 10;
  if (!GetFormW(printer, name, 1, block, needed, &needed)) {
    GlobalFree(block);
    return 3;
  }
  *form = reinterpret_cast<FORM_INFO_1W*>(block);
  return 1;
}

int dmd_GetBuiltinFormIndex(HANDLE printer, const char16_t* name) {
  if (name == nullptr) return 0;
  DWORD count = 0;
  std::vector<uint8_t> list = GfxFormList(printer, &count);
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(list.data());
  const std::u16string wanted(name);
  // The first exact, case-sensitive match ends the search, so a form that is not built in answers
  // 0 at once. A built-in match at i = 2 gives 3, the index dmd_GetFormByIndex takes while the
  // list keeps its order.
  for (DWORD i = 0; i < count; ++i)
    if (forms[i].pName != nullptr && wanted == forms[i].pName)
      return (forms[i].Flags & FORM_BUILTIN) != 0 ? static_cast<int>(i + 1) : 0;
  return 0;
}

int dmd_GetFormByIndex(HANDLE printer, uint32_t index, FORM_INFO_1W** form) {
  // Index 0 is refused here because index - 1 below would wrap around.
  if (form == nullptr || index == 0) return 10;
  *form = nullptr;
  DWORD count = 0;
  std::vector<uint8_t> list = GfxFormList(printer, &count);
  if (list.empty()) return 3;
  if (index > count) return 2;
  *form = GfxCopyForm(reinterpret_cast<const FORM_INFO_1W*>(list.data())[index - 1]);
  return *form == nullptr ? 10 : 1;
}

int dmd_GetFormExtents(HANDLE printer, const char16_t* name, uint32_t index, int32_t out[6]) {
  if (out == nullptr) return 10;
  FORM_INFO_1W* form = nullptr;
  // A name takes precedence; index is used only when name is null. If the reader fails, its code
  // is passed on and out stays untouched.
  const int r = name != nullptr ? dmd_GetFormByName(printer, name, &form) : dmd_GetFormByIndex(printer, index, &form);
  if (r != 1) return r;
  out[0] = GfxToTenths(form->Size.cx);
  out[1] = GfxToTenths(form->Size.cy);
  out[2] = GfxToTenths(form->ImageableArea.left);
  out[3] = GfxToTenths(form->ImageableArea.top);
  out[4] = GfxToTenths(form->ImageableArea.right);
  out[5] = GfxToTenths(form->ImageableArea.bottom);
  GlobalFree(form);
  return 1;
}

int sys_WideToAnsiCut(const char16_t* text, char* buffer, size_t size) {
  if (text == nullptr || buffer == nullptr || size == 0) return -1;
  std::string ansi;
  if (!CP_FromWide(GetACP(), text, &ansi)) {
    buffer[0] = 0;
    return -1;
  }
  // The terminator always has its byte; a lead byte whose trail byte would
  // fall on it is cleared rather than left as half a character.
  size_t n = 0;
  // The walk starts at the first byte because a trail byte can have the value of a lead byte, so
  // looking only at the cut would mislead.
  while (n < ansi.size()) {
    const size_t step = IsDBCSLeadByteEx(GetACP(), static_cast<BYTE>(ansi[n])) && n + 1 < ansi.size() ? 2 : 1;
    // With 1 + 2 + 2 bytes and size 5, n reaches 3 and stops, since 3 + 2 exceeds the 4 bytes left
    // for text.
    if (n + step > size - 1) break;
    n += step;
  }
  std::memcpy(buffer, ansi.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

void sys_ThresholdWhiteRows(uint8_t* pixels, uint32_t width, uint32_t rows, ptrdiff_t stride) {
  if (pixels == nullptr) return;
  for (uint32_t y = 0; y < rows; ++y) {
    // The signed product lets a negative stride walk upwards from the last row in memory. Padding
    // behind the pixels is not touched.
    uint8_t* p = pixels + stride * static_cast<ptrdiff_t>(y);
    for (uint32_t x = 0; x < width; ++x, p += 3) {
      const uint8_t v = p[0] == 255 && p[1] == 255 && p[2] == 255 ? 255 : 0;
      p[0] = p[1] = p[2] = v;
    }
  }
}

void sys_InvertBytes(uint8_t* bytes, uint32_t count, uint32_t rows, ptrdiff_t stride) {
  if (bytes == nullptr) return;
  for (uint32_t y = 0; y < rows; ++y) {
    uint8_t* p = bytes + stride * static_cast<ptrdiff_t>(y);
    // count is in bytes, not pixels: a row of 24-bit pixels needs three times its width.
    for (uint32_t x = 0; x < count; ++x) p[x] = static_cast<uint8_t>(~p[x]);
  }
}

void sys_GlobalFreeSafe(void* block) {
  if (block != nullptr) GlobalFree(block);
}

void* sys_GrowBlock(void* block, size_t oldSize, size_t size) {
  if (size < oldSize) return nullptr;
  void* grown = GlobalAlloc(GPTR, size);
  if (grown == nullptr) return nullptr;
  // The old block must really hold oldSize bytes. It is freed only after this copy, and its
  // pointer is dead once the new one is returned.
  if (block != nullptr && oldSize != 0) std::memcpy(grown, block, oldSize);
  sys_GlobalFreeSafe(block);
  return grown;
}

void sys_WcsCopyPad(char16_t* buffer, size_t chars, const char16_t* text) {
  if (buffer == nullptr || chars == 0) return;
  const size_t n = text == nullptr ? 0 : std::min(CP_WideLength(text), chars - 1);
  if (n != 0) std::memcpy(buffer, text, n * sizeof(char16_t));
  // n is at most chars - 1, so at least one zero is written, even after a cut text.
  std::fill(buffer + n, buffer + chars, u'\0');
}

int sys_AnsiToWide(const char* text, char16_t* buffer, size_t chars) {
  if (text == nullptr || buffer == nullptr) return 0;
  // With 0 the caller vouches for room for one character per byte of text plus the terminator.
  if (chars == 0) chars = std::strlen(text) + 1;
  std::u16string wide;
  if (!CP_ToWide(GetACP(), text, &wide)) {
    buffer[0] = 0;
    return 0;
  }
  const size_t n = std::min(wide.size(), chars - 1);
  std::memcpy(buffer, wide.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  return static_cast<int>(n + 1);
}

int sys_AnsiToWideBytes(const char* text, char16_t* buffer, size_t bytes) {
  // Below two bytes the division would give 0, which sys_AnsiToWide takes as a request to size by
  // the text. An odd last byte goes unused: 7 bytes hold 3 characters.
  if (bytes < sizeof(char16_t)) return 0;
  return sys_AnsiToWide(text, buffer, bytes / sizeof(char16_t)) * static_cast<int>(sizeof(char16_t));
}

int sys_ProbeComServerNone(const void* model, void** object) {
  if (model == nullptr || object == nullptr) return 0;
  *object = nullptr;
  return 1;
}

// Needs a non-null record and texts array, which qlw_SetJobInfo checks first. On false the record
// is left partly filled.
bool qlw_BuildJobInfoRecord(uint8_t record[kQlwJobInfoSize], int64_t stamp, const char16_t* texts[4]) {
  std::memset(record, 0, kQlwJobInfoSize);
  const uint32_t size = kQlwJobInfoSize;
  std::memcpy(record, &size, 4);
  // The stamp travels as the library's 32-bit time value.
  const uint32_t stamp32 = static_cast<uint32_t>(stamp);
  std::memcpy(record + 4, &stamp32, 4);
  // The texts start at 8, 24, 280 and 540, and the last ends at 800, the record size. A null text
  // leaves its field zero.
  constexpr size_t kWidths[4] = {16, 256, 260, 260};
  size_t at = 8;
  for (int i = 0; i < 4; ++i) {
    if (texts[i] != nullptr && sys_WideToAnsiCut(texts[i], reinterpret_cast<char*>(record + at), kWidths[i]) < 0)
      return false;
    at += kWidths[i];
  }
  return true;
}
