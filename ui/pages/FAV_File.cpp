// The saved-settings file.  Its sections: "Header", "Sel Comment", one per
// setting that differs from the baseline (named by the setting's file
// number) and "Paper Margin".  Texts that may hold line breaks are written
// as numbered lines with their count.
#include "ui/pages/FAV_File.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/window/Controls.h"
#include "platform/profile/Profile.h"
#include "platform/store/Registry.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/ddd/DDD_File.h"
#include "settings/fav/USR_Favorite.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/USR_Margin.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/DLG_Frame.h"
#include "ui/UTL_Margins.h"
#include "ui/UTL_Text.h"
#include "ui/pages/FAV_Dialogs.h"
#include "ui/pages/FAV_Store.h"

namespace {

constexpr char16_t kHeader[] = u"Header";
constexpr char16_t kCommentSection[] = u"Sel Comment";
constexpr char16_t kMarginSection[] = u"Paper Margin";
constexpr char16_t kFileVersion[] = u"100";
constexpr char16_t kDataKey[] = u"Data";
constexpr char16_t kMarginCount[] = u"Num";
// Names and sizes of the list reads, in characters; a list that fills
// its room is read again in a larger one, up to the last.
constexpr DWORD kListChars = 2048;
constexpr DWORD kListCharsMost = 1u << 20;
constexpr DWORD kNumberChars = 64;
constexpr DWORD kModelNameChars = 32;
constexpr size_t kMarginNameChars = 255;
constexpr int32_t kCaption = 265;
constexpr UINT kImportRefused = 4716;
constexpr UINT kMarginWarning = 4720;
constexpr UINT kHeading = 4714;
constexpr int32_t kMarginListMessage = static_cast<int32_t>(kMarginMessage);

// Text fields of the device mode may lie at odd offsets.
char16_t CharAt(const char16_t* text, size_t i) {
  char16_t c;
  std::memcpy(&c, reinterpret_cast<const BYTE*>(text) + 2 * i, sizeof c);
  return c;
}

// What the writer leaves out, so the reader refuses it: the device name,
// the public fields the driver fills in, the settings file's path and the
// private bookkeeping.
bool NeverInFile(DDMID id) {
  return id == 1 || id == 6 || id == 260 || id == 261 || id == 374 || id == 439 || id == 442 ||
         (id >= 1824 && id <= 1828) || dma_IsSecretID(id) != 0;
}

std::u16string Decimal(int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

bool Write(const char16_t* section, const char16_t* key, const std::u16string& value, const char16_t* path) {
  return WritePrivateProfileStringW(section, key, value.c_str(), path) != 0;
}

std::u16string Read(const char16_t* section, const char16_t* key, DWORD chars, const char16_t* path) {
  std::vector<char16_t> buffer(chars + 1, 0);
  const DWORD n = GetPrivateProfileStringW(section, key, u"", buffer.data(), chars + 1, path);
  return std::u16string(buffer.data(), n);
}

bool ParseNumber(const std::u16string& text, int32_t* value) {
  char* narrow = nullptr;
  DWORD length = 0;
  if (text.empty() || UTL_ToNarrowAcp(text.c_str(), &narrow, &length) != 1) return false;
  const bool ok = UTL_ParseLong(narrow, value) == 1;
  GlobalFree(narrow);
  return ok;
}

bool ReadNumber(const char16_t* section, const char16_t* key, const char16_t* path, int32_t* value) {
  return ParseNumber(Read(section, key, kNumberChars, path), value);
}

// A list read whole (section names, or a section's lines): never cut.
bool ReadList(const char16_t* section, const char16_t* path, std::vector<std::u16string>* items) {
  for (DWORD room = kListChars; room <= kListCharsMost; room *= 2) {
    std::vector<char16_t> buffer(room, 0);
    const DWORD n = section == nullptr ? GetPrivateProfileSectionNamesW(buffer.data(), room, path)
                                       : GetPrivateProfileSectionW(section, buffer.data(), room, path);
    if (n + 2 >= room) continue;  // filled: it may have been cut
    items->clear();
    for (DWORD at = 0; at < n && buffer[at] != 0;) {
      const std::u16string item(buffer.data() + at);
      items->push_back(item);
      at += static_cast<DWORD>(item.size()) + 1;
    }
    return true;
  }
  return false;
}

// "Size" is the text's length in the ANSI page, terminator included, so
// that a reader knows its room; a text the page cannot hold counts two
// bytes a character, as much as any double-byte page needs.
bool WriteText(const char16_t* section, const std::u16string& text, const char16_t* path) {
  char* narrow = nullptr;
  DWORD length = 0;
  size_t size = text.size() * 2 + 1;
  if (UTL_ToNarrowAcp(text.c_str(), &narrow, &length) == 1) size = length + 1;
  GlobalFree(narrow);
  if (!Write(section, u"Size", Decimal(static_cast<uint16_t>(std::min<size_t>(size, 0xFFFF))), path)) return false;
  size_t lines = 0;
  for (size_t at = 0;;) {
    const size_t end = text.find(u"\r\n", at);
    const std::u16string line = text.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
    if (!Write(section, (u"String" + Decimal(static_cast<int64_t>(++lines))).c_str(), line, path)) return false;
    if (end == std::u16string::npos) break;
    at = end + 2;
  }
  return Write(section, u"Num", Decimal(static_cast<int64_t>(lines)), path);
}

// The text of a multi-line form, within Size + 3 characters; false when
// Size or Num is missing or 0.
bool ReadText(const char16_t* section, const char16_t* path, std::u16string* text) {
  int32_t size = 0, lines = 0;
  if (!ReadNumber(section, u"Size", path, &size) || !ReadNumber(section, u"Num", path, &lines) || size == 0 ||
      lines == 0)
    return false;
  const uint32_t room = static_cast<uint16_t>(size) + 3u;
  text->clear();
  for (uint32_t n = 1; n <= static_cast<uint32_t>(lines); ++n) {
    if (n > 1) {
      if (text->size() + 3 > room) break;
      *text += u"\r\n";
    }
    const uint32_t left = room - 1 - static_cast<uint32_t>(text->size());
    if (left == 0) break;
    *text += Read(section, (u"String" + Decimal(n)).c_str(), left, path);
  }
  return true;
}

struct DevmodeBlock {
  DRV_DEVMODE* p = dmd_AllocDevmode(0);
  DevmodeBlock() = default;
  DevmodeBlock(const DevmodeBlock&) = delete;
  DevmodeBlock& operator=(const DevmodeBlock&) = delete;
  ~DevmodeBlock() { GlobalFree(p); }
};

}  // namespace

std::u16string FAV_TextSetting(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  std::u16string text;
  if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK || type != DMA_TYPE_STRING) return text;
  const char16_t* p = nullptr;
  std::memcpy(&p, raw, sizeof p);
  for (uint32_t i = 0; p != nullptr && i < size / 2 && CharAt(p, i) != 0; ++i) text += CharAt(p, i);
  return text;
}

