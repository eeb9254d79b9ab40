/*
 * Reads one numbered section of a settings file into a store of six entries and uses it to
 * translate Windows device-mode values and field bits into the driver's. vst_Open fills the
 * entries from built-in defaults and then lets the section's "key.name=number" lines override
 * them; vst_Close releases everything. Each entry carries a few attributes and a list of value
 * pairs, which vst_MapWindowsValue searches for vst_ConvertDevmode and vst_MergeFields. The
 * section readers below also serve other keys of such files, and the text they return belongs to
 * the caller, who frees it with GlobalFree.
 */
#include "settings/store/VST_Store.h"

#include <sys/stat.h>

#include <cstdio>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/profile/Profile.h"
#include "settings/model/DDD_Model.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

std::u16string_view VstView(const char16_t* text) {
  return text != nullptr ? std::u16string_view(text, CP_WideLength(text)) : std::u16string_view();
}

// Folds ASCII letters only; other characters must match exactly.
char16_t VstFold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool VstSameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (VstFold(a[i]) != VstFold(b[i])) return false;
  return true;
}

// The block is allocated zeroed with one character to spare, which ends the text. The caller frees
// it.
char16_t* VstCopy(std::u16string_view text) {
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(char16_t)));
  if (out != nullptr && !text.empty()) std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  return out;
}

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// ---- the six entries -------------------------------------------------------

struct VstNamedValue {
  const char* name;
  int32_t value;
};

// For this entry the driver value is a bit of the device mode's fields word, and the Windows value
// of the pair says what vst_AdjustFields does with that bit.
constexpr VstNamedValue kVstFieldNames[] = {
    {"ORIENTATION", 1},       {"PAPERSIZE", 2},         {"PAPERLENGTH", 4},       {"PAPERWIDTH", 8},
    {"SCALE", 16},            {"COPIES", 256},          {"DEFAULTSOURCE", 512},   {"PRINTQUALITY", 1024},
    {"COLOR", 2048},          {"DUPLEX", 4096},         {"YRESOLUTION", 8192},    {"TTOPTION", 16384},
    {"COLLATE", 32768},       {"FORMNAME", 65536},      {"ICMMETHOD", 8388608},   {"ICMINTENT", 16777216},
    {"MEDIATYPE", 33554432},  {"DITHERTYPE", 67108864},
};
constexpr VstNamedValue kVstCollateNames[] = {{"COLLATE_TRUE", 1}, {"COLLATE_FALSE", 0}};
constexpr VstNamedValue kVstBinNames[] = {
    {"AUTO", 7},          {"TRAY1", 1},            {"TRAY2", 3},           {"TRAY3", 2},
    {"TRAY4", 257},       {"PRINTER", 259},        {"MANUAL", 4},          {"MANUAL_CONFIRM", 260},
    {"LARGECAPACITY", 11}, {"LARGECAPACITY2", 268}, {"TRAY3_LARGE", 261},  {"TRAY4_LARGE", 262},
    {"INTERPORSER", 264}, {"TRAY2-1", 265},        {"TRAY2-2", 266},       {"TRAY2-3", 267},
    {"TRAY1_LCASSETTE", 269}, {"TRAY2_LCASSETTE", 270}, {"TRAY1_LARGE", 272}, {"TRAY2_LARGE", 271},
};
constexpr VstNamedValue kVstMediaNames[] = {
    {"PAPER_NORMAL", 0},   {"PAPER_THICK", 1},    {"PAPER_SUPERTHICK", 2}, {"PAPER_OHP", 3},
    {"PAPER_DEFINE1", 13}, {"PAPER_DEFINE2", 14}, {"PAPER_DEFINE3", 15},   {"PAPER_DEFINE4", 16},
    {"PAPER_DEFINE5", 17},
};

