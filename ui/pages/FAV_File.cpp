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
#include "settings/model/DMD_ItemDefs.h"
#include "settings/model/DMD_OptionList.h"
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
constexpr UINT kImportRefused = 4716, kImportValueRefused = 4721;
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

// The name a person reads for a setting: its feature's first line, else
// its number.
std::u16string SettingName(DDD_MODEL* model, DDMID id) {
  uint16_t flags = 0, error = 0;
  uint32_t options = 0;
  const char16_t* title = nullptr;
  DDD_RECORD* feature = nullptr;
  std::u16string name;
  if (ddd_GetFeature(model, id, &flags, &options, &title, &feature, &error) != 0) {
    if (title != nullptr) name = title;
    name = name.substr(0, name.find_first_of(u"\r\n"));
    ddd_ReleaseRecord(feature);
  }
  return name.empty() ? u"setting " + Decimal(id) : name;
}

bool IsProfileBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// The profile reader trims blanks around a value and takes off one pair of
// quotes, so a value that starts or ends with a blank, or is itself
// quoted, is written inside one more pair of double quotes: the reader
// gives back exactly the value, and any other value is written as before.
std::u16string Protected(const std::u16string& value) {
  if (value.empty()) return value;
  const bool quoted = value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0];
  if (!quoted && !IsProfileBlank(value[0]) && !IsProfileBlank(value.back())) return value;
  return u"\"" + value + u"\"";
}