bool FAV_NumberSetting(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint32_t* value) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  if (value == nullptr || dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK ||
      type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT)
    return false;
  uint32_t v = 0;
  std::memcpy(&v, raw, size == 1 || size == 2 ? size : 4);
  *value = v;
  return true;
}

bool FAV_WalkEntryMargins(HANDLE printer, DDD_MODEL* model, uint16_t number, int layout, DWORD count,
                          const std::function<bool(const char16_t* paper, const uint32_t* record)>& visit) {
  HKEY key = 0;
  if (usr_OpenFavoriteMargins(printer, model, &key, number) != 1) return false;
  bool ok = true;
  DWORD done = 0;
  for (DWORD index = 0; ok && done < count; ++index) {
    char16_t name[257] = {};
    DWORD chars = 257;
    if (RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      ok = false;
      break;
    }
    if (std::u16string_view(name) == kMarginCount) continue;
    uint32_t record[4];  // top, bottom, right, left
    ok = usr_EnumMarginValue(key, index, layout, name, record) == 1 && visit(name, record);
    ++done;
  }
  RegCloseKey(key);
  return ok;
}

namespace {

bool WriteHeader(const FAV_FILEJOB& job, DRV_DEVMODE* entry, const char16_t* name, const char16_t* path) {
  uint32_t driverVersion = 0, layoutVersion = 0;
  if (!FAV_NumberSetting(entry, nullptr, kFavDriverVersion, &driverVersion) ||
      !FAV_NumberSetting(entry, nullptr, kFavLayoutVersion, &layoutVersion))
    return false;
  if (!Write(kHeader, u"Model Name", FAV_TextSetting(entry, nullptr, kFavModelName), path) ||
      !Write(kHeader, u"DRVVersion", Decimal(driverVersion), path) ||
      !Write(kHeader, u"DDMVersion", Decimal(layoutVersion), path))
    return false;
  if (ddd_ReadHeaderVersion(job.model->mainDataFile) == DDD_OK &&
      !Write(kHeader, u"DDDVersion", Decimal(static_cast<int32_t>(job.model->mainDataFile->version)), path))
    return false;
  std::u16string entryName(name != nullptr ? name : u"");
  if (entryName.size() > kFavNameChars - 1) entryName.resize(kFavNameChars - 1);
  return Write(kHeader, u"FavoriteFileVersion", kFileVersion, path) &&
         Write(kHeader, u"Lang", Decimal(GetUserDefaultLangID()), path) && Write(kHeader, u"Sel Name", entryName, path);
}

// The text of a text setting, bounded by its field.
bool SameText(const char16_t* a, const char16_t* b, uint32_t chars) {
  for (uint32_t i = 0; i < chars; ++i) {
    if (CharAt(a, i) != CharAt(b, i)) return false;
    if (CharAt(a, i) == 0) return true;
  }
  return true;
}

// Every setting of the device mode's ranges that differs from the
// baseline, in table order.
bool WriteSettings(DRV_DEVMODE* entry, DRV_DEVMODE* baseline, const char16_t* path) {
  const bool withStamp = !FAV_TextSetting(entry, nullptr, 297).empty();
  uint16_t block = 0;
  for (uint32_t r = 0; dma_GetRangeBlock(r, &block) == 1; ++r) {
    if (block == DMA_BLOCK_SETTINGS) continue;
    for (uint32_t i = 0;; ++i) {
      const DDMID id = dma_GetRangeItemID(r, i);
      if (id == 0) break;
      if (NeverInFile(id) || (!withStamp && dma_IsDependentID(id) != 0)) continue;
      uint16_t typeA = 0, typeB = 0;
      uint32_t sizeA = 0, sizeB = 0;
      alignas(8) BYTE a[8] = {}, b[8] = {};
      if (dma_GetValueEx(id, entry, nullptr, &typeA, &sizeA, a) != DMA_OK ||
          dma_GetValueEx(id, baseline, nullptr, &typeB, &sizeB, b) != DMA_OK)
        return false;
      if (typeA == DMA_TYPE_LOGFONT) continue;
      uint16_t code = 0;
      if (typeA == DMA_TYPE_STRING) {
        const char16_t* ta = nullptr;
        const char16_t* tb = nullptr;
        std::memcpy(&ta, a, sizeof ta);
        std::memcpy(&tb, b, sizeof tb);
        if (ta == nullptr || tb == nullptr) return false;
        if (SameText(ta, tb, sizeA / 2)) continue;
        if (dma_MapIDToCode(id, &code) != 1) return false;
        std::u16string text;
        for (uint32_t k = 0; k < sizeA / 2 && CharAt(ta, k) != 0; ++k) text += CharAt(ta, k);
        if (!WriteText(Decimal(code).c_str(), text, path)) return false;
        continue;
      }
      const int order = ddd_CompareValues(typeA, a, b);
      if (order == 2) return false;
      if (order == 0) continue;
      char16_t digits[16];
      if (dma_MapIDToCode(id, &code) != 1 || sys_FormatTypedValue(typeA, a, digits, 16) == nullptr ||
          !Write(Decimal(code).c_str(), kDataKey, digits, path))
        return false;
    }
  }
  return true;
}

bool WriteMargins(const FAV_FILEJOB& job, DRV_DEVMODE* entry, uint16_t number, const char16_t* path) {
  uint32_t mode = 0, orientation = 0;
  if (!FAV_NumberSetting(entry, nullptr, kFavMarginMode, &mode)) return false;
  if (mode != 1) return true;
  if (!FAV_NumberSetting(entry, nullptr, kFavOrientation, &orientation)) return false;
  const DWORD count = usr_ReadFavoriteMarginFlag(job.printer, job.model, number);
  return FAV_WalkEntryMargins(job.printer, job.model, number, static_cast<int>(orientation), count,
                              [path](const char16_t* paper, const uint32_t* record) {
                                char line[64];
                                std::snprintf(line, sizeof line, "L%ld,R%ld,T%ld,B%ld",
                                              static_cast<long>(static_cast<int32_t>(record[3])),
                                              static_cast<long>(static_cast<int32_t>(record[2])),
                                              static_cast<long>(static_cast<int32_t>(record[0])),
                                              static_cast<long>(static_cast<int32_t>(record[1])));
                                return Write(kMarginSection, paper, std::u16string(line, line + std::strlen(line)),
                                             path);
                              });
}

// The number after the first letter, up to the next comma; false when the
// letter is missing or the number does not parse.
bool MarginPart(const std::u16string& text, char16_t letter, int32_t* value) {
  const size_t at = text.find(letter);
  if (at == std::u16string::npos) return false;
  const size_t end = text.find(u',', at + 1);
  const std::u16string part = text.substr(at + 1, end == std::u16string::npos ? std::u16string::npos : end - at - 1);
  return part.size() <= kMarginNameChars && ParseNumber(part, value);
}

bool ReadMargins(const FAV_FILEJOB& job, DRV_DEVMODE* entry, uint16_t number, const char16_t* path) {
  uint32_t orientation = 0;
  if (!FAV_NumberSetting(entry, nullptr, kFavOrientation, &orientation)) return false;
  std::vector<std::u16string> lines;
  if (!ReadList(kMarginSection, path, &lines)) return false;
  DWORD stored = 0;
  for (const std::u16string& line : lines) {
    if (line.empty()) break;
    const size_t eq = line.find(u'=');
    if (eq == std::u16string::npos || eq == 0 || eq > kMarginNameChars) continue;
    const std::u16string name = line.substr(0, eq), values = line.substr(eq + 1);
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    // A line without all four numbers is no margin record; the writer
    // never makes one.
    if (!MarginPart(values, u'L', &left) || !MarginPart(values, u'R', &right) || !MarginPart(values, u'T', &top) ||
        !MarginPart(values, u'B', &bottom))
      continue;
    const uint32_t record[4] = {static_cast<uint32_t>(top), static_cast<uint32_t>(bottom), static_cast<uint32_t>(right),
                                static_cast<uint32_t>(left)};
    if (usr_WriteFavoriteMargins(job.printer, job.model, number, static_cast<int>(orientation), name.c_str(),
                                 record) != 1)
      return false;
    ++stored;
  }
  return stored == 0 || usr_WriteFavoriteMarginFlag(job.printer, job.model, number, stored) == 1;
}

// One setting section into the new device mode.
bool ReadSetting(const std::u16string& section, uint16_t layout, DRV_DEVMODE* out, const char16_t* path) {
  int32_t code = 0;
  DDMID id = 0;
  if (!ParseNumber(section, &code) || code < 0 || code > 0xFFFF ||
      dma_MapCodeToID(static_cast<uint16_t>(code), &id, layout) != 1)
    return false;
  uint16_t type = 0, block = 0, reported = 0;
  uint32_t size = 0, typeSize = 0, maximum = 0, offset = 0;
  BYTE* address = nullptr;
  if (NeverInFile(id) ||
      dma_LookupItem(id, out, nullptr, &type, &reported, &typeSize, &maximum, &offset, &address, &block) != DMA_OK ||
      block == DMA_BLOCK_SETTINGS || type == DMA_TYPE_LOGFONT)
    return false;
  alignas(8) BYTE raw[8] = {};
  if (dma_GetValueEx(id, out, nullptr, &type, &size, raw) != DMA_OK) return false;
  if (type == DMA_TYPE_STRING) {
    std::u16string text;
    if (!ReadText(section.c_str(), path, &text)) return false;
    const char16_t* value = text.c_str();
    return dma_SetValueEx(id, out, nullptr, type, static_cast<uint32_t>((text.size() + 1) * 2), &value) == DMA_OK;
  }
  int32_t value = 0;
  if (!ReadNumber(section.c_str(), kDataKey, path, &value)) return false;
  return dma_SetValueEx(id, out, nullptr, type, size, &value) == DMA_OK;
}

bool SetNumber(DRV_DEVMODE* devmode, DDMID id, uint32_t value) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  return dma_GetValueEx(id, devmode, nullptr, &type, &size, raw) == DMA_OK &&
         dma_SetValueEx(id, devmode, nullptr, type, size, &value) == DMA_OK;
}