// Pairs of driver value and Windows value, used in place of the initial ones when WindowsValue is
// 1. Several Windows numbers may lead to one driver value: 14, 8 and 9 all give 1.
constexpr int32_t kVstWindowsBins[][2] = {
    {7, 7},     {1, 14},    {1, 8},     {1, 9},     {3, 3},     {2, 2},     {257, 257}, {259, 259}, {4, 4},
    {4, 5},     {4, 6},     {4, 11},    {4, 10},    {260, 260}, {11, 11},   {268, 268}, {261, 261}, {262, 262},
    {264, 264}, {265, 265}, {266, 266}, {267, 267}, {269, 269}, {270, 270}, {272, 272}, {271, 271},
};
// Windows value 2 occurs twice here. The lookup prefers a pair whose sides differ, so 2 maps to 3
// and not to 2.
constexpr int32_t kVstWindowsMedia[][2] = {{0, 1}, {1, 3}, {2, 2}, {3, 2}, {13, 13}, {14, 14}, {15, 15}, {16, 16},
                                           {17, 17}};

// These bits tell which attributes an entry reads from the file: 0xD is merge, default and
// WindowsValue. An attribute outside the mask keeps its value from kVstEntries, which is -1.
constexpr uint16_t kVstMaskMerge = 1, kVstMaskMode = 2, kVstMaskDefault = 4, kVstMaskWindows = 8;

struct VstEntryDef {
  uint16_t id;
  const char* key;
  uint16_t mask;
  int16_t merge, defaultValue, mode, windowsValue;
  const VstNamedValue* names;
  size_t nameCount;
  // 0 none, 1 (value, 0), 2 (value, value)
  int initialPairs;
};

// The position in this table is the index used by the accessors, by kBits in vst_MergeFields and
// by the constants below, so the order must not change without them.
constexpr VstEntryDef kVstEntries[kVstEntryCount] = {
    {6, "fields", 0, -1, -1, -1, -1, kVstFieldNames, std::size(kVstFieldNames), 1},
    {18, "collate", 5, 1, 0, -1, -1, kVstCollateNames, std::size(kVstCollateNames), 3},
    {14, "resolution", 7, 1, 0, 0, -1, nullptr, 0, 0},
    {13, "bin", 0xD, 1, 0, -1, 0, kVstBinNames, std::size(kVstBinNames), 2},
    {24, "media", 0xD, 0, 0, -1, 0, kVstMediaNames, std::size(kVstMediaNames), 2},
    {15, "color", 2, -1, -1, 0, -1, nullptr, 0, 0},
};
constexpr size_t kVstFieldsEntry = 0, kVstCollateEntry = 1, kVstBinEntry = 3, kVstMediaEntry = 4;

// Replaces the entry's pairs with a copy. The old block is freed only after the new one is
// allocated, so a failure leaves the entry intact. The count is kept in 16 bits, so a caller must
// not pass more than 0xFFFF pairs.
bool VstSetPairs(VST_ENTRY* entry, const std::vector<VST_PAIR>& pairs) {
  VST_PAIR* block = nullptr;
  if (!pairs.empty()) {
    block = static_cast<VST_PAIR*>(GlobalAlloc(GPTR, pairs.size() * sizeof(VST_PAIR)));
    if (block == nullptr) return false;
    std::memcpy(block, pairs.data(), pairs.size() * sizeof(VST_PAIR));
  }
  GlobalFree(entry->pairs);
  entry->pairs = block;
  entry->pairCount = static_cast<uint16_t>(pairs.size());
  return true;
}

// Keeps differs in step with the two values; vst_MapWindowsValue relies on it to rank the pairs.
VST_PAIR VstPair(int32_t driverValue, int32_t windowsValue) {
  return VST_PAIR{driverValue, windowsValue, static_cast<uint8_t>(driverValue != windowsValue)};
}

std::vector<VST_PAIR> VstPairsOf(const VST_ENTRY& entry) {
  return std::vector<VST_PAIR>(entry.pairs, entry.pairs + entry.pairCount);
}