bool Write(const char16_t* section, const char16_t* key, const std::u16string& value, const char16_t* path) {
  return WritePrivateProfileStringW(section, key, Protected(value).c_str(), path) != 0;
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
// Calls visit(id) for every setting of the device mode's ranges that a
// file of this entry may hold, in table order; false as soon as visit is.
template <typename Visit>
bool ForEachFileSetting(DRV_DEVMODE* entry, Visit visit) {
  const bool withStamp = !FAV_TextSetting(entry, nullptr, 297).empty();
  uint16_t block = 0;
  for (uint32_t r = 0; dma_GetRangeBlock(r, &block) == 1; ++r) {
    if (block == DMA_BLOCK_SETTINGS) continue;
    for (uint32_t i = 0;; ++i) {
      const DDMID id = dma_GetRangeItemID(r, i);
      if (id == 0) break;
      if (NeverInFile(id) || (!withStamp && dma_IsDependentID(id) != 0)) continue;
      if (!visit(id)) return false;
    }
  }
  return true;
}

// One setting read from two modes: its type and size, both raw values (a
// text's as a pointer to it) and whether they differ.  A font never
// differs, since no file holds one.  False when either cannot be read.
struct SettingPair {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE a[8] = {};
  alignas(8) BYTE b[8] = {};
  bool differs = false;
  const char16_t* Text(const BYTE* raw) const {
    const char16_t* t = nullptr;
    std::memcpy(&t, raw, sizeof t);
    return t;
  }
};

bool ReadPair(DDMID id, DRV_DEVMODE* first, DRV_DEVMODE* second, SettingPair* p) {
  uint16_t typeB = 0;
  uint32_t sizeB = 0;
  if (dma_GetValueEx(id, first, nullptr, &p->type, &p->size, p->a) != DMA_OK ||
      dma_GetValueEx(id, second, nullptr, &typeB, &sizeB, p->b) != DMA_OK)
    return false;
  if (p->type == DMA_TYPE_LOGFONT) return true;
  if (p->type == DMA_TYPE_STRING) {
    if (p->Text(p->a) == nullptr || p->Text(p->b) == nullptr) return false;
    p->differs = !SameText(p->Text(p->a), p->Text(p->b), p->size / 2);
    return true;
  }
  const int order = ddd_CompareValues(p->type, p->a, p->b);
  p->differs = order != 0;
  return order != 2;
}

bool WriteSettings(DRV_DEVMODE* entry, DRV_DEVMODE* baseline, const char16_t* path) {
  return ForEachFileSetting(entry, [entry, baseline, path](DDMID id) {
    SettingPair p;
    if (!ReadPair(id, entry, baseline, &p)) return false;
    if (!p.differs) return true;
    uint16_t code = 0;
    if (dma_MapIDToCode(id, &code) != 1) return false;
    if (p.type == DMA_TYPE_STRING) {
      std::u16string text;
      const char16_t* ta = p.Text(p.a);
      for (uint32_t k = 0; k < p.size / 2 && CharAt(ta, k) != 0; ++k) text += CharAt(ta, k);
      return WriteText(Decimal(code).c_str(), text, path);
    }
    char16_t digits[16];
    return sys_FormatTypedValue(p.type, p.a, digits, 16) != nullptr &&
           Write(Decimal(code).c_str(), kDataKey, digits, path);
  });
}

// The file leaves out what equals the baseline, so a setting it does not
// hold is the baseline's.  Reading a setting may work out others from it
// (a layout's companion from the orientation in effect at that moment);
// such a setting the file left out is put back to the baseline's value,
// which is the value the entry held when it was written.
bool RestoreUnwritten(DRV_DEVMODE* out, DRV_DEVMODE* baseline, const std::vector<DDMID>& read) {
  return ForEachFileSetting(out, [out, baseline, &read](DDMID id) {
    if (std::find(read.begin(), read.end(), id) != read.end()) return true;
    SettingPair p;
    if (!ReadPair(id, out, baseline, &p)) return false;
    if (!p.differs) return true;
    if (p.type == DMA_TYPE_STRING) {
      const std::u16string text = FAV_TextSetting(baseline, nullptr, id);
      const char16_t* value = text.c_str();
      return dma_SetValueEx(id, out, nullptr, p.type, static_cast<uint32_t>((text.size() + 1) * 2), &value) == DMA_OK;
    }
    return dma_SetValueEx(id, out, nullptr, p.type, p.size, p.b) == DMA_OK;
  });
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
// A value read from a file is taken only as the sheet would take it typed
// or picked.  Where the model's feature lists the setting's options: a
// two-option list of long numbers is the range a typed value must keep
// to (for texts, their lengths); any other list spans its smallest to its
// largest option, the model's default and 0 (which the driver itself
// writes for a setting it leaves unused) with them.  And where the item's
// own check accepts what the entry held before, it must accept the value
// read too.  A setting neither describes stands as read.
bool Acceptable(const FAV_FILEJOB& job, DDMID id, DRV_DEVMODE* out, bool checkedBefore) {
  if (checkedBefore && dmd_CallItemHandler(job.model, id, out, job.settings, kDmdReasonValidate) != 1) return false;

  DDD_LIST_CONTEXT context{out, job.settings, nullptr, {0, 0}};
  DDD_OPTION_LIST* list = ddd_BuildOptionList(nullptr, job.model, id, &context);
  if (list == nullptr) return true;
  bool ok = true;
  alignas(8) BYTE raw[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  if (list->kind != 0 || list->count == 0 || list->entries == nullptr) {
    ok = true;
  } else if (dma_GetValueEx(id, out, job.settings, &type, &size, raw) != DMA_OK) {
    ok = false;
  } else if (list->valueType == DMA_TYPE_STRING) {
    const auto length = [](const void* t) {
      return t != nullptr ? std::char_traits<char16_t>::length(static_cast<const char16_t*>(t)) : size_t{0};
    };
    const size_t n = length(dma_GetValuePointer(out, job.settings, id));
    ok = list->count != 2 || (n >= length(list->entries[0].value) && n <= length(list->entries[1].value));
  } else {
    // Unsigned settings compare unsigned: a range may end above 2^31.
    const bool unsignedValue = list->valueType == DMA_TYPE_ULONG || list->valueType == DMA_TYPE_USHORT ||
                               list->valueType == DMA_TYPE_BYTE;
    const auto number = [unsignedValue](uint16_t t, const void* v) {
      const int32_t x = ddd_VariantToInt(t, v);
      return unsignedValue ? static_cast<int64_t>(static_cast<uint32_t>(x)) : int64_t{x};
    };
    uint32_t bits = 0;
    std::memcpy(&bits, raw, 4);
    const auto read = reinterpret_cast<void*>(static_cast<uintptr_t>(bits));
    const int64_t n = number(list->valueType, &read);
    int64_t low = number(list->valueType, &list->entries[0].value), high = low;
    for (uint32_t i = 1; i < list->count; ++i) {
      low = std::min(low, number(list->valueType, &list->entries[i].value));
      high = std::max(high, number(list->valueType, &list->entries[i].value));
    }
    const bool range = (list->valueType == DMA_TYPE_LONG || list->valueType == DMA_TYPE_ULONG) && list->count == 2;
    if (!range) {
      low = std::min<int64_t>(low, 0);
      uint16_t defaultType = 0;
      uintptr_t fallback = 0;
      uint32_t defaultSize = 0;
      if (dmd_GetItemDefault(job.model, id, &defaultType, &fallback, &defaultSize) == 1) {
        if (defaultType != DMA_TYPE_STRING && defaultType != DMA_TYPE_LOGFONT) {
          low = std::min(low, number(defaultType, &fallback));
          high = std::max(high, number(defaultType, &fallback));
        }
        dmd_FreeItemValue(id, fallback, defaultType);
      }
    }
    ok = n >= low && n <= high;
  }
  ddd_ListFree(list);
  return ok;
}

bool ReadSetting(const FAV_FILEJOB& job, const std::u16string& section, uint16_t layout, DRV_DEVMODE* out,
                 const char16_t* path, DDMID* refused) {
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
  // The item's own check, where it has one (the model's options are
  // looked at by the lists below).
  const DMD_ITEM_DEF* def = dmd_FindItemDef(id);
  const bool checked = def != nullptr && def->desc != nullptr && def->desc->handler != nullptr &&
                       dmd_CallItemHandler(job.model, id, out, job.settings, kDmdReasonValidate) == 1;
  bool stored = false;
  if (type == DMA_TYPE_STRING) {
    std::u16string text;
    if (!ReadText(section.c_str(), path, &text)) return false;
    const char16_t* value = text.c_str();
    stored = dma_SetValueEx(id, out, nullptr, type, static_cast<uint32_t>((text.size() + 1) * 2), &value) == DMA_OK;
  } else {
    int32_t value = 0;
    if (!ReadNumber(section.c_str(), kDataKey, path, &value)) return false;
    // A number wider than the setting would be cut to another one.
    const bool fits = type == DMA_TYPE_SHORT    ? value >= INT16_MIN && value <= INT16_MAX
                      : type == DMA_TYPE_USHORT ? value >= 0 && value <= UINT16_MAX
                      : type == DMA_TYPE_BYTE   ? value >= 0 && value <= UINT8_MAX
                      : type == DMA_TYPE_FLAG   ? value == 0 || value == 1
                                                : true;
    if (!fits) {
      if (refused != nullptr) *refused = id;
      return false;
    }
    stored = dma_SetValueEx(id, out, nullptr, type, size, &value) == DMA_OK;
  }
  if (stored && !Acceptable(job, id, out, checked)) {
    if (refused != nullptr) *refused = id;
    return false;
  }
  return stored;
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
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
                      DRV_DEVMODE* out, char16_t* name, char16_t* comment, uint16_t* number, DDMID* refused) {
  if (refused != nullptr) *refused = 0;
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
  std::vector<DDMID> read;
  for (size_t i = 2; i < sections.size(); ++i) {
    if (sections[i].empty() || sections[i] == kMarginSection) break;
    if (!ReadSetting(job, sections[i], static_cast<uint16_t>(layoutVersion), out, path, refused)) return 0;
    int32_t code = 0;
    DDMID id = 0;
    if (ParseNumber(sections[i], &code) && dma_MapCodeToID(static_cast<uint16_t>(code), &id,
                                                           static_cast<uint16_t>(layoutVersion)) == 1)
      read.push_back(id);
  }
  DevmodeBlock baseline;
  if (baseline.p == nullptr || FAV_ReadBaseline(job, baseline.p) != 1 || !RestoreUnwritten(out, baseline.p, read))
    return 0;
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
                   uint16_t* number, DDMID* refused) {
  FAV_FILEJOB job{};
  if (!JobOfDlg(dialog, nullptr, &job)) return 0;
  const HWND list = GetDlgItem(dialog, kFavList);
  const LRESULT lines = SendMessageW(list, LB_GETCOUNT, 0, 0);
  std::vector<uint32_t> used;
  for (LRESULT i = 0; i < lines; ++i) {
    const auto* record = reinterpret_cast<const FAV_LISTREC*>(SendMessageW(list, LB_GETITEMDATA, i, 0));
    if (record != nullptr && reinterpret_cast<LRESULT>(record) != LB_ERR) used.push_back(record->number);
  }
  return FAV_ReadEntryFile(job, used.data(), static_cast<uint32_t>(used.size()), path, out, name, comment, number,
                           refused);
}

int FAV_ImportChosenFile(CTLCALLCTX* context, const char16_t* path) {
  const HWND dialog = CTX_GetDlg(context);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr || path == nullptr) return 0;
  DevmodeBlock imported;
  char16_t name[kFavNameChars] = {}, comment[kFavCommentChars] = {};
  uint16_t number = 0;
  DDMID refused = 0;
  // A name or comment that the dialogs would refuse is refused here alike.
  if (imported.p == nullptr || FAV_ImportFile(dialog, path, imported.p, name, comment, &number, &refused) != 1 ||
      FAV_TextFault(name) >= 0 || FAV_TextFault(comment) >= 0) {
    char16_t* message = nullptr;
    const int formatted =
        refused != 0 ? UTL_FormatResString(nullptr, &message, 0, kImportValueRefused, path,
                                           SettingName(session->model, refused).c_str())
                     : UTL_FormatResString(nullptr, &message, 0, kImportRefused, path);
    if (formatted == 1) {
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
