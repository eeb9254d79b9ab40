#include "settings/store/DMD_ValueAttrs.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/VST_Store.h"
#include "settings/value/DMA_Wrap.h"

const DMD_NAME_ENTRY kDmdAttrItemNames[] = {
    {u"Special1"},           {u"ColorMode"},          {u"JobType"},
    {u"duplex"},             {u"banner"},             {u"staple"},
    {u"punch"},              {u"fonttype"},           {u"font_subst"},
    {u"AccountMode"},        {u"popup_admin"},        {u"popup_user"},
    {u"Option_HiCapacityTray"}, {u"Option_SideTray"}, {u"Option_FoldedPaperTray"},
    {u"Option_BookletTray"}, {u"Option_Interposer"},  {u"Punch_Hole"},
    {u"Option_Duplex"},      {u"Option_OCT"},         {u"Option_HardDisk"},
    {u"Option_MemorySelect"}, {u"Option_FaxKit"},     {u"Paper_Setting"},
    {u"Paper_Switch_8K16K"}, {u"Option_Glossy"},      {u"Option_Exit2"},
    {u"Option_PBExp"},       {u"Option_InTray"},      {u"Option_Finisher"},
    {u""},
};
const DMD_NAME_ENTRY kDmdAttrValueNames[] = {
    {u"on"},           {u"off"},           {u"true"},          {u"false"},        {u"auto_color"},
    {u"gray"},         {u"color"},         {u"hide"},          {u"dimout"},       {u"show"},
    {u"normal_print"}, {u"secure_print"},  {u"sample_print"},  {u"box_print"},    {u"delay_print"},
    {u"hole2"},        {u"hole3"},         {u"ab13in_series"}, {u"ab_series"},    {u"ab8k16k_series"},
    {u"ab13in14in_series"}, {u"inch_series"}, {u"trad"},       {u"simp"},         {u"option0"},
    {u"option1"},      {u"option2"},       {u"option3"},       {u"option4"},      {u"option5"},
    {u"option6"},      {u"option7"},       {u"option8"},       {u"option9"},      {u"LightFinisher"},
    {u"FinisherA"},    {u"FinisherB"},     {u"FinisherC"},     {u"FinisherD"},    {u""},
};
const DMD_NAME_ENTRY kDmdAttrGroupNames[] = {
    {u"USE_SPECIAL1"}, {u"MONOCOLOR_PRINT"}, {u"SECURE_PRINT"}, {u"LOG"}, {u""},
};

namespace {

// The numbers the names of the built-in tables stand for, in their order.
constexpr DDMID kAttrItemIds[] = {5153, 270,  334,  16,   332,  320,  341,  1335, 292,  5163,
                                  5164, 5165, 4097, 4108, 4121, 4122, 4110, 4363, 4103, 4098,
                                  4099, 4355, 4125, 4356, 4358, 4127, 4126, 4113, 4357, 4359};
constexpr uint32_t kAttrValueNumbers[] = {1, 0, 1, 0, 0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 4, 0, 1, 0, 1, 2,
                                          3, 4, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 10, 2, 3, 4};
constexpr uint16_t kAttrGroupNumbers[] = {0, 1, 2, 999};

struct AttrGroupEntry {
  uint16_t group;
  DMD_ATTR_ENTRY entry;
};
constexpr AttrGroupEntry kAttrGroupEntries[] = {
    {0, {5153, 1, kDmdAttrEnforced | kDmdAttrShow}},
    {1, {270, 1, kDmdAttrEnforced | kDmdAttrDimout}},
    {1, {4129, 0, kDmdAttrEnforced}},
    {2, {334, 1, kDmdAttrEnforced | kDmdAttrDimout}},
    {2, {4099, 1, kDmdAttrEnforced}},
};

// File value -> stored value; values not listed are not applied.
struct AttrTranslation {
  DDMID id;
  const uint32_t (*pairs)[2];
  size_t count;
};
constexpr uint32_t kAttrDuplex[][2] = {{0, 1}, {1, 2}, {2, 3}};
constexpr uint32_t kAttrFontSubst[][2] = {{0, 2}, {1, 1}, {2, 0}};
constexpr uint32_t kAttrStaple[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3},  {4, 4},  {5, 5},
                                       {6, 6}, {7, 7}, {8, 8}, {9, 10}, {10, 9}, {11, 11}};