void CopyOut(const std::u16string& text, char16_t* out, size_t chars) {
  const size_t n = std::min(text.size(), chars - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
}

// The sheet's side of a file operation, from a dialog of the sheet.
bool JobOfDlg(HWND dialog, DDD_MODEL* model, FAV_FILEJOB* job) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  FAV_STATE* state = FAV_StateOfDlg(dialog);
  if (session == nullptr || state == nullptr) return false;
  job->printer = session->printer;
  job->model = model != nullptr ? model : session->model;
  job->entryLimit = state->entryLimit;
  return job->model != nullptr && CTX_DevmodesFromDlg(dialog, &job->working, &job->settings) == 1 &&
         job->working != nullptr;
}

}  // namespace

int FAV_ReadBaseline(const FAV_FILEJOB& job, DRV_DEVMODE* out) {
  if (job.model == nullptr || out == nullptr) return 0;
  DWORD flag = 1;
  if (usr_ReadFavorite(job.printer, job.model, job.working, job.settings, 1, nullptr, nullptr, nullptr, &flag,
                       job.entryLimit) == 1 &&
      flag == kFavoritePresetFlag &&
      usr_ReadFavorite(job.printer, job.model, job.working, job.settings, 1, out, nullptr, nullptr, nullptr,
                       job.entryLimit) == 1)
    return 1;
  const std::u16string deviceName = FAV_TextSetting(job.working, job.settings, kFavDeviceName);
  return dmd_BuildDefaults(job.model, out, nullptr, deviceName.c_str()) == 1 ? 1 : 0;
}