bool VstInitEntry(VST_ENTRY* entry, const VstEntryDef& def) {
  entry->id = def.id;
  entry->merge = def.merge;
  entry->defaultValue = def.defaultValue;
  entry->mode = def.mode;
  entry->windowsValue = def.windowsValue;
  std::vector<VST_PAIR> pairs;
  // Kind 3 is the collate entry's: both values map to themselves at first.
  if (def.initialPairs == 3) {
    pairs = {VstPair(0, 0), VstPair(1, 1)};
  } else {
    // Kind 1 starts with Windows value 0, which leaves a field bit alone; kind 2 maps each driver
    // value to itself.
    for (size_t i = 0; i < def.nameCount && def.initialPairs != 0; ++i)
      pairs.push_back(VstPair(def.names[i].value, def.initialPairs == 1 ? 0 : def.names[i].value));
  }
  return VstSetPairs(entry, pairs);
}

// The parsed value of the last line of "key.name=", or false.
bool VstReadLast(const char16_t* text, const char* key, const char* name, uint32_t* value) {
  // Builds a prefix such as "bin.merge=" and asks for its last line, so a repeated setting takes
  // the value written last. If that line has no valid number, earlier ones are not tried.
  const std::u16string prefix = Ascii(key) + u"." + Ascii(name) + u"=";
  char16_t* rest = nullptr;
  const int line = vst_FindLine(1, 1, text, prefix.c_str(), &rest);
  const bool ok = line != 0 && sys_ParseNumber(rest, value) != 0;
  GlobalFree(rest);
  return ok;
}

// Applies the section to one entry: attributes first, then the Windows table if WindowsValue asks
// for it, then the named values. False means no memory or too many pairs; the caller then drops
// the whole store.
bool VstReadEntry(VST_ENTRY* entry, const VstEntryDef& def, size_t index, const char16_t* text) {
  struct Attribute {
    uint16_t bit;
    const char* name;
    int16_t* field;
  } attributes[] = {{kVstMaskMerge, "merge", &entry->merge},
                    {kVstMaskMode, "mode", &entry->mode},
                    {kVstMaskDefault, "default", &entry->defaultValue},
                    {kVstMaskWindows, "WindowsValue", &entry->windowsValue}};
  for (const Attribute& a : attributes) {
    uint32_t v = 0;
    // Only the low 16 bits are kept, so 65535 is stored as -1.
    if ((def.mask & a.bit) == 0 || !VstReadLast(text, def.key, a.name, &v)) continue;
    *a.field = static_cast<int16_t>(static_cast<uint16_t>(v));
    entry->changed = 1;
  }
  // This has to come before the named lines, which then adjust the table; done later it would wipe
  // them out.
  if (entry->windowsValue == 1 && (index == kVstBinEntry || index == kVstMediaEntry)) {
    std::vector<VST_PAIR> pairs;
    if (index == kVstBinEntry)
      for (const auto& p : kVstWindowsBins) pairs.push_back(VstPair(p[0], p[1]));
    else
      for (const auto& p : kVstWindowsMedia) pairs.push_back(VstPair(p[0], p[1]));
    if (!VstSetPairs(entry, pairs)) return false;
  }
  std::vector<VST_PAIR> pairs = VstPairsOf(*entry);
  for (size_t n = 0; n < def.nameCount; ++n) {
    const VstNamedValue& name = def.names[n];
    // For these two entries the name picks an existing pair and the number becomes its Windows
    // value: "collate.COLLATE_TRUE=0" turns the pair (1, 1) into (1, 0). No pair is ever added.
    if (index == kVstFieldsEntry || index == kVstCollateEntry) {
      uint32_t w = 0;
      if (!VstReadLast(text, def.key, name.name, &w)) continue;
      for (VST_PAIR& p : pairs) {
        if (p.driverValue != name.value) continue;
        p = VstPair(p.driverValue, static_cast<int32_t>(w));
        break;
      }
      entry->changed = 1;
      continue;
    }
    const std::u16string prefix = Ascii(def.key) + u"." + Ascii(name.name) + u"=";
    int line = 0;
    // Every matching line counts here, since one name may claim several Windows numbers. The
    // search resumes after the line just found, so an unreadable number is skipped without
    // stopping the loop.
    for (;;) {
      char16_t* rest = nullptr;
      line = vst_FindLine(line + 1, 0, text, prefix.c_str(), &rest);
      uint32_t w = 0;
      const bool parsed = line != 0 && sys_ParseNumber(rest, &w) != 0;
      GlobalFree(rest);
      if (line == 0) break;
      if (!parsed) continue;
      const auto windows = static_cast<int32_t>(w);
      bool placed = false;
      // A Windows number already in the list is handed to this name, otherwise a pair is added.
      // With the initial bins, "bin.TRAY1=4" turns (4, 4) into (1, 4), while "bin.TRAY1=15"
      // appends (1, 15).
      for (VST_PAIR& p : pairs) {
        if (p.windowsValue != windows) continue;
        p = VstPair(name.value, windows);
        placed = true;
        break;
      }
      if (!placed) {
        // One more pair would overflow the 16-bit count.
        if (pairs.size() >= 0xFFFF) return false;
        pairs.push_back(VstPair(name.value, windows));
      }
      entry->changed = 1;
    }
  }
  return VstSetPairs(entry, pairs);
}

}  // namespace