constexpr uint32_t kAttrUpTo2[][2] = {{0, 0}, {1, 1}, {2, 2}};
constexpr uint32_t kAttrUpTo3[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
constexpr uint32_t kAttrUpTo4[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
constexpr uint32_t kAttrUpTo5[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
constexpr uint32_t kAttrUpTo9[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4},
                                      {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}};
constexpr uint32_t kAttrFinisher[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {10, 10}};
constexpr uint32_t kAttrOnOff[][2] = {{0, 0}, {1, 1}};

#define VOR_ATTR_ROW(id, table) {id, table, std::size(table)}
constexpr AttrTranslation kAttrTranslations[] = {
    VOR_ATTR_ROW(16, kAttrDuplex),     VOR_ATTR_ROW(292, kAttrFontSubst), VOR_ATTR_ROW(320, kAttrStaple),
    VOR_ATTR_ROW(270, kAttrUpTo2),     VOR_ATTR_ROW(332, kAttrUpTo2),     VOR_ATTR_ROW(334, kAttrUpTo4),
    VOR_ATTR_ROW(4356, kAttrUpTo4),    VOR_ATTR_ROW(341, kAttrUpTo5),     VOR_ATTR_ROW(4357, kAttrUpTo5),
    VOR_ATTR_ROW(4355, kAttrUpTo9),    VOR_ATTR_ROW(4359, kAttrFinisher), VOR_ATTR_ROW(4363, kAttrUpTo3),
    VOR_ATTR_ROW(5153, kAttrOnOff),    VOR_ATTR_ROW(4129, kAttrOnOff),    VOR_ATTR_ROW(1335, kAttrOnOff),
    VOR_ATTR_ROW(5163, kAttrOnOff),    VOR_ATTR_ROW(5164, kAttrOnOff),    VOR_ATTR_ROW(5165, kAttrOnOff),
    VOR_ATTR_ROW(4097, kAttrOnOff),    VOR_ATTR_ROW(4108, kAttrOnOff),    VOR_ATTR_ROW(4121, kAttrOnOff),
    VOR_ATTR_ROW(4122, kAttrOnOff),    VOR_ATTR_ROW(4110, kAttrOnOff),    VOR_ATTR_ROW(4103, kAttrOnOff),
    VOR_ATTR_ROW(4099, kAttrOnOff),    VOR_ATTR_ROW(4125, kAttrOnOff),    VOR_ATTR_ROW(4098, kAttrOnOff),
    VOR_ATTR_ROW(4127, kAttrOnOff),    VOR_ATTR_ROW(4126, kAttrOnOff),    VOR_ATTR_ROW(4113, kAttrOnOff),
    VOR_ATTR_ROW(4358, kAttrOnOff),
};
#undef VOR_ATTR_ROW

constexpr size_t kAttrMaxKeyChars = 47;
constexpr size_t kAttrLongValueChars = 32;

std::u16string_view AttrName(const DMD_NAME_ENTRY& entry) {
  size_t n = 0;
  while (n < std::size(entry.name) && entry.name[n] != 0) ++n;
  return std::u16string_view(entry.name, n);
}

bool AttrSameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = a[i] >= u'a' && a[i] <= u'z' ? static_cast<char16_t>(a[i] - 32) : a[i];
    const char16_t y = b[i] >= u'a' && b[i] <= u'z' ? static_cast<char16_t>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// A value name of the table or leading decimal digits.
bool AttrParseValue(std::u16string_view text, const DMD_NAME_ENTRY* values, uint32_t* out) {
  if (text.size() > kAttrLongValueChars) text = text.substr(0, kAttrLongValueChars - 1);
  for (size_t i = 0; values != nullptr && i < std::size(kAttrValueNumbers) && values[i].name[0] != 0; ++i) {
    if (AttrSameText(AttrName(values[i]), text)) {
      *out = kAttrValueNumbers[i];
      return true;
    }
  }
  uint64_t v = 0;
  size_t digits = 0;
  for (; digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9'; ++digits)
    v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(text[digits] - u'0'), 0xFFFFFFFFu);
  if (digits == 0) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// The text after the first line of "key=" (at least one character), or false.
bool AttrFindKey(const char16_t* text, std::u16string_view key, std::u16string* value) {
  if (key.size() >= kAttrMaxKeyChars) return false;
  const std::u16string prefix(key);
  char16_t* rest = nullptr;
  if (vst_FindLine(1, 0, text, prefix.c_str(), &rest) == 0) return false;
  *value = rest;
  GlobalFree(rest);
  return true;
}

bool AttrGroupKnown(uint16_t group) {
  for (uint16_t g : kAttrGroupNumbers)
    if (g == group) return true;
  return false;
}

// The entry of the setting: active groups first, then the file's items.
const DMD_ATTR_ENTRY* AttrFind(DDMID id, const DMD_VALUE_ATTRS* record) {
  if (record == nullptr) return nullptr;
  for (uint16_t s = 0; s < record->switchCount; ++s) {
    const DMD_ATTR_SWITCH& sw = record->switches[s];
    if (sw.value != 1 || !AttrGroupKnown(sw.group)) continue;
    for (const AttrGroupEntry& g : kAttrGroupEntries)
      if (g.group == sw.group && g.entry.id == id) return &g.entry;
  }
  for (uint16_t i = 0; i < record->entryCount; ++i)
    if (record->entries[i].id == id) return &record->entries[i];
  return nullptr;
}

void AttrApplyOne(const DMD_ATTR_ENTRY& entry, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, int mode) {
  uint32_t stored = 0;
  if (dmd_TranslateAttrValue(entry.id, entry.value, entry.flags, mode, &stored) == 0) return;
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t current[8] = {};
  if (dma_GetValueEx(entry.id, devmode, settings, &type, &size, current) != DMA_OK) return;
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT || size == 0 || size > 4) return;
  alignas(8) uint8_t bytes[8] = {};
  std::memcpy(bytes, &stored, 4);
  (void)dma_SetValueEx(entry.id, devmode, settings, type, size, bytes);
}

}  // namespace

DMD_VALUE_ATTRS* dmd_LoadValueAttrs(const char16_t* section, const char16_t* path, const DMD_NAME_ENTRY* items,
                                    const DMD_NAME_ENTRY* values, const DMD_NAME_ENTRY* groups) {
  if (section == nullptr || path == nullptr || items == nullptr || groups == nullptr) return nullptr;
  char16_t* text = vst_ReadSectionResolved(path, section);
  if (text == nullptr) return nullptr;
  std::vector<DMD_ATTR_ENTRY> entries;
  std::vector<DMD_ATTR_SWITCH> switches;
  std::u16string value;
  for (size_t i = 0; i < std::size(kAttrItemIds) && items[i].name[0] != 0; ++i) {
    const std::u16string name(AttrName(items[i]));
    DMD_ATTR_ENTRY entry{kAttrItemIds[i], 0, 0};
    if (AttrFindKey(text, name + u".enforced=", &value)) entry.flags |= kDmdAttrEnforced;
    else if (AttrFindKey(text, name + u".default=", &value)) entry.flags |= kDmdAttrDefault;
    if (entry.flags != 0 && !AttrParseValue(value, values, &entry.value)) entry.value = 0;
    uint32_t display = 0;
    if (AttrFindKey(text, name + u".display=", &value) && AttrParseValue(value, values, &display)) {
      if (display == 0) entry.flags |= kDmdAttrHide;
      else if (display == 1) entry.flags |= kDmdAttrDimout;
      else if (display == 2) entry.flags |= kDmdAttrShow;
    }
    if (entry.flags != 0) entries.push_back(entry);
  }
  for (size_t g = 0; g < std::size(kAttrGroupNumbers) && groups[g].name[0] != 0; ++g) {
    uint32_t v = 0;
    if (AttrFindKey(text, std::u16string(AttrName(groups[g])) + u"=", &value) && AttrParseValue(value, values, &v))
      switches.push_back(DMD_ATTR_SWITCH{kAttrGroupNumbers[g], v});
  }
  GlobalFree(text);

  auto* record = static_cast<DMD_VALUE_ATTRS*>(GlobalAlloc(GPTR, sizeof(DMD_VALUE_ATTRS)));
  if (record == nullptr) return nullptr;
  if (!entries.empty()) {
    record->entries = static_cast<DMD_ATTR_ENTRY*>(GlobalAlloc(GPTR, entries.size() * sizeof(DMD_ATTR_ENTRY)));
    if (record->entries == nullptr) {
      dmd_FreeValueAttrs(record);
      return nullptr;
    }
    std::memcpy(record->entries, entries.data(), entries.size() * sizeof(DMD_ATTR_ENTRY));
    record->entryCount = static_cast<uint16_t>(entries.size());
  }
  if (!switches.empty()) {
    record->switches = static_cast<DMD_ATTR_SWITCH*>(GlobalAlloc(GPTR, switches.size() * sizeof(DMD_ATTR_SWITCH)));
    if (record->switches == nullptr) {
      dmd_FreeValueAttrs(record);
      return nullptr;
    }
    std::memcpy(record->switches, switches.data(), switches.size() * sizeof(DMD_ATTR_SWITCH));
    record->switchCount = static_cast<uint16_t>(switches.size());
  }
  return record;
}

void dmd_FreeValueAttrs(DMD_VALUE_ATTRS* record) {
  if (record == nullptr) return;
  GlobalFree(record->entries);
  GlobalFree(record->switches);
  GlobalFree(record);
}

int dmd_LookupValueAttr(DDMID id, const DMD_VALUE_ATTRS* record, uint16_t* flags) {
  if (flags == nullptr) return 0;
  const DMD_ATTR_ENTRY* entry = AttrFind(id, record);
  if (entry == nullptr) return 0;
  *flags = entry->flags;
  return 1;
}

int dmd_IsValueAttrFlag(DDMID id, const DMD_VALUE_ATTRS* record) {
  const DMD_ATTR_ENTRY* entry = AttrFind(id, record);
  return entry != nullptr && (entry->flags & kDmdAttrEnforced) != 0 ? 1 : 0;
}

int dmd_TranslateAttrValue(DDMID id, uint32_t fileValue, uint16_t flags, int mode, uint32_t* stored) {
  if (stored == nullptr) return 0;
  if (mode == 0 && (flags & (kDmdAttrDefault | kDmdAttrEnforced)) == 0) return 0;
  if (mode == 1 && (flags & kDmdAttrEnforced) == 0) return 0;
  if (mode != 0 && mode != 1) return 0;
  for (const AttrTranslation& t : kAttrTranslations) {
    if (t.id != id) continue;
    for (size_t i = 0; i < t.count; ++i) {
      if (t.pairs[i][0] == fileValue) {
        *stored = t.pairs[i][1];
        return 1;
      }
    }
    return 0;
  }
  return 0;
}

int dmd_GetAttrDefault(DDMID id, const DMD_VALUE_ATTRS* record, uintptr_t* variant, uint16_t type) {
  const DMD_ATTR_ENTRY* entry = AttrFind(id, record);
  uint32_t stored = 0;
  if (entry == nullptr || variant == nullptr || dmd_TranslateAttrValue(id, entry->value, entry->flags, 0, &stored) == 0)
    return 0;
  return ddd_ValueToVariant(type, variant, &stored) != 0 ? 1 : 0;
}

int dmd_ApplyValueAttrs(const DMD_VALUE_ATTRS* record, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                        int mode) {
  if (record == nullptr) return 0;
  for (uint16_t i = 0; i < record->entryCount; ++i) AttrApplyOne(record->entries[i], devmode, settings, mode);
  for (uint16_t s = 0; s < record->switchCount; ++s) {
    const DMD_ATTR_SWITCH& sw = record->switches[s];
    if (sw.value != 1 || !AttrGroupKnown(sw.group)) continue;
    for (const AttrGroupEntry& g : kAttrGroupEntries)
      if (g.group == sw.group) AttrApplyOne(g.entry, devmode, settings, mode);
  }
  return 1;
}