int FAV_WriteEntryFile(const FAV_FILEJOB& job, DRV_DEVMODE* entry, uint16_t number, const char16_t* name,
                       const char16_t* comment, const char16_t* path) {
  std::string native;
  if (job.model == nullptr || entry == nullptr || path == nullptr || !CP_Utf16ToUtf8(std::u16string(path), &native))
    return 0;
  // Made afresh holding only the byte-order mark, so that every text is
  // written as UTF-16LE whatever the ANSI page could hold.
  ::unlink(native.c_str());
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  const bool marked = ::write(fd, "\xFF\xFE", 2) == 2;
  if (::close(fd) != 0 || !marked) return 0;
  DevmodeBlock baseline;
  if (baseline.p == nullptr || FAV_ReadBaseline(job, baseline.p) != 1) return 0;
  return WriteHeader(job, entry, name, path) && WriteText(kCommentSection, comment != nullptr ? comment : u"", path) &&
                 WriteSettings(entry, baseline.p, path) && WriteMargins(job, entry, number, path)
             ? 1
             : 0;
}

int FAV_ReadEntryFile(const FAV_FILEJOB& job, const uint32_t* used, uint32_t usedCount, const char16_t* path,
                      DRV_DEVMODE* out, char16_t* name, char16_t* comment, uint16_t* number) {
  if (job.model == nullptr || job.working == nullptr || out == nullptr || path == nullptr || number == nullptr ||
      (used == nullptr && usedCount != 0))
    return 0;
  std::vector<uint16_t> index(job.entryLimit + 1, 0);
  for (uint32_t i = 0; i < usedCount && i < job.entryLimit; ++i) index[i] = static_cast<uint16_t>(used[i]);
  const int free = usr_FindFreeFavoriteSlot(index.data(), job.entryLimit);
  if (free < 0) return 0;
  *number = static_cast<uint16_t>(free);
  usr_DeleteFavoriteMargins(job.printer, job.model, *number);

  std::u16string model = Read(kHeader, u"Model Name", kModelNameChars, path);
  if (model.empty() || model != FAV_TextSetting(job.working, job.settings, kFavModelName)) return 0;
  int32_t driverVersion = 0, layoutVersion = 0;
  if (!ReadNumber(kHeader, u"DRVVersion", path, &driverVersion) ||
      !ReadNumber(kHeader, u"DDMVersion", path, &layoutVersion))
    return 0;
  const std::u16string entryName = Read(kHeader, u"Sel Name", kFavNameChars - 1, path);
  std::u16string entryComment;
  if (!ReadText(kCommentSection, path, &entryComment)) return 0;

  if (FAV_ReadBaseline(job, out) != 1) return 0;
  const std::u16string deviceName = FAV_TextSetting(job.working, job.settings, kFavDeviceName);
  const char16_t* device = deviceName.c_str();
  if (dma_SetValueEx(kFavDeviceName, out, nullptr, DMA_TYPE_STRING,
                     static_cast<uint32_t>((deviceName.size() + 1) * 2), &device) != DMA_OK)
    return 0;

  std::vector<std::u16string> sections;
  if (!ReadList(nullptr, path, &sections)) return 0;
  // The writer puts "Header" and "Sel Comment" first.
  for (size_t i = 2; i < sections.size(); ++i) {
    if (sections[i].empty() || sections[i] == kMarginSection) break;
    if (!ReadSetting(sections[i], static_cast<uint16_t>(layoutVersion), out, path)) return 0;
  }
  if (!SetNumber(out, kFavDriverVersion, static_cast<uint16_t>(driverVersion)) ||
      !SetNumber(out, kFavLayoutVersion, static_cast<uint16_t>(layoutVersion)))
    return 0;
  const DWORD flag = 1;
  if (usr_WriteFavorite(job.printer, job.model, *number, out, entryName.c_str(), entryComment.c_str(), &flag) != 1)
    return 0;
  if (!ReadMargins(job, out, *number, path)) return 0;
  if (name != nullptr) CopyOut(entryName, name, kFavNameChars);
  if (comment != nullptr) CopyOut(entryComment, comment, kFavCommentChars);
  return 1;
}