// ---- the settings-file reader ---------------------------------------------

int vst_FileExists(const char16_t* path) {
  // Only a regular file counts: a directory, an empty path or a path that cannot be converted to
  // UTF-8 gives 0.
  std::string native;
  if (path == nullptr || path[0] == 0 || !CP_Utf16ToUtf8(VstView(path), &native)) return 0;
  struct stat st{};
  return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

DWORD vst_GetFileSize(const char16_t* path) {
  std::string native;
  if (path == nullptr || path[0] == 0 || !CP_Utf16ToUtf8(VstView(path), &native)) return 0;
  // Opening the file also proves that it can be read; a missing, unreadable or empty one gives 0,
  // which the callers take as nothing to read.
  std::FILE* f = std::fopen(native.c_str(), "rb");
  if (f == nullptr) return 0;
  struct stat st{};
  const bool ok = ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  std::fclose(f);
  // A file beyond what a section buffer could ever hold counts as unreadable.
  if (!ok || st.st_size <= 0 || st.st_size > 0x3FFFFFFF) return 0;
  return static_cast<DWORD>(st.st_size);
}

int vst_HasSection(const char16_t* path, const char16_t* section) {
  if (section == nullptr) return 0;
  const DWORD size = vst_GetFileSize(path);
  if (size == 0) return 0;
  // One character for each byte of the file, and two for the closing zeros.
  std::vector<char16_t> names(static_cast<size_t>(size) + 2, 0);
  const DWORD n = GetPrivateProfileSectionNamesW(names.data(), size + 2, path);
  const std::u16string_view wanted = VstView(section);
  // The names lie one after another, each with its own zero, so the step is the length plus one.
  // Case is ignored in the comparison.
  for (DWORD i = 0; i < n;) {
    const std::u16string_view name(names.data() + i);
    if (VstSameText(name, wanted)) return 1;
    i += static_cast<DWORD>(name.size()) + 1;
  }
  return 0;
}

char16_t* vst_ReadSection(const char16_t* path, const char16_t* section) {
  if (section == nullptr) return nullptr;
  const DWORD size = vst_GetFileSize(path);
  if (size == 0) return nullptr;
  // Room for the whole file and the list's second zero.
  auto* text = static_cast<char16_t*>(GlobalAlloc(GPTR, (static_cast<size_t>(size) + 2) * sizeof(char16_t)));
  if (text == nullptr) return nullptr;
  // The reader is told of one character less than was allocated, so the last one stays zero. A
  // section that is missing or has no lines gives null.
  if (GetPrivateProfileSectionW(section, text, size + 1, path) == 0) {
    GlobalFree(text);
    return nullptr;
  }
  return text;
}

// Turns a display name into a section name: "A-1 B/2" becomes "A_1_B_2". If the file has no such
// section the answer is "default", without a check that this one exists.
char16_t* vst_ResolveSection(const char16_t* name, const char16_t* path, DWORD) {
  if (name == nullptr) return nullptr;
  std::u16string resolved(VstView(name));
  for (char16_t& c : resolved)
    if (c == u' ' || c == u'-' || c == u'/') c = u'_';
  if (vst_HasSection(path, resolved.c_str()) == 0) resolved = u"default";
  return VstCopy(resolved);
}

char16_t* vst_ReadSectionResolved(const char16_t* path, const char16_t* name) {
  char16_t* section = vst_ResolveSection(name, path, 0);
  if (section == nullptr) return nullptr;
  char16_t* text = vst_ReadSection(path, section);
  GlobalFree(section);
  return text;
}

// Looks the key up in the resolved section, so a name without its own section reads from
// "default". A missing key and an empty value both give null.
char16_t* vst_ReadKey(const char16_t* sectionName, const char16_t* path, const char16_t* key) {
  if (key == nullptr) return nullptr;
  const DWORD size = vst_GetFileSize(path);
  char16_t* section = size != 0 ? vst_ResolveSection(sectionName, path, size) : nullptr;
  if (section == nullptr) return nullptr;
  std::vector<char16_t> value(static_cast<size_t>(size) + 1, 0);
  const DWORD n = GetPrivateProfileStringW(section, key, u"", value.data(), size + 1, path);
  GlobalFree(section);
  return n != 0 ? VstCopy(std::u16string_view(value.data(), n)) : nullptr;
}

// Searches a list of zero-ended lines, numbered from 1, for those that begin with prefix in any
// case, looking only from line start on. It returns the line number and puts a copy of the text
// after the prefix in *value; with last set, the last match is taken instead of the first. A line
// that ends right after the prefix does not match, so "bin.merge=" without a value is passed over.
int vst_FindLine(int start, int last, const char16_t* text, const char16_t* prefix, char16_t** value) {
  // *value must be null on entry, so that a copy still held there is not overwritten and lost.
  if (text == nullptr || prefix == nullptr || value == nullptr || *value != nullptr) return 0;
  const std::u16string_view p = VstView(prefix);
  int found = 0;
  std::u16string_view rest;
  int number = 1;
  for (const char16_t* line = text; *line != 0; ++number) {
    const std::u16string_view l(line);
    if (number >= start && l.size() > p.size() && VstSameText(l.substr(0, p.size()), p)) {
      found = number;
      rest = l.substr(p.size());
      if (last == 0) break;
    }
    line += l.size() + 1;
  }
  if (found == 0) return 0;
  *value = VstCopy(rest);
  return *value != nullptr ? found : 0;
}

// ---- the value store ---------------------------------------------------------

VST_STORE* vst_Open(const char16_t* path, int number) {
  // A missing file gives no store, but a file without the section gives one with the built-in
  // defaults and found 0.
  if (vst_FileExists(path) == 0) return nullptr;
  auto* store = static_cast<VST_STORE*>(GlobalAlloc(GPTR, sizeof(VST_STORE)));
  if (store == nullptr) return nullptr;
  // The entries start zeroed, so vst_Close can release a store whose setup stopped halfway.
  store->entries = static_cast<VST_ENTRY*>(GlobalAlloc(GPTR, kVstEntryCount * sizeof(VST_ENTRY)));
  if (store->entries == nullptr) {
    GlobalFree(store);
    return nullptr;
  }
  store->entryCount = kVstEntryCount;
  for (size_t i = 0; i < kVstEntryCount; ++i) {
    if (!VstInitEntry(&store->entries[i], kVstEntries[i])) {
      vst_Close(store);
      return nullptr;
    }
  }
  char section[32];
  // Number 3 reads the section "DME,3".
  std::snprintf(section, sizeof section, "%s,%d", "DME", number);
  const std::u16string name = Ascii(section);
  store->found = vst_HasSection(path, name.c_str());
  if (store->found == 0) return store;
  char16_t* text = vst_ReadSection(path, name.c_str());
  if (text == nullptr) return store;
  for (size_t i = 0; i < kVstEntryCount; ++i) {
    if (!VstReadEntry(&store->entries[i], kVstEntries[i], i, text)) {
      GlobalFree(text);
      vst_Close(store);
      return nullptr;
    }
  }
  uint32_t mode = 0;
  // Only the low byte is kept; vst_GetFormDbValue acts on mode 1 alone.
  if (VstReadLast(text, "formdb", "mode", &mode)) store->formDbMode = static_cast<uint8_t>(mode);
  GlobalFree(text);
  return store;
}

void vst_Close(VST_STORE* store) {
  if (store == nullptr) return;
  // The pairs belong to the entries and have to go before the array that points to them.
  if (store->entries != nullptr)
    for (size_t i = 0; i < kVstEntryCount; ++i) GlobalFree(store->entries[i].pairs);
  GlobalFree(store->entries);
  GlobalFree(store);
}

int vst_HasStoreSection(const VST_STORE* store) { return store != nullptr ? store->found : 0; }

// The entry handed out is the store's own, valid until vst_Close.
int vst_GetEntry(VST_STORE* store, VST_ENTRY** entry, int index) {
  if (store == nullptr || entry == nullptr || store->entries == nullptr || index < 0 || index >= kVstEntryCount)
    return VST_ERR_NULL;
  *entry = &store->entries[index];
  return VST_OK;
}

int vst_GetMergeValue(VST_STORE* store, int index, uint32_t* value) {
  if (store == nullptr || value == nullptr || store->entries == nullptr) return VST_ERR_NULL;
  // Indexes 1 to 4 are collate, resolution, bin and media. The value is sign-extended, so a merge
  // of -1 comes back as 0xFFFFFFFF.
  if (index < 1 || index > 4) return VST_ERR_INDEX;
  *value = static_cast<uint32_t>(static_cast<int32_t>(store->entries[index].merge));
  return VST_OK;
}

int vst_GetModeValue(VST_STORE* store, int index, uint32_t* value) {
  if (store == nullptr || value == nullptr || store->entries == nullptr) return VST_ERR_NULL;
  // Only the resolution and color entries read a mode from the file.
  if (index != 2 && index != 5) return VST_ERR_INDEX;
  *value = static_cast<uint32_t>(static_cast<int32_t>(store->entries[index].mode));
  return VST_OK;
}

// Finds the driver value for a Windows value. A pair whose sides differ wins at once, wherever it
// stands; then comes the first pair with equal sides, then the entry's default if it is not 0, and
// last the Windows value itself.
int vst_MapWindowsValue(const VST_ENTRY* entry, int32_t windowsValue, int32_t* driverValue) {
  if (entry == nullptr || driverValue == nullptr) return VST_ERR_NULL;
  const VST_PAIR* plain = nullptr;
  for (uint16_t i = 0; i < entry->pairCount; ++i) {
    const VST_PAIR& p = entry->pairs[i];
    if (p.windowsValue != windowsValue) continue;
    if (p.differs != 0) {
      *driverValue = p.driverValue;
      return VST_OK;
    }
    if (plain == nullptr) plain = &p;
  }
  if (plain != nullptr) *driverValue = plain->driverValue;
  else if (entry->defaultValue != 0) *driverValue = static_cast<uint16_t>(entry->defaultValue);
  else *driverValue = windowsValue;
  return VST_OK;
}

// Rewrites collate, bin and media in the device mode in place. If a later item fails, those
// already converted stay converted, and a second call would map the converted values again.
int vst_ConvertDevmode(VST_STORE* store, DRV_DEVMODE* devmode) {
  if (store == nullptr || devmode == nullptr || store->entries == nullptr) return VST_ERR_NULL;
  for (size_t index : {kVstCollateEntry, kVstBinEntry, kVstMediaEntry}) {
    const VST_ENTRY& entry = store->entries[index];
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) uint8_t raw[8] = {};
    if (dma_GetValueEx(entry.id, devmode, nullptr, &type, &size, raw) != DMA_OK || (size != 2 && size != 4))
      return VST_ERR_VALUE;
    int32_t windows = 0;
    if (size == 2) {
      int16_t v16 = 0;
      uint16_t u16 = 0;
      std::memcpy(&v16, raw, 2);
      std::memcpy(&u16, raw, 2);
      // A signed item must keep its sign, or a negative value would match no pair written as
      // negative.
      windows = type == DMA_TYPE_SHORT ? v16 : u16;
    } else {
      std::memcpy(&windows, raw, 4);
    }
    int32_t mapped = 0;
    vst_MapWindowsValue(&entry, windows, &mapped);
    // A two-byte item takes only the first half of these four bytes, which on a little-endian
    // machine is the low half.
    std::memcpy(raw, &mapped, 4);
    if (dma_SetValueEx(entry.id, devmode, nullptr, type, size, raw) != DMA_OK) return VST_ERR_VALUE;
  }
  return VST_OK;
}

