// The device-communication library's client and the translation of what
// the printer reports into setting items.
#include "ui/pages/DCF_DevComm.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/dynload/DynLoad.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/sys/SYS_Text.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/pages/TRY_Trays.h"

namespace {

// ---- the library ----
// Set by the first session of the process and never changed; the
// interface runs on one thread, so neither is locked.
char g_libraryPath[kDcfPathChars + 1] = {};
struct Loader {
  HMODULE (*load)(const char*);
  BOOL (*release)(HMODULE);
  FARPROC (*find)(HMODULE, const char*);
};
Loader g_loader = {};

// The library for the length of one call: loaded by its full path (a name
// without a folder is never searched for), freed when the call is done.
class Library {
 public:
  Library() {
    if (DCF_BindKernel() != 0 && g_libraryPath[0] != 0) module_ = g_loader.load(g_libraryPath);
  }
  ~Library() {
    if (module_ != nullptr) g_loader.release(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  template <typename Fn>
  Fn Find(const char* name) const {
    return module_ != nullptr ? reinterpret_cast<Fn>(g_loader.find(module_, name)) : nullptr;
  }

 private:
  HMODULE module_ = nullptr;
};

constexpr int kUnavailable = 1;

template <typename Fn, typename... Args>
int CallExport(const char* name, Args... args) {
  const Library library;
  const Fn fn = library.Find<Fn>(name);
  return fn != nullptr ? fn(args...) : kUnavailable;
}

// ---- conditions ----
uint32_t SizeOfType(uint16_t type) {
  switch (type) {
    case 1: case 4: case 5: case 10: return 4;
    case 2: case 3: return 2;
    case 8: return 1;
    default: return 0;
  }
}

const DCF_ITEM* FindFact(uint16_t id, const DCF_ITEM* facts, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (facts[i].id == id) return &facts[i];
  return nullptr;
}

template <typename T>
int Compare(uint8_t code, T condition, T fact) {
  switch (code) {
    case 1: case 7: case 8: case 10: case 11: case 12: return condition == fact ? 1 : 0;
    case 2: return condition != fact ? 1 : 0;
    case 3: return condition > fact ? 1 : 0;
    case 4: return condition >= fact ? 1 : 0;
    case 5: return condition < fact ? 1 : 0;
    case 6: return condition <= fact ? 1 : 0;
    default: return kDcfConditionError;
  }
}

bool EndsGroup(uint8_t connector) { return connector == 3 || connector == 4; }

// ---- paper ----
bool Near(int32_t a, int32_t b, int32_t tolerance) { return a - b <= tolerance && b - a <= tolerance; }

// The model's paper of the sorted sides (0.01 mm), exactly and then within
// 10 mm; 0 when none matches or the first match is not allowed (a size the
// tray holds but may not take answers nothing from the model's papers).
uint16_t ModelPaper(int32_t lo, int32_t hi, const DCF_PAPERSIZE* papers, uint32_t paperCount,
                    const uint16_t* allowed, uint32_t allowedCount) {
  for (const int32_t tolerance : {0, 1000}) {
    for (uint32_t i = 0; i < paperCount; ++i) {
      const DCF_PAPERSIZE& p = papers[i];
      if (dma_IsIndexedID(p.id) != 0) continue;
      const int32_t ps = 100 * (p.width < p.height ? p.width : p.height);
      const int32_t pl = 100 * (p.width < p.height ? p.height : p.width);
      if (!Near(lo, ps, tolerance) || !Near(hi, pl, tolerance)) continue;
      for (uint32_t k = 0; k < allowedCount; ++k)
        if (allowed[k] == p.id) return p.id;
      return 0;
    }
  }
  return 0;
}

}  // namespace

// ---- the library client ----
int DCF_SetLibraryPath(const char* path) {
  if (path == nullptr) return 0;
  if (g_libraryPath[0] == 0) {
    if (path[0] == 0) return 0;
    std::strncpy(g_libraryPath, path, kDcfPathChars);
    g_libraryPath[kDcfPathChars] = 0;
    return 1;
  }
  return std::strncmp(g_libraryPath, path, kDcfPathChars) == 0 && std::strlen(path) <= kDcfPathChars ? 1 : 0;
}

int DCF_BindKernel() {
  if (g_loader.load == nullptr) g_loader = {LoadLibraryA, FreeLibrary, GetProcAddress};
  return g_loader.load != nullptr && g_loader.release != nullptr && g_loader.find != nullptr ? 1 : 0;
}

DCF_DEVICE DCF_OpenDevice(const char* model, const char* variant) {
  const Library library;
  const auto fn = library.Find<QZTKC_OpenDeviceFn>("QZTKC_OpenDevice");
  return fn != nullptr ? fn(model, variant, 0) : 0;
}

int DCF_CloseDevice(DCF_DEVICE device) { return CallExport<QZTKC_CloseDeviceFn>("QZTKC_CloseDevice", device); }

int DCF_SelectDevice(DCF_DEVICE device, HWND window, const char* port, const char* second, const char* third) {
  return CallExport<QZTKC_SelectDeviceFn>("QZTKC_SelectDevice", device, static_cast<uint32_t>(window), port, second,
                                          third);
}

int DCF_SetAttribute(DCF_DEVICE device, const char* name, const void* value) {
  return CallExport<QZTKC_SetAttributeFn>("QZTKC_SetAttribute", device, name, value);
}

int DCF_GetValueBoolean(DCF_DEVICE device, const char* name, int32_t tray, int32_t* out) {
  return CallExport<QZTKC_GetValueBooleanFn>("QZTKC_GetValueBoolean", device, name, tray, out);
}

int DCF_GetValueInteger(DCF_DEVICE device, const char* name, int32_t tray, int32_t* out) {
  return CallExport<QZTKC_GetValueIntegerFn>("QZTKC_GetValueInteger", device, name, tray, out);
}

int DCF_GetValueUInteger(DCF_DEVICE device, const char* name, int32_t tray, uint32_t* out) {
  return CallExport<QZTKC_GetValueUIntegerFn>("QZTKC_GetValueUInteger", device, name, tray, out);
}

int DCF_GetValueString(DCF_DEVICE device, const char* name, int32_t tray, char* out) {
  if (out == nullptr) return kUnavailable;
  const int r = CallExport<QZTKC_GetValueStringFn>("QZTKC_GetValueString", device, name, tray, out);
  // The library's text is taken as at most 255 bytes, whatever it wrote.
  out[kDcfTextBytes - 1] = 0;
  return r;
}

// ---- device values ----
int DCF_GetDeviceValue(uint16_t readType, HANDLE localPrinter, DCF_DEVICE device, const char16_t* name,
                       uint32_t tray, void* out) {
  if (name == nullptr || out == nullptr) return 0;
  const int emulated = TRY_GetEmulatedValue(out, tray, localPrinter, device, name);
  if (emulated != -1) return emulated == 1 ? 1 : 0;
  if (localPrinter != 0) return TRY_GetLocalValue(name, out, readType, localPrinter, tray);
  char ansiName[kDcfTextBytes] = {};
  if (sys_ToAnsiChecked(CP_ACP, name, ansiName, sizeof ansiName) == 0) return 0;
  const auto t = static_cast<int32_t>(tray);
  switch (readType) {
    case 1:
      return DCF_GetValueBoolean(device, ansiName, t, static_cast<int32_t*>(out)) == 0 ? 1 : 0;
    case 4:
      return DCF_GetValueInteger(device, ansiName, t, static_cast<int32_t*>(out)) == 0 ? 1 : 0;
    case 5:
      return DCF_GetValueUInteger(device, ansiName, t, static_cast<uint32_t*>(out)) == 0 ? 1 : 0;
    case 6: {
      char reply[kDcfTextBytes] = {};
      if (DCF_GetValueString(device, ansiName, t, reply) != 0) return 0;
      char16_t wide[kDcfTextBytes] = {};
      if (sys_ToWideDBCS(CP_ACP, wide, reply, static_cast<int>(kDcfTextBytes)) == 0) return 0;
      size_t n = 0;
      while (wide[n] != 0) ++n;
      if (n >= kDcfTextBytes - 1) return 0;
      std::memcpy(out, wide, (n + 1) * sizeof(char16_t));
      return 1;
    }
    default:
      return 0;
  }
}

// ---- items ----
void DCF_FreeItem(DCF_ITEM* item) {
  if (item == nullptr) return;
  if (item->text != nullptr) GlobalFree(item->text);
  *item = DCF_ITEM{};
}

// ---- conditions ----
int DCF_EvalCondition(const DCF_CONDITION& c, const DCF_ITEM* facts, uint32_t factCount) {
  if (!c.hasValue) return 0;
  const DCF_ITEM* fact = FindFact(c.id, facts, factCount);
  if (fact == nullptr || fact->type != c.type) return kDcfConditionError;
  if (c.type == 6) {
    if (c.text == nullptr || fact->text == nullptr) return kDcfConditionError;
    if (c.compare == 1) return std::u16string_view(c.text) == fact->text ? 1 : 0;
    if (c.compare == 2) return std::u16string_view(c.text) == fact->text ? 0 : 1;
    return kDcfConditionError;
  }
  const uint32_t size = SizeOfType(c.type);
  if (size == 0 || fact->size != size) return kDcfConditionError;
  switch (c.type) {
    case 1:
      if (c.compare != 1 && c.compare != 2) return kDcfConditionError;
      return Compare<bool>(c.compare, c.value != 0, fact->value != 0);
    case 2:
      return Compare<int16_t>(c.compare, static_cast<int16_t>(c.value), static_cast<int16_t>(fact->value));
    case 3:
      return Compare<uint16_t>(c.compare, static_cast<uint16_t>(c.value), static_cast<uint16_t>(fact->value));
    case 8:
      return Compare<uint8_t>(c.compare, static_cast<uint8_t>(c.value), static_cast<uint8_t>(fact->value));
    case 5:
      return Compare<uint32_t>(c.compare, c.value, fact->value);
    default:  // 4, 10
      return Compare<int32_t>(c.compare, static_cast<int32_t>(c.value), static_cast<int32_t>(fact->value));
  }
}

int DCF_EvalConditionList(const DCF_CONDITION* conditions, uint32_t count, const DCF_ITEM* facts,
                          uint32_t factCount) {
  if (count == 0) return 1;
  int trueCount = 0;
  bool lastTrue = false;
  uint32_t i = 0;
  while (i < count) {
    const DCF_CONDITION& c = conditions[i];
    const int r = DCF_EvalCondition(c, facts, factCount);
    if (r == kDcfConditionError) return kDcfConditionError;
    lastTrue = r == 1;
    if (lastTrue) {
      ++trueCount;
      if (EndsGroup(c.connector)) break;
      if (c.connector == 2) {
        // Pass over the rest of the OR chain and the condition closing it.
        uint32_t j = i + 1;
        while (j < count && conditions[j].connector == 2) ++j;
        if (j >= count) break;
        if (EndsGroup(conditions[j].connector)) break;
        i = j + 1;
        continue;
      }
      ++i;
      continue;
    }
    if (c.connector == 2) {
      ++i;
      continue;
    }
    trueCount = 0;
    uint32_t j = i;
    while (j < count && !EndsGroup(conditions[j].connector)) ++j;
    i = j + 1;
  }
  return trueCount < 1 && lastTrue ? 1 : trueCount;
}

// ---- paper ----
uint16_t DCF_FindPaperCode(int32_t feed, int32_t cross, const DCF_PAPERSIZE* papers, uint32_t paperCount,
                           const uint16_t* allowed, uint32_t allowedCount, const DCF_PAPERSIZE* userPapers,
                           uint32_t userCount, const DCF_SIZERANGE& custom, uint16_t* shortSide, uint16_t* longSide) {
  uint16_t s = 0, l = 0;
  if (shortSide != nullptr) *shortSide = 0;
  if (longSide != nullptr) *longSide = 0;
  if (feed < 0 || cross < 0) return kDcfPaperUnknown;
  const int32_t lo = feed < cross ? feed : cross;
  const int32_t hi = feed < cross ? cross : feed;
  s = static_cast<uint16_t>(lo / 100);
  l = static_cast<uint16_t>(hi / 100);
  if (shortSide != nullptr) *shortSide = s;
  if (longSide != nullptr) *longSide = l;
  if (const uint16_t code = ModelPaper(lo, hi, papers, paperCount, allowed, allowedCount); code != 0) return code;
  for (uint32_t i = 0; i < userCount; ++i) {
    const DCF_PAPERSIZE& p = userPapers[i];
    if (p.id == 0) continue;
    const int32_t ps = 10 * (p.width < p.height ? p.width : p.height);
    const int32_t pl = 10 * (p.width < p.height ? p.height : p.width);
    if (Near(lo, ps, 1000) && Near(hi, pl, 1000)) return p.id;
  }
  if (s >= custom.minShort && s <= custom.maxShort && l >= custom.minLong && l <= custom.maxLong)
    return kDcfPaperCustom;
  return kDcfPaperUnknown;
}

uint16_t DCF_MatchMediaType(const char16_t* trayText, const DCF_MEDIANAME* names, uint32_t count,
                            char16_t* customName, uint32_t chars) {
  if (customName != nullptr && chars != 0) customName[0] = 0;
  if (trayText == nullptr) return kDcfMediaUnknown;
  for (uint32_t i = 0; i < count; ++i) {
    const DCF_MEDIANAME& m = names[i];
    if (m.name == nullptr) continue;
    if (m.code >= 13 && m.code <= 17) {
      size_t n = 0;
      while (m.name[n] != 0 && trayText[n] == m.name[n]) ++n;
      if (m.name[n] != 0 || trayText[n] != u'(') continue;
      const char16_t* open = trayText + n + 1;
      const char16_t* close = nullptr;
      for (const char16_t* c = open; *c != 0; ++c)
        if (*c == u')') close = c;
      if (close == nullptr) return kDcfMediaUnknown;
      if (customName != nullptr && chars != 0) {
        size_t k = 0;
        for (const char16_t* c = open; c < close && k + 1 < chars; ++c) customName[k++] = *c;
        customName[k] = 0;
      }
      return m.code;
    }
    if (std::u16string_view(trayText) == m.name) return m.code;
  }
  return kDcfMediaUnknown;
}