int FAV_ExportFile(HWND dialog, DDD_MODEL* model, uint16_t number, const char16_t* path) {
  FAV_FILEJOB job{};
  FAV_STATE* state = FAV_StateOfDlg(dialog);
  if (!JobOfDlg(dialog, model, &job) || state->displayDevmode == nullptr) return 0;
  return FAV_WriteEntryFile(job, state->displayDevmode, number, FAV_DlgText(dialog, kFavNameEdit, kFavNameChars - 1).c_str(),
                            FAV_DlgText(dialog, kFavCommentEdit, kFavCommentChars - 1).c_str(), path);
}

int FAV_ImportFile(HWND dialog, const char16_t* path, DRV_DEVMODE* out, char16_t* name, char16_t* comment,
                   uint16_t* number) {
  FAV_FILEJOB job{};
  if (!JobOfDlg(dialog, nullptr, &job)) return 0;
  const HWND list = GetDlgItem(dialog, kFavList);
  const LRESULT lines = SendMessageW(list, LB_GETCOUNT, 0, 0);
  std::vector<uint32_t> used;
  for (LRESULT i = 0; i < lines; ++i) {
    const auto* record = reinterpret_cast<const FAV_LISTREC*>(SendMessageW(list, LB_GETITEMDATA, i, 0));
    if (record != nullptr && reinterpret_cast<LRESULT>(record) != LB_ERR) used.push_back(record->number);
  }
  return FAV_ReadEntryFile(job, used.data(), static_cast<uint32_t>(used.size()), path, out, name, comment, number);
}