int vst_AdjustFields(VST_STORE* store, uint32_t fields, uint32_t* out) {
  if (store == nullptr || out == nullptr || store->entries == nullptr) return VST_ERR_NULL;
  const VST_ENTRY& entry = store->entries[kVstFieldsEntry];
  for (uint16_t i = 0; i < entry.pairCount; ++i) {
    const auto bit = static_cast<uint32_t>(entry.pairs[i].driverValue);
    // Windows value 1 clears the bit, 2 sets it and anything else leaves it. "fields.COPIES=1"
    // thus removes 256 from the word.
    if (entry.pairs[i].windowsValue == 1) fields &= ~bit;
    else if (entry.pairs[i].windowsValue == 2) fields |= bit;
  }
  *out = fields;
  return VST_OK;
}

// Applies the field settings first and then the merge values, which have the last word on their
// bits. Merge 1 sets an entry's bits and any other value clears them, except for collate: there 2
// decides by the mapped collate value, 0 clears and the rest leave the bit as it is.
int vst_MergeFields(VST_STORE* store, uint32_t fields, int32_t collate, uint32_t* out) {
  if (out == nullptr) return VST_ERR_NULL;
  uint32_t adjusted = 0;
  const int rc = vst_AdjustFields(store, fields, &adjusted);
  if (rc != VST_OK) return rc;
  // Indexed like the entries, with slot 0 unused. Resolution owns two bits, 0x400 for print
  // quality and 0x2000 for the Y resolution, which are set or cleared together.
  constexpr uint32_t kBits[] = {0, 0x8000, 0x2400, 0x200, 0x2000000};
  for (int index = 1; index <= 4; ++index) {
    const VST_ENTRY& entry = store->entries[index];
    const uint32_t bit = kBits[index];
    if (entry.merge == 1) {
      adjusted |= bit;
    } else if (index == 1) {
      if (entry.merge == 2) {
        int32_t mapped = 0;
        vst_MapWindowsValue(&entry, collate, &mapped);
        // The bit is set when the mapped value is 0 and cleared otherwise.
        adjusted = mapped == 0 ? adjusted | bit : adjusted & ~bit;
      } else if (entry.merge == 0) {
        adjusted &= ~bit;
      }
    } else {
      adjusted &= ~bit;
    }
  }
  *out = adjusted;
  return VST_OK;
}

// Gives 0 unless the model has a value store in formdb mode 1 and the printer settings hold item
// 5201, so the store must be attached to the model before vst_BuildFormList can make a list.
uint32_t vst_GetFormDbValue(DDD_MODEL* model, DRV_PRINTER_SETTINGS* settings) {
  if (model == nullptr || model->valueStore == nullptr || model->valueStore->formDbMode != 1 || settings == nullptr)
    return 0;
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t raw[8] = {};
  if (dma_GetValueEx(5201, nullptr, settings, &type, &size, raw) != DMA_OK || size == 0 || size > 4) return 0;
  // Starts at zero so that an item shorter than four bytes leaves no stray upper bytes.
  uint32_t value = 0;
  std::memcpy(&value, raw, size);
  return value;
}

// Falls back to the comment of the "default" section like any other key; the caller frees the
// text.
char16_t* vst_GetComment(const char16_t* section, const char16_t* path) {
  return vst_ReadKey(section, path, u"COMMENT");
}