int FAV_ImportChosenFile(CTLCALLCTX* context, const char16_t* path) {
  const HWND dialog = CTX_GetDlg(context);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr || path == nullptr) return 0;
  DevmodeBlock imported;
  char16_t name[kFavNameChars] = {}, comment[kFavCommentChars] = {};
  uint16_t number = 0;
  // A name or comment that the dialogs would refuse is refused here alike.
  if (imported.p == nullptr || FAV_ImportFile(dialog, path, imported.p, name, comment, &number) != 1 ||
      FAV_TextFault(name) >= 0 || FAV_TextFault(comment) >= 0) {
    char16_t* message = nullptr;
    if (UTL_FormatResString(nullptr, &message, 0, kImportRefused, path) == 1) {
      UTL_ResMessageBox(dialog, kCaption, nullptr, MB_ICONWARNING, kUiNone, message);
      GlobalFree(message);
    }
    return 0;
  }
  UNITSMODE units{};
  UTL_GetUnitsMode(session, &units);
  TEXTPAIR* misfits = nullptr;
  DRV_DEVMODE* working = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_DevmodesFromDlg(dialog, &working, &settings);
  const int checked = UTL_MarginCheckMessage(CTX_ResModule(), session->printer, session->model, imported.p, nullptr, settings, 1, 1,
                         static_cast<int>(session->modeWord & 1u), kMarginListMessage, &units, dialog, &misfits);
  int status = 0;
  const char16_t* list = UTL_PairGet(misfits, 0, &status);
  if (list != nullptr && list[0] != 0) {
    char16_t heading[64] = {};
    sys_LoadString(kHeading, heading, 64);
    char16_t* message = nullptr;
    int answer = IDCANCEL;
    if (UTL_FormatResString(nullptr, &message, 1024, kMarginWarning, heading, name, list) == 1) {
      answer = UTL_ResMessageBox(dialog, kCaption, nullptr, MB_OKCANCEL | MB_ICONWARNING, kUiNone, message);
      GlobalFree(message);
    }
    UTL_PairFree(&misfits);
    if (answer != IDOK) return checked != 0 ? checked : 1;
    if (usr_WriteFavorite(session->printer, session->model, number, imported.p, nullptr, nullptr, nullptr) != 1)
      return 0;
  }
  UTL_PairFree(&misfits);
  auto* record = static_cast<FAV_LISTREC*>(GlobalAlloc(GPTR, sizeof(FAV_LISTREC)));
  if (record == nullptr) return 0;
  CopyOut(name, record->name, kFavoriteNameChars);
  record->comment = FAV_CopyText(comment);
  record->flag = 1;
  record->number = number;
  record->iconIndex = usr_CountPresets(session->model) + 1;
  const HWND box = GetDlgItem(dialog, kFavList);
  const LRESULT line = SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(record->name));
  if (line < 0 || SendMessageW(box, LB_SETITEMDATA, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(record)) < 0) {
    if (line >= 0) SendMessageW(box, LB_DELETESTRING, static_cast<WPARAM>(line), 0);
    FAV_FreeListRecord(record);
    return 0;
  }
  return 1;
}
