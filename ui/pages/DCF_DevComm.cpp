// The device-communication library's client and the translation of what
// the printer reports into setting items.
#include "ui/pages/DCF_DevComm.h"

#include <cstring>
#include <string>
#include <string_view>

#include <utility>
#include <vector>

#include "platform/dynload/DynLoad.h"
#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/resmod/ResModule.h"
#include "settings/cst/CST_Rules.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/model/DCF_PairTable.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/USR_Margin.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Text.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTX_Sheet.h"
#include "ui/UI_Session.h"
#include "ui/UTL_Text.h"
#include "ui/pages/FAV_File.h"
#include "ui/pages/PG_DevicePaper.h"
#include "ui/pages/TRY_Trays.h"

namespace {

// ---- the library ----
// Set by the first session of the process and never changed; the
// interface runs on one thread, so neither is locked.
char g_libraryPath[kDcfPathChars + 1] = {};
// The three functions the library is loaded, searched and freed with. The table starts empty and
// is filled by DCF_BindKernel on first use, unless DCF_SetLoader has put another one there before.
DCF_LOADER g_loader = {};

// The library for the length of one call: loaded by its full path (a name
// without a folder is never searched for), freed when the call is done.
class Library {
 public:
  Library() {
    // module_ stays null when the loader table is incomplete, when no path has been set or when
    // the load fails. Find then answers null for any name, so users of the class need no separate
    // check.
    if (DCF_BindKernel() != 0 && g_libraryPath[0] != 0) module_ = g_loader.load(g_libraryPath);
  }
  ~Library() {
    if (module_ != nullptr) g_loader.release(module_);
  }
  // A copy would release the same module a second time.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // The pointer is good only while this Library object lives, because the destructor gives the
  // module back.
  template <typename Fn>
  Fn Find(const char* name) const {
    return module_ != nullptr ? reinterpret_cast<Fn>(g_loader.find(module_, name)) : nullptr;
  }

 private:
  HMODULE module_ = nullptr;
};

// Nonzero, like a failed call: the callers below test the exports' results against 0, so an absent
// library and a refused request take the same path.
constexpr int kUnavailable = 1;

// Fn must be the exact pointer type of the named export, as the name is looked up at run time and
// the compiler cannot check one against the other.
template <typename Fn, typename... Args>
int CallExport(const char* name, Args... args) {
  // The local object keeps the library loaded until fn has returned and its result has been copied
  // out.
  const Library library;
  const Fn fn = library.Find<Fn>(name);
  return fn != nullptr ? fn(args...) : kUnavailable;
}

// ---- conditions ----
uint32_t SizeOfType(uint16_t type) {
  // Bytes of a number type. Text (6) and unknown types give 0, which DCF_EvalCondition treats as
  // an error and DCF_EvalRules as nothing to copy.
  switch (type) {
    case 1: case 4: case 5: case 10: return 4;
    case 2: case 3: return 2;
    case 8: return 1;
    default: return 0;
  }
}

const DCF_ITEM* FindFact(uint16_t id, const DCF_ITEM* facts, uint32_t count) {
  // With duplicate ids the first fact in the list wins.
  for (uint32_t i = 0; i < count; ++i)
    if (facts[i].id == id) return &facts[i];
  return nullptr;
}

// The condition stands on the left: code 3 with condition 5 and fact 3 asks 5 > 3 and gives 1. T
// decides the sign as well as the width, so the bits 0xFFFF count as -1 in an int16_t and as 65535
// in a uint16_t.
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

// Connectors 3 and 4 close a group. In DCF_EvalConditionList, 2 joins a condition to the next as
// an alternative, and other values demand the next one too.
bool EndsGroup(uint8_t connector) { return connector == 3 || connector == 4; }

// ---- paper ----
bool Near(int32_t a, int32_t b, int32_t tolerance) { return a - b <= tolerance && b - a <= tolerance; }

// The model's paper of the sorted sides (0.01 mm), exactly and then within
// 10 mm; 0 when none matches or the first match is not allowed (a size the
// tray holds but may not take answers nothing from the model's papers).
uint16_t ModelPaper(int32_t lo, int32_t hi, const DCF_PAPERSIZE* papers, uint32_t paperCount,
                    const uint16_t* allowed, uint32_t allowedCount) {
  // The whole list is searched for an exact size before 10 mm of slack is allowed, so a near
  // neighbour earlier in the list cannot take the place of the exact paper.
  for (const int32_t tolerance : {0, 1000}) {
    for (uint32_t i = 0; i < paperCount; ++i) {
      const DCF_PAPERSIZE& p = papers[i];
      if (dma_IsIndexedID(p.id) != 0) continue;
      // The model's papers are held in whole millimetres, so 210 becomes 21000 to compare with the
      // reported sides. Sorting the sides makes the match independent of the feed direction.
      const int32_t ps = 100 * (p.width < p.height ? p.width : p.height);
      const int32_t pl = 100 * (p.width < p.height ? p.height : p.width);
      if (!Near(lo, ps, tolerance) || !Near(hi, pl, tolerance)) continue;
      // The size has matched, and now the tray's list decides. A paper missing from it ends the
      // search in both passes instead of trying the next paper.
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
  // The first path that isn't empty is kept for the process. Later calls only report whether they
  // name the same library.
  if (g_libraryPath[0] == 0) {
    if (path[0] == 0) return 0;
    // strncpy writes no terminator when the path fills the buffer, so the next line sets it.
    std::strncpy(g_libraryPath, path, kDcfPathChars);
    g_libraryPath[kDcfPathChars] = 0;
    return 1;
  }
  // strncmp looks at the first kDcfPathChars characters only. The length test refuses a longer
  // path that merely begins with the stored one.
  return std::strncmp(g_libraryPath, path, kDcfPathChars) == 0 && std::strlen(path) <= kDcfPathChars ? 1 : 0;
}

int DCF_BindKernel() {
  // Testing load alone leaves a table given through DCF_SetLoader untouched. Such a table must
  // then bring all three functions, or the bind fails.
  if (g_loader.load == nullptr) g_loader = {LoadLibraryA, FreeLibrary, GetProcAddress};
  return g_loader.load != nullptr && g_loader.release != nullptr && g_loader.find != nullptr ? 1 : 0;
}

// Null empties the table, and the next DCF_BindKernel fills it with the platform's functions
// again.
void DCF_SetLoader(const DCF_LOADER* loader) { g_loader = loader != nullptr ? *loader : DCF_LOADER{}; }

// Returns 0 when the library or the export cannot be had. CallExport is not used here because its
// kUnavailable is 1, which a caller would take for an opened device.
DCF_DEVICE DCF_OpenDevice(const char* model, const char* variant) {
  const Library library;
  const auto fn = library.Find<QZTKC_OpenDeviceFn>("QZTKC_OpenDevice");
  return fn != nullptr ? fn(model, variant, 0) : 0;
}

int DCF_CloseDevice(DCF_DEVICE device) { return CallExport<QZTKC_CloseDeviceFn>("QZTKC_CloseDevice", device); }

int DCF_SelectDevice(DCF_DEVICE device, HWND window, const char* port, const char* second, const char* third) {
  // The export takes the window as a 32-bit number. Window handles on Windows have 32 significant
  // bits, so the cast keeps the handle whole.
  return CallExport<QZTKC_SelectDeviceFn>("QZTKC_SelectDevice", device, static_cast<uint32_t>(window), port, second,
                                          third);
}

// The type behind value depends on the name. DCF_OpenSession passes a pointer to an int32_t for
// the language, the mode and the SNMP version, and narrow text for the address and the community
// name.
int DCF_SetAttribute(DCF_DEVICE device, const char* name, const void* value) {
  return CallExport<QZTKC_SetAttributeFn>("QZTKC_SetAttribute", device, name, value);
}

// This getter and the three after it return 0 for success, the library's own convention.
// DCF_GetDeviceValue turns that round and returns 1 for success.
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
  // The terminator below is written even when the call has failed, so a null buffer has to be
  // refused first. The buffer must hold kDcfTextBytes bytes.
  if (out == nullptr) return kUnavailable;
  const int r = CallExport<QZTKC_GetValueStringFn>("QZTKC_GetValueString", device, name, tray, out);
  // The library's text is taken as at most 255 bytes, whatever it wrote.
  out[kDcfTextBytes - 1] = 0;
  return r;
}

// ---- device values ----
int DCF_GetDeviceValue(uint16_t readType, HANDLE localPrinter, DCF_DEVICE device, const char16_t* name,
                       uint32_t tray, void* out) {
  // Three sources are asked in order: the emulated values, the local printer, then the library.
  // For types 1, 4 and 5 out must have room for 4 bytes, and for type 6 for kDcfTextBytes wide
  // characters.
  if (name == nullptr || out == nullptr) return 0;
  const int emulated = TRY_GetEmulatedValue(out, tray, localPrinter, device, name);
  // -1 means that the value is not emulated and the real sources are to be asked. Any other answer
  // is final, and of those only 1 counts as success.
  if (emulated != -1) return emulated == 1 ? 1 : 0;
  if (localPrinter != 0) return TRY_GetLocalValue(name, out, readType, localPrinter, tray);
  char ansiName[kDcfTextBytes] = {};
  // The library takes narrow names, so a name that cannot be converted is a failed read.
  if (sys_ToAnsiChecked(CP_ACP, name, ansiName, sizeof ansiName) == 0) return 0;
  const auto t = static_cast<int32_t>(tray);
  switch (readType) {
    case 1:
      return DCF_GetValueBoolean(device, ansiName, t, static_cast<int32_t*>(out)) == 0 ? 1 : 0;
    case 4:
      return DCF_GetValueInteger(device, ansiName, t, static_cast<int32_t*>(out)) == 0 ? 1 : 0;
    case 5:
      return DCF_GetValueUInteger(device, ansiName, t, static_cast<uint32_t*>(out)) == 0 ? 1 : 0;
    // The reply goes through local buffers, so out is not touched until both the read and the
    // conversion have succeeded.
    case 6: {
      char reply[kDcfTextBytes] = {};
      if (DCF_GetValueString(device, ansiName, t, reply) != 0) return 0;
      char16_t wide[kDcfTextBytes] = {};
      // The converter counts the characters it made, so an empty reply is
      // told from one it cannot convert before it is asked.
      if (reply[0] != 0 && sys_ToWideDBCS(CP_ACP, wide, reply, static_cast<int>(kDcfTextBytes)) == 0) return 0;
      // The reply was cut to 255 bytes, so its text is always shorter than
      // the 256 characters the caller's buffer holds.
      size_t n = 0;
      while (n + 1 < kDcfTextBytes && wide[n] != 0) ++n;
      wide[n] = 0;
      std::memcpy(out, wide, (n + 1) * sizeof(char16_t));
      return 1;
    }
    // The library is asked for flags, 32-bit integers and text only. The 8-bit and 16-bit types
    // end here as failures.
    default:
      return 0;
  }
}

// ---- items ----
void DCF_FreeItem(DCF_ITEM* item) {
  // The item is left zeroed, so freeing it twice does no harm. Its text must come from
  // GlobalAlloc, as CopyWide makes it.
  if (item == nullptr) return;
  if (item->text != nullptr) GlobalFree(item->text);
  *item = DCF_ITEM{};
}

// ---- conditions ----
int DCF_EvalCondition(const DCF_CONDITION& c, const DCF_ITEM* facts, uint32_t factCount) {
  // A condition without a value is plainly false. This is tested before the fact is looked up, so
  // a missing fact raises no error here.
  if (!c.hasValue) return 0;
  const DCF_ITEM* fact = FindFact(c.id, facts, factCount);
  // A fact that was not read, or was read as another type, makes the condition undecidable. That
  // is told apart from false, because it stops the whole list.
  if (fact == nullptr || fact->type != c.type) return kDcfConditionError;
  // Text can be compared for equal (1) and unequal (2) only, with case and length both counting.
  if (c.type == 6) {
    if (c.text == nullptr || fact->text == nullptr) return kDcfConditionError;
    if (c.compare == 1) return std::u16string_view(c.text) == fact->text ? 1 : 0;
    if (c.compare == 2) return std::u16string_view(c.text) == fact->text ? 0 : 1;
    return kDcfConditionError;
  }
  // Both sides are narrowed to the type's width below, so a fact that claims another size is
  // refused before any bits are dropped.
  const uint32_t size = SizeOfType(c.type);
  if (size == 0 || fact->size != size) return kDcfConditionError;
  switch (c.type) {
    case 1:
      // Flags have no order. Both sides are reduced to true or false first, so the values 1 and 2
      // count as equal.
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
  // A rule without conditions applies in any case.
  if (count == 0) return 1;
  int trueCount = 0;
  bool lastTrue = false;
  uint32_t i = 0;
  // Groups are alternatives, and the first one that holds ends the walk. With A (connector 1), B
  // (2) and C (3), where A and C are true and B is false, A counts 1, B passes on to C, C counts 2
  // and closes the group, and the result is 2. Callers must therefore test for nonzero, not for 1.
  while (i < count) {
    const DCF_CONDITION& c = conditions[i];
    const int r = DCF_EvalCondition(c, facts, factCount);
    // One undecidable condition spoils the list. Conditions that are skipped, after a true
    // alternative or in a failed group, are not evaluated and cannot cause this.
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
        // The chain's last member also closed the group, so the whole group holds.
        if (EndsGroup(conditions[j].connector)) break;
        i = j + 1;
        continue;
      }
      ++i;
      continue;
    }
    // A false alternative decides nothing while another one follows it.
    if (c.connector == 2) {
      ++i;
      continue;
    }
    // The group has failed, so its true conditions must not count towards the result. The search
    // for its end starts at the failing condition itself, which may be the one that closes it.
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
  // feed and cross come in 0.01 mm, while the two sides go out in whole millimetres. They are
  // filled even when no paper is found, so that the caller can still show the size.
  uint16_t s = 0, l = 0;
  if (shortSide != nullptr) *shortSide = 0;
  if (longSide != nullptr) *longSide = 0;
  // A negative measure is no size. The sides have already been set to 0.
  if (feed < 0 || cross < 0) return kDcfPaperUnknown;
  const int32_t lo = feed < cross ? feed : cross;
  const int32_t hi = feed < cross ? cross : feed;
  // The division cuts rather than rounds: 21590 becomes 215.
  s = static_cast<uint16_t>(lo / 100);
  l = static_cast<uint16_t>(hi / 100);
  if (shortSide != nullptr) *shortSide = s;
  if (longSide != nullptr) *longSide = l;
  // The model's papers go first. A size the tray is not allowed to take gives 0 here and can still
  // be answered by a user paper or the custom range below.
  if (const uint16_t code = ModelPaper(lo, hi, papers, paperCount, allowed, allowedCount); code != 0) return code;
  for (uint32_t i = 0; i < userCount; ++i) {
    const DCF_PAPERSIZE& p = userPapers[i];
    // An id of 0 marks an unused entry.
    if (p.id == 0) continue;
    // User papers are held in tenths of a millimetre, so the factor is 10 where the model's papers
    // need 100: 2100 becomes 21000. They always get the 10 mm slack and are not checked against
    // the tray's list.
    const int32_t ps = 10 * (p.width < p.height ? p.width : p.height);
    const int32_t pl = 10 * (p.width < p.height ? p.height : p.width);
    if (Near(lo, ps, 1000) && Near(hi, pl, 1000)) return p.id;
  }
  // The bounds are inclusive and are compared with the cut millimetres, not with the finer
  // reported size.
  if (s >= custom.minShort && s <= custom.maxShort && l >= custom.minLong && l <= custom.maxLong)
    return kDcfPaperCustom;
  return kDcfPaperUnknown;
}

uint16_t DCF_MatchMediaType(const char16_t* trayText, const DCF_MEDIANAME* names, uint32_t count,
                            char16_t* customName, uint32_t chars) {
  // Emptied first, so that each way out leaves a terminated string.
  if (customName != nullptr && chars != 0) customName[0] = 0;
  if (trayText == nullptr) return kDcfMediaUnknown;
  for (uint32_t i = 0; i < count; ++i) {
    const DCF_MEDIANAME& m = names[i];
    if (m.name == nullptr) continue;
    // Papers with these codes can be renamed, and the tray reports them as the known name followed
    // by the custom one in brackets.
    if (m.code >= 13 && m.code <= 17) {
      size_t n = 0;
      while (m.name[n] != 0 && trayText[n] == m.name[n]) ++n;
      // The known name must be matched to its end and be followed directly by the bracket.
      // Otherwise the next name is tried.
      if (m.name[n] != 0 || trayText[n] != u'(') continue;
      const char16_t* open = trayText + n + 1;
      const char16_t* close = nullptr;
      // The last closing bracket counts, so a custom name may hold brackets itself: for the known
      // name "Custom", the text "Custom(Card (blue))" gives "Card (blue)".
      for (const char16_t* c = open; *c != 0; ++c)
        if (*c == u')') close = c;
      if (close == nullptr) return kDcfMediaUnknown;
      if (customName != nullptr && chars != 0) {
        size_t k = 0;
        // A custom name that is too long is cut to chars - 1 characters. The code is returned all
        // the same.
        for (const char16_t* c = open; c < close && k + 1 < chars; ++c) customName[k++] = *c;
        customName[k] = 0;
      }
      return m.code;
    }
    // The other names must equal the tray's text completely.
    if (std::u16string_view(trayText) == m.name) return m.code;
  }
  return kDcfMediaUnknown;
}

// ---- the model's records ----
namespace {

constexpr uint32_t kCapCommunity = 0xFFFF0000u + 49;
constexpr uint32_t kCapSnmpVersion = 0xFFFF0000u + 60;
constexpr DDMID kIdAddress = 8213;
constexpr DDMID kIdCommunity = 8212;
constexpr DDMID kIdSnmpVersion = 8214;
constexpr UINT kLangIdString = 5146;
// This value in a record's field b means that the answer is looked up in a pair table. With other
// values, b is the type in which DirectItem reads the device.
constexpr uint8_t kFormatPairTable = 129;
// Items of records with this class in tableB become facts, which the conditions are tested
// against. The rest become options.
constexpr uint16_t kClassFact = 3;
// Flag word of an option record.
constexpr uint16_t kFlagTray = 0x1;
// The first four bytes of a text reply are kept as a number instead of the text.
constexpr uint16_t kFlagNoText = 0x8;
// This flag and those from 0x80 to 0x800 each choose a way of reading a pair table. ChoosePair
// tests them in this order, and the first one set decides.
constexpr uint16_t kFlagVersion = 0x40;
constexpr uint16_t kFlagInteger = 0x80;
constexpr uint16_t kFlagThreshold = 0x100;
constexpr uint16_t kFlagIntegerByte = 0x200;
constexpr uint16_t kFlagBits = 0x400;
constexpr uint16_t kFlagCompare = 0x800;
// Items per tray, in fixed places: paper, short side, long side, orientation, media type and
// custom name.
constexpr uint32_t kTraySlots = 6;
constexpr int32_t kMaxTrays = 0xFFFF;
// Reported for a local printer, where no library session exists that could be asked for the
// version.
constexpr uint16_t kLocalSnmpVersion = 255;

// A record of the model, given back when it goes out of scope.
class ModelRecord {
 public:
  ModelRecord(DDD_MODEL* model, uint16_t kind, uint16_t number) : kind_(kind) {
    code_ = ddd_ReadIndexedRecord(1, model->mainDataFile, model->linkedDataFile, kind, number, &record_);
  }
  ~ModelRecord() {
    // Freed whenever the reader left a record, even if it also reported an error. get() hides such
    // a record from its users.
    if (record_ != nullptr) ddd_FreeRecord(&record_, kind_);
  }
  ModelRecord(const ModelRecord&) = delete;
  ModelRecord& operator=(const ModelRecord&) = delete;
  const DDD_RECORD* get() const { return code_ == DDD_OK ? record_ : nullptr; }

 private:
  uint16_t kind_;
  uint16_t code_ = DDD_BAD;
  DDD_RECORD* record_ = nullptr;
};

// Items collected while a query runs; freed unless handed on.
class ItemList {
 public:
  ~ItemList() {
    for (DCF_ITEM& i : items_) DCF_FreeItem(&i);
  }
  // The list takes over the item's text, so the caller must not free it after this.
  void Add(const DCF_ITEM& item) { items_.push_back(item); }
  const DCF_ITEM* data() const { return items_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(items_.size()); }
  // A GlobalAlloc'ed array that owns the texts from now on.
  DCF_ITEM* Release() {
    // The extra item keeps the size above zero for an empty list, so null can only mean that
    // memory ran out. In that case the list still owns its items and frees them itself.
    auto* out = static_cast<DCF_ITEM*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(DCF_ITEM) * (items_.size() + 1)));
    if (out == nullptr) return nullptr;
    // An empty list has no array to copy from (a null source is undefined
    // even for no bytes); the answer is then one zero item.
    if (!items_.empty()) std::memcpy(out, items_.data(), sizeof(DCF_ITEM) * items_.size());
    // The texts now belong to the new array. Without this the destructor would free them as well.
    items_.clear();
    return out;
  }

 private:
  std::vector<DCF_ITEM> items_;
};

char16_t* CopyWide(const char16_t* text) {
  const size_t n = std::char_traits<char16_t>::length(text);
  auto* out = static_cast<char16_t*>(GlobalAlloc(GMEM_FIXED, (n + 1) * sizeof(char16_t)));
  if (out != nullptr) std::memcpy(out, text, (n + 1) * sizeof(char16_t));
  return out;
}

// A text item; false when memory runs out.
bool TextItem(DDMID id, const char16_t* text, DCF_ITEM* item) {
  *item = DCF_ITEM{id, DMA_TYPE_STRING, 0, 0, CopyWide(text)};
  if (item->text == nullptr) return false;
  // The size is in bytes and includes the terminator: "AB" gives 6.
  item->size = static_cast<uint32_t>((std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t));
  return true;
}

int ReadInteger(HANDLE local, DCF_DEVICE device, const char16_t* name, uint32_t tray, int32_t* out) {
  return DCF_GetDeviceValue(DMA_TYPE_LONG, local, device, name, tray, out);
}

// A view for one pass of the loop in DCF_ReadOptionLists. It owns neither the record nor the
// pairs, and the tray stays 0 unless kFlagTray is set.
struct OptionRecord {
  const DDD_RECORD* r;
  uint16_t flags;
  uint32_t tray;
  const DCFPAIR* pairs;
  uint16_t pairCount;
};

// Entries are counted from 1. Null stands for a missing entry as well as for one without text.
const char16_t* EntryName(const DDD_RECORD* r, uint16_t n) {
  const DDD_TEXT* text = nullptr;
  return ddd_GetKind22Entry(r, n, &text) == DDD_OK && text != nullptr ? text->text : nullptr;
}

// The pair of a 32-bit key, or the fallback rule's pair.
bool ReadOneInteger(const OptionRecord& o, HANDLE local, DCF_DEVICE device, int32_t* value) {
  if (o.r->texts.count != 1) return false;
  const char16_t* name = EntryName(o.r, 1);
  return name != nullptr && ReadInteger(local, device, name, o.tray, value) == 1;
}

// Takes the first pair with exactly this key. The key is compared as unsigned bits, so a negative
// reading matches the same bits in the table.
const DCFPAIR* PairWithKey(const OptionRecord& o, uint32_t key) {
  for (uint16_t i = 0; i < o.pairCount; ++i)
    if (o.pairs[i].first.value == key) return &o.pairs[i];
  return nullptr;
}

// The pair the record's reader chooses, and whether its value is a byte,
// 16 or 32 bits; null for no item.
const DCFPAIR* ChoosePair(const OptionRecord& o, HANDLE local, DCF_DEVICE device, uint32_t* mask, uint32_t* mapped) {
  *mask = 0xFFFF;
  if (o.flags & kFlagVersion) {
    // The three entries are the parts of one version number, and all of them must be readable.
    if (o.r->texts.count != 3) return nullptr;
    int32_t part[3] = {};
    for (uint16_t i = 0; i < 3; ++i) {
      const char16_t* name = EntryName(o.r, static_cast<uint16_t>(i + 1));
      if (name == nullptr || ReadInteger(local, device, name, o.tray, &part[i]) != 1) return nullptr;
    }
    // Versions 1, 2 and 3 pack to 65536 + 512 + 3 = 66051. The sum is made in 64 bits so that a
    // large first part cannot overflow.
    const int64_t packed = int64_t{part[0]} * 65536 + int64_t{part[1]} * 256 + part[2];
    // Each key is an upper bound that does not belong to its own range, and the first key above
    // the version wins, so the pairs must be in ascending order. A version beyond all keys takes
    // the last pair.
    for (uint16_t i = 0; i < o.pairCount; ++i)
      if (static_cast<int64_t>(static_cast<int32_t>(o.pairs[i].first.value)) > packed) return &o.pairs[i];
    return &o.pairs[o.pairCount - 1];
  }
  int32_t value = 0;
  if (o.flags & kFlagInteger) {
    return ReadOneInteger(o, local, device, &value) ? PairWithKey(o, static_cast<uint32_t>(value)) : nullptr;
  }
  if (o.flags & kFlagThreshold) {
    if (!ReadOneInteger(o, local, device, &value)) return nullptr;
    // Here the bound belongs to its range, unlike the version keys above. With keys 10, 20 and 30,
    // the value 10 takes the first pair, 11 the second, and 31 falls to the last.
    for (uint16_t i = 0; i < o.pairCount; ++i)
      if (static_cast<int32_t>(o.pairs[i].first.value) >= value) return &o.pairs[i];
    return &o.pairs[o.pairCount - 1];
  }
  if (o.flags & kFlagBits) {
    *mask = 0xFF;
    const uint16_t n = o.r->texts.count;
    // Each name gets one bit of a 32-bit word, so there can be no more than 32.
    if (n == 0 || n > 32) return nullptr;
    uint32_t bits = 0;
    for (uint16_t i = 0; i < n; ++i) {
      const char16_t* name = EntryName(o.r, static_cast<uint16_t>(i + 1));
      int32_t on = 0;
      if (name == nullptr || DCF_GetDeviceValue(DMA_TYPE_FLAG, local, device, name, o.tray, &on) != 1) return nullptr;
      // The first name sets bit 0: with the first and third flags on, the key is 5.
      if (on != 0) bits |= 1u << i;
    }
    const DCFPAIR* p = PairWithKey(o, bits);
    // No pair for the mask still answers, with the value 0.
    *mapped = p != nullptr ? p->second.value & 0xFF : 0;
    // The first pair only says that there is an answer. PairItem takes the value from mapped,
    // which is already set.
    return p != nullptr ? p : &o.pairs[0];
  }
  if (o.flags & kFlagIntegerByte) {
    *mask = 0xFF;
    return ReadOneInteger(o, local, device, &value) ? PairWithKey(o, static_cast<uint32_t>(value)) : nullptr;
  }
  if (o.flags & kFlagCompare) {
    *mask = 0xFFFFFFFFu;
    if (o.r->texts.count != 1) return nullptr;
    const uint16_t type = o.pairs[0].first.type;
    // The reading lands in a uint32_t, so only the four-byte types are let through. The first
    // pair's key sets the type for the whole table.
    if (type != DMA_TYPE_FLAG && type != DMA_TYPE_ULONG && type != DMA_TYPE_LONG) return nullptr;
    const char16_t* name = EntryName(o.r, 1);
    uint32_t read = 0;
    if (name == nullptr || DCF_GetDeviceValue(type, local, device, name, o.tray, &read) != 1) return nullptr;
    for (uint16_t i = 0; i < o.pairCount; ++i) {
      const uint32_t key = o.pairs[i].first.value;
      if (ddd_CompareValues(type, &read, &key) == 0) return &o.pairs[i];
    }
  }
  return nullptr;
}

// The item of a pair-table record; false for no item.
bool PairItem(const OptionRecord& o, HANDLE local, DCF_DEVICE device, DCF_ITEM* item) {
  // ChoosePair reaches for the first and the last pair without asking, so an empty table must stop
  // here.
  if (o.pairs == nullptr || o.pairCount == 0) return false;
  uint32_t mask = 0, mapped = 0xFFFFFFFFu;
  const DCFPAIR* p = ChoosePair(o, local, device, &mask, &mapped);
  if (p == nullptr) return false;
  // mapped is at most 0xFF when ChoosePair sets it, so all ones can stand for "not set". Otherwise
  // the pair's value is cut to the width of the reader: 0x12345 under the mask 0xFFFF becomes
  // 0x2345.
  const uint32_t value = mapped != 0xFFFFFFFFu ? mapped : p->second.value & mask;
  *item = DCF_ITEM{o.r->tableA, o.r->type, o.r->length, value, nullptr};
  return true;
}

// The item of a record that names one device value read as it stands.
bool DirectItem(const OptionRecord& o, HANDLE local, DCF_DEVICE device, DCF_ITEM* item) {
  if (o.r->texts.count != 1) return false;
  const char16_t* name = EntryName(o.r, 1);
  if (name == nullptr) return false;
  // One buffer serves numbers and text. It is aligned for the 32-bit values that
  // DCF_GetDeviceValue writes through an int32_t pointer, and zeroed so that no stray bytes reach
  // the item.
  alignas(4) char16_t buffer[kDcfTextBytes] = {};
  if (DCF_GetDeviceValue(o.r->b, local, device, name, o.tray, buffer) != 1) return false;
  *item = DCF_ITEM{o.r->tableA, o.r->type, o.r->length, 0, nullptr};
  if (o.r->b == DMA_TYPE_STRING && (o.flags & kFlagNoText) == 0) {
    if (!TextItem(o.r->tableA, buffer, item)) return false;
    // TextItem has marked the item as a string. The record's own type goes back in, and its length
    // too unless that type is a string, whose size must match the text just read.
    item->type = o.r->type;
    if (o.r->type != DMA_TYPE_STRING) item->size = o.r->length;
    return true;
  }
  std::memcpy(&item->value, buffer, 4);
  return true;
}

// What the model knows of a tray. key is the record's id, and number is the device's index for it
// as found by DCF_EvalRules, with 0 for a tray that no rule names.
struct TrayDescription {
  uint16_t key, number;
  DCF_SIZERANGE range;
  std::vector<uint16_t> allowed;
};

}  // namespace

// Frees the texts and then the array itself, so it must be given an array that came from
// GlobalAlloc.
void DCF_FreeItems(DCF_ITEM* items, uint32_t count) {
  if (items == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) DCF_FreeItem(&items[i]);
  GlobalFree(items);
}

int DCF_ReadOptionLists(DDD_MODEL* model, HANDLE localPrinter, DCF_DEVICE device, DCF_ITEM** facts,
                        uint32_t* factCount, DCF_ITEM** options, uint32_t* optionCount) {
  if (model == nullptr || facts == nullptr || factCount == nullptr || options == nullptr || optionCount == nullptr)
    return 0;
  *facts = *options = nullptr;
  *factCount = *optionCount = 0;
  // Until Release both lists own their items, so an early return below leaks no text.
  ItemList factList, optionList;
  const uint16_t count = ddd_GetRecordCount(model->mainDataFile, 22);
  for (uint16_t n = 1; n <= count; ++n) {
    const ModelRecord record(model, 22, n);
    const DDD_RECORD* r = record.get();
    // A record that cannot be read fails the whole query. One that merely yields no item, say
    // because the device doesn't answer, is passed over.
    if (r == nullptr) return 0;
    OptionRecord o{r, 0, 0, nullptr, 0};
    if (ddd_GetVersionedField(r, &o.flags) != DDD_OK) o.flags = 0;
    if (o.flags & kFlagTray) o.tray = r->tableD;
    DCF_ITEM item{};
    bool made = false;
    if (r->b == kFormatPairTable) {
      DCFPAIR* pairs = nullptr;
      if (DCF_ReadPairTable(r, &o.pairCount, &pairs) == 1) {
        o.pairs = pairs;
        made = PairItem(o, localPrinter, device, &item);
        // The item has copied its value out of the table, so the pairs can go at once.
        GlobalFree(pairs);
      }
    } else {
      made = DirectItem(o, localPrinter, device, &item);
    }
    if (made) (r->tableB == kClassFact ? factList : optionList).Add(item);
  }
  *factCount = factList.size();
  *optionCount = optionList.size();
  *facts = factList.Release();
  *options = optionList.Release();
  // Either array may be missing while the other one exists. DCF_FreeItems accepts null whatever
  // the count, so both go the same way, and the caller sees two empty lists.
  if (*facts == nullptr || *options == nullptr) {
    DCF_FreeItems(*facts, *factCount);
    DCF_FreeItems(*options, *optionCount);
    *facts = *options = nullptr;
    *factCount = *optionCount = 0;
    return 0;
  }
  return 1;
}

uint16_t DCF_EvalRules(DDD_MODEL* model, uint16_t key, const DCF_ITEM* facts, uint32_t factCount) {
  if (model == nullptr) return 0;
  const uint16_t count = ddd_GetRecordCount(model->mainDataFile, 23);
  // The records are tried in order. The first one whose conditions hold and whose triples name the
  // key gives the answer, and 0 means that no rule does or that one could not be decided.
  for (uint16_t n = 1; n <= count; ++n) {
    const ModelRecord record(model, 23, n);
    const DDD_RECORD* r = record.get();
    if (r == nullptr) return 0;
    // Text conditions point into the record's operands, so the list must not outlive the record of
    // this pass.
    std::vector<DCF_CONDITION> conditions;
    for (uint16_t i = 0; i < r->settings.count; ++i) {
      DDD_ELEMENT* e = &r->settings.items[i];
      // The element's values have to be expanded before its operands are read below.
      if (ddd_ExpandValueArray(e->file, e) != DDD_OK) return 0;
      DCF_CONDITION c{e->key, e->operand.type, e->op, e->connector, false, 0, nullptr};
      const void* first = e->operandCount != 0 ? cst_OperandAt(nullptr, e, 0) : nullptr;
      // For a string the operand's data is the text itself, and the count of operands doesn't
      // matter.
      if (e->operand.type == DMA_TYPE_STRING) first = e->operand.data;
      if (first != nullptr) {
        c.hasValue = true;
        if (e->operand.type == DMA_TYPE_STRING) {
          c.text = static_cast<const char16_t*>(first);
        } else {
          const uint32_t size = SizeOfType(e->operand.type);
          // The copy must not run past the operand's own bytes. Only as many bytes as the type has
          // are written into the zeroed value.
          if (size != 0 && size <= e->operand.length) std::memcpy(&c.value, first, size);
        }
      }
      conditions.push_back(c);
    }
    const int result = DCF_EvalConditionList(conditions.data(), static_cast<uint32_t>(conditions.size()), facts, factCount);
    // An undecidable condition ends the search. Later records are not tried, as an earlier rule
    // might have been the right one.
    if (result == kDcfConditionError) return 0;
    if (result == 0) continue;
    // A record that holds but has no entry for the key does not end the search.
    for (uint16_t i = 0; i < r->triples.count; ++i)
      if (r->triples.items[i].a == key) return r->triples.items[i].b;
  }
  return 0;
}

int DCF_ReadPaperConfiguration(DDD_MODEL* model, HANDLE localPrinter, DCF_DEVICE device, const DCF_ITEM* facts,
                               uint32_t factCount, const DCF_PAPERSIZE* userPapers, uint32_t userCount,
                               DCF_ITEM** trays, uint32_t* trayCount) {
  if (model == nullptr || trays == nullptr || trayCount == nullptr) return 0;
  *trays = nullptr;
  *trayCount = 0;
  DDD_FILE* file = model->mainDataFile;
  // First the papers, media names and trays are gathered from the model, then each tray of the
  // device is read and matched against them.
  std::vector<DCF_PAPERSIZE> papers;
  for (uint16_t n = 1, count = ddd_GetRecordCount(file, 10); n <= count; ++n) {
    const ModelRecord record(model, 10, n);
    const DDD_EXTENT* size = ddd_PaperSizeOf(record.get());
    if (size == nullptr) return 0;
    // Extents are in tenths of a millimetre.
    papers.push_back({record.get()->value1, static_cast<uint16_t>(size->first / 10), static_cast<uint16_t>(size->second / 10)});
  }
  std::vector<std::u16string> mediaTexts;
  std::vector<uint16_t> mediaCodes;
  for (uint16_t n = 1, count = ddd_GetRecordCount(file, 19); n <= count; ++n) {
    const ModelRecord record(model, 19, n);
    const DDD_RECORD* r = record.get();
    if (r == nullptr) return 0;
    std::u16string text = r->name.text != nullptr ? r->name.text : u"";
    // Cut to the length of the text buffer that the device's replies are read into.
    if (text.size() > kDcfTextBytes) text.resize(kDcfTextBytes);
    mediaTexts.push_back(text);
    mediaCodes.push_back(r->id);
  }
  std::vector<DCF_MEDIANAME> media;
  // The pointers are taken once all texts are in place. Taken in the loop above, they could dangle
  // when the vector grows and moves its strings.
  for (size_t i = 0; i < mediaTexts.size(); ++i) media.push_back({mediaCodes[i], mediaTexts[i].c_str()});
  std::vector<TrayDescription> descriptions;
  for (uint16_t n = 1, count = ddd_GetRecordCount(file, 5); n <= count; ++n) {
    const ModelRecord record(model, 5, n);
    const DDD_RECORD* r = record.get();
    const DDD_EXTENT* low = ddd_GetPaperListA(r);
    const DDD_EXTENT* high = ddd_GetPaperListB(r);
    if (r == nullptr || low == nullptr || high == nullptr) return 0;
    TrayDescription d{r->id, 0, {low->first, low->second, high->first, high->second}, {}};
    uint16_t code = 0;
    // Entries are numbered from 1, and the first one that cannot be read ends the list.
    for (uint16_t k = 1; ddd_GetPaperEntryValue(r, k, &code) == DDD_OK; ++k) d.allowed.push_back(code);
    // The facts read from the device decide which input tray, by its index, this description
    // stands for.
    d.number = DCF_EvalRules(model, d.key, facts, factCount);
    descriptions.push_back(d);
  }
  int32_t count = 0;
  // Trays are numbered in 16 bits below (the network library's tray table,
  // the monitor's blob), so a larger count is no count of trays and is
  // refused.
  if (ReadInteger(localPrinter, device, u"NumberOfInputTray", 0, &count) != 1 || count < 0 || count > kMaxTrays)
    return 0;
  const bool negativeRule = static_cast<int32_t>(ddd_GetSectionValue(file, 26, 4, 0)) < 0;
  // Local printers report whole millimetres and the library reports 0.01 mm: a local 210 becomes
  // 21000, the unit DCF_FindPaperCode expects.
  const uint32_t scale = localPrinter != 0 ? 100 : 1;
  // The slots grow with the trays read, so a count the answers do not
  // bear out costs no room.
  std::vector<DCF_ITEM> slots;
  bool ok = true;
  for (int32_t t = 0; t < count && ok; ++t) {
    const auto tray = static_cast<uint32_t>(t);
    int32_t index = 0, direction = 0, feed = 0, cross = 0;
    alignas(4) char16_t mediaText[kDcfTextBytes] = {};
    // All five values are needed. One failed read ends the query instead of leaving out a tray.
    ok = ReadInteger(localPrinter, device, u"InputTrayIndex", tray, &index) == 1 &&
         ReadInteger(localPrinter, device, u"InputTrayMediaDirection", tray, &direction) == 1 &&
         ReadInteger(localPrinter, device, u"InputTrayMediaDimFeedDirChosen", tray, &feed) == 1 &&
         ReadInteger(localPrinter, device, u"InputTrayMediaDimXFeedDirChosen", tray, &cross) == 1 &&
         DCF_GetDeviceValue(DMA_TYPE_STRING, localPrinter, device, u"InputTrayMediaType", tray, mediaText) == 1;
    if (!ok) break;
    // Each tray gets its six items before it is looked up, so tray t begins at item 6 * t even
    // when earlier trays were unknown.
    slots.resize(slots.size() + kTraySlots, DCF_ITEM{});
    // The product is made in 64 bits, as a signed 32-bit overflow would be undefined.
    feed = static_cast<int32_t>(static_cast<int64_t>(feed) * scale);
    cross = static_cast<int32_t>(static_cast<int64_t>(cross) * scale);
    const TrayDescription* d = nullptr;
    // The loop runs to its end, so when two descriptions carry the same number the last one is
    // used.
    for (const TrayDescription& c : descriptions)
      if (c.number != 0 && c.number == index) d = &c;
    uint16_t ids[5] = {};
    // A tray the model doesn't know, or has no setting ids for, keeps its six zeroed items and is
    // no error.
    if (d == nullptr || dmd_LookupTrayIDs(d->number, ids) == 0) continue;
    DCF_ITEM* slot = &slots[tray * kTraySlots];
    uint16_t shortSide = 0, longSide = 0;
    const uint16_t code = DCF_FindPaperCode(feed, cross, papers.data(), static_cast<uint32_t>(papers.size()),
                                            d->allowed.data(), static_cast<uint32_t>(d->allowed.size()), userPapers,
                                            userCount, d->range, &shortSide, &longSide);
    uint16_t orientation = 1;
    // Direction 1 leaves the orientation to the measures. With feed 29700 and cross 21000 the
    // usual rule gives 1 and the negative rule gives 2. Equal sides give 2 under both.
    if (direction == 1) {
      orientation = (negativeRule ? feed >= cross : cross >= feed) ? 2 : 1;
    } else {
      // Here the direction alone decides: 2 gives orientation 2 under the usual rule, and 3 does
      // so under the negative one.
      orientation = direction == (negativeRule ? 3 : 2) ? 2 : 1;
    }
    char16_t customName[kDcfTextBytes] = {};
    const uint16_t mediaCode = DCF_MatchMediaType(mediaText, media.data(), static_cast<uint32_t>(media.size()),
                                                  customName, kDcfTextBytes);
    // The ids do not come in the order of the slots: ids[3] and ids[4] are the sides, ids[1] the
    // orientation and ids[2] the media type.
    slot[0] = {ids[0], DMA_TYPE_USHORT, 2, code, nullptr};
    slot[1] = {ids[3], DMA_TYPE_USHORT, 2, shortSide, nullptr};
    slot[2] = {ids[4], DMA_TYPE_USHORT, 2, longSide, nullptr};
    slot[3] = {ids[1], DMA_TYPE_USHORT, 2, orientation, nullptr};
    slot[4] = {ids[2], DMA_TYPE_USHORT, 2, mediaCode, nullptr};
    DDMID nameId = 0;
    // The sixth slot is filled only for a custom paper with a name and a setting to hold it, and
    // stays zero otherwise. Running out of memory here fails the query.
    if (mediaCode >= 13 && mediaCode <= 17 && customName[0] != 0 && PG_CustomPaperNameSetting(mediaCode, &nameId) == 1)
      ok = TextItem(nameId, customName, &slot[5]);
  }
  if (ok) {
    *trays = static_cast<DCF_ITEM*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(DCF_ITEM) * (slots.size() + 1)));
    ok = *trays != nullptr;
  }
  if (!ok) {
    // The vector does not free texts by itself, so the custom names gathered so far are freed by
    // hand.
    for (DCF_ITEM& s : slots) DCF_FreeItem(&s);
    return 0;
  }
  // The byte copy hands the texts to the new array. The vector then goes away without touching
  // them.
  if (!slots.empty()) std::memcpy(*trays, slots.data(), sizeof(DCF_ITEM) * slots.size());
  *trayCount = static_cast<uint32_t>(count) * kTraySlots;
  return 1;
}

// ---- sessions ----
void DCF_FreeOpenParams(DCF_OpenParams* params) {
  if (params == nullptr) return;
  // The pointers are cleared as they are freed, so parameters that are half built or already freed
  // can be passed in.
  for (char*& t : params->text) {
    if (t != nullptr) sys_FreeIfSet(t);
    t = nullptr;
  }
}

int DCF_BuildOpenParams(HWND dialog, DDD_MODEL* model, const char16_t* text0, const char16_t* text1,
                        const char16_t* text2, DCF_OpenParams* params) {
  if (params == nullptr) return 0;
  *params = DCF_OpenParams{};
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr || model == nullptr) return 0;
  // The seven texts by place: 0 to 2 come from the caller, 3 is the library's path, 4 and 5 are
  // the names the device is opened with, and 6 is the last text for selecting it.
  std::u16string wide[7] = {text0 != nullptr ? text0 : u"", text1 != nullptr ? text1 : u"",
                            text2 != nullptr ? text2 : u""};
  char16_t* folder = sys_GetDriverDirectory(session->printer);
  char16_t* library = nullptr;
  const uint16_t kind = UTL_HasCap(session, kCapSnmpVersion) != 0 ? 24 : 6;
  // Without a driver folder and a library name no session can be opened, so these two are
  // required. The strings looked up after them may stay empty.
  const bool found = folder != nullptr && ddd_GetModelString(model->mainDataFile, kind, &library) == DDD_OK &&
                     library != nullptr;
  // The two are joined as they stand, with no separator put between them.
  if (found) wide[3] = std::u16string(folder) + library;
  // wide has its own copy by now, and both strings are released before the early return below.
  if (folder != nullptr) GlobalFree(folder);
  if (library != nullptr) GlobalFree(library);
  if (!found) return 0;
  for (const auto& [slot, kindOf] : {std::pair<int, uint16_t>{4, 7}, {5, 8}}) {
    char16_t* text = nullptr;
    if (ddd_GetModelString(model->mainDataFile, kindOf, &text) == DDD_OK && text != nullptr) wide[slot] = text;
    if (text != nullptr) GlobalFree(text);
  }
  // A model without section 37 opens with an empty seventh text.
  char16_t* seventh = nullptr;
  if (ddd_GetSectionString(model->mainDataFile, 37, 0, &seventh) == DDD_OK && seventh != nullptr) wide[6] = seventh;
  if (seventh != nullptr) GlobalFree(seventh);
  for (int i = 0; i < 7; ++i) {
    DWORD length = 0;
    if (UTL_ToNarrowAcp(wide[i].c_str(), &params->text[i], &length) == 0) {
      // Gives back the texts converted before the one that failed.
      DCF_FreeOpenParams(params);
      return 0;
    }
  }
  return 1;
}

DCF_DEVICE DCF_OpenSession(HWND dialog, int32_t mode, const char16_t* tryAddress, const DCF_OpenParams* params) {
  if (params == nullptr) return 0;
  // The result is not looked at: if the process already uses a library, that one stays in use.
  DCF_SetLibraryPath(params->text[3]);
  const DCF_DEVICE device = DCF_OpenDevice(params->text[4], params->text[5]);
  if (device == 0) return 0;
  // From here on an open device exists, so each failure has to leave through this to close it.
  auto fail = [device]() -> DCF_DEVICE {
    DCF_CloseDevice(device);
    return 0;
  };
  char16_t lang[6] = {};
  if (LoadStringW(CTX_ResModule(), kLangIdString, lang, 6) == 0) return fail();
  const int32_t langId = sys_WToI(lang);
  if (DCF_SetAttribute(device, "_QZTKC_LangId", &langId) != 0) return fail();
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr || DCF_SetAttribute(device, "_QZTKC_Mode", &mode) != 0) return fail();
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  // The session can go on without the dialog's settings. Only the community name below makes them
  // a must.
  const bool working = CTX_DevmodesFromDlg(dialog, &devmode, &settings) != 0 && settings != nullptr;
  // The results of these two attributes are ignored, so a refused address or version does not end
  // the session.
  if (mode == kQztkcModeAddress && tryAddress != nullptr) {
    char address[kDcfTextBytes] = {};
    if (sys_ToAnsiChecked(CP_ACP, tryAddress, address, sizeof address) != 0)
      DCF_SetAttribute(device, "_QZTKC_EWSTryAddress", address);
    if (UTL_HasCap(session, kCapSnmpVersion) != 0 && working) {
      const int32_t version = static_cast<int32_t>(dma_GetValueAsInt(devmode, settings, kIdSnmpVersion, DMA_TYPE_BYTE) & 0xFF);
      DCF_SetAttribute(device, "_QZTKC_SNMPVersion", &version);
    }
  }
  // Here a failure does count: a model with this capability gets no session without its community
  // name.
  if (ddd_HasCapability(session->model != nullptr ? session->model->mainDataFile : nullptr, kCapCommunity) != 0) {
    if (!working) return fail();
    const std::u16string community = FAV_TextSetting(devmode, settings, kIdCommunity);
    char narrow[kDcfTextBytes] = {};
    if (sys_ToAnsiChecked(CP_ACP, community.c_str(), narrow, sizeof narrow) == 0 ||
        DCF_SetAttribute(device, "_QZTKC_CommunityName", narrow) != 0)
      return fail();
  }
  // Selecting comes last, when the language, mode, address and community name have been set.
  if (DCF_SelectDevice(device, dialog, params->text[0], params->text[1], params->text[6]) != 0) return fail();
  return device;
}

// ---- the whole query ----
void DCF_FreeDeviceOptions(DCF_DeviceOptions* options) {
  if (options == nullptr) return;
  // The structure is zeroed when it is made, so one that is only partly filled can be freed too.
  // Each of the three single items is its own allocation and goes as an array of one.
  for (DCF_ITEM* single : {options->address, options->community, options->snmpVersion}) DCF_FreeItems(single, 1);
  DCF_FreeItems(options->facts, options->factCount);
  DCF_FreeItems(options->trays, options->trayCount);
  DCF_FreeItems(options->options, options->optionCount);
  GlobalFree(options);
}

namespace {

// The copy shares the item's text. On success it belongs to the new item, on failure the caller
// still has to free it.
DCF_ITEM* SingleItem(const DCF_ITEM& item) {
  auto* out = static_cast<DCF_ITEM*>(GlobalAlloc(GMEM_FIXED, sizeof(DCF_ITEM)));
  if (out != nullptr) *out = item;
  return out;
}

// A new single text item, or null when memory runs out.
DCF_ITEM* SingleTextItem(DDMID id, const char16_t* text) {
  DCF_ITEM item{};
  if (!TextItem(id, text, &item)) return nullptr;
  DCF_ITEM* out = SingleItem(item);
  if (out == nullptr) DCF_FreeItem(&item);
  return out;
}

}  // namespace

int DCF_QueryDeviceOptions(HWND dialog, DDD_MODEL* model, const char16_t* text0, const char16_t* text1,
                           const char16_t* text2, uint32_t userCount, const DCF_PAPERSIZE* userPapers,
                           DCF_DeviceOptions** out) {
  if (out == nullptr) return 0;
  *out = nullptr;
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr || model == nullptr) return 0;
  // Zeroed, so that DCF_FreeDeviceOptions can clean up after a failure at any later step.
  auto* result = static_cast<DCF_DeviceOptions*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(DCF_DeviceOptions)));
  if (result == nullptr) return 0;
  HANDLE local = 0;
  DCF_DEVICE device = 0;
  bool ok = true;
  // A local printer is read through its own handle and needs neither library nor session. Its
  // result then has no address item.
  if (TRY_IsBidiLocalPort(session->printer, model)) {
    local = session->printer;
  } else {
    DCF_OpenParams params{};
    ok = DCF_BuildOpenParams(dialog, model, text0, text1, text2, &params) == 1;
    // If the parameters could not be built, device stays 0, and the test below turns that into a
    // failure.
    if (ok) device = DCF_OpenSession(dialog, kQztkcModeOptions, nullptr, &params);
    DCF_FreeOpenParams(&params);
    alignas(4) char16_t address[kDcfTextBytes] = {};
    ok = device != 0 && DCF_GetDeviceValue(DMA_TYPE_STRING, 0, device, u"_QZTKC_NetworkAddress", 0, address) == 1 &&
         (result->address = SingleTextItem(kIdAddress, address)) != nullptr;
  }
  // The order matters: the facts read here feed the rules that number the trays in the next step.
  // Each step is skipped once ok is false.
  ok = ok && DCF_ReadOptionLists(model, local, device, &result->facts, &result->factCount, &result->options,
                                 &result->optionCount) == 1;
  ok = ok && DCF_ReadPaperConfiguration(model, local, device, result->facts, result->factCount, userPapers, userCount,
                                        &result->trays, &result->trayCount) == 1;
  if (ok && ddd_HasCapability(model->mainDataFile, kCapCommunity) != 0) {
    alignas(4) char16_t community[kDcfTextBytes] = {};
    // For a local printer nothing is asked, and the item carries an empty text.
    ok = (local != 0 || DCF_GetDeviceValue(DMA_TYPE_STRING, 0, device, u"_QZTKC_CommunityName", 0, community) == 1) &&
         (result->community = SingleTextItem(kIdCommunity, community)) != nullptr;
  }
  if (ok && ddd_HasCapability(model->mainDataFile, kCapSnmpVersion) != 0) {
    int32_t version = kLocalSnmpVersion;
    ok = local != 0 || DCF_GetDeviceValue(DMA_TYPE_LONG, 0, device, u"_QZTKC_SNMPVersion", 0, &version) == 1;
    if (ok) {
      // The setting is a byte, so the version is cut to its low 8 bits.
      result->snmpVersion = SingleItem({kIdSnmpVersion, DMA_TYPE_BYTE, 1, static_cast<uint32_t>(version) & 0xFF, nullptr});
      ok = result->snmpVersion != nullptr;
    }
  }
  // Closed before the outcome is looked at, so both ways out leave no device open.
  if (device != 0) DCF_CloseDevice(device);
  if (!ok) {
    DCF_FreeDeviceOptions(result);
    return 0;
  }
  *out = result;
  return 1;
}

int DCF_GetDeviceAddress(HWND dialog, DDD_MODEL* model, const char16_t* text0, const char16_t* text1,
                         const char16_t* text2, const char16_t* tryAddress, char16_t* address, uint32_t chars) {
  if (tryAddress == nullptr || address == nullptr || chars == 0) return 0;
  // On failure the caller finds an empty text instead of old content.
  address[0] = 0;
  DCF_OpenParams params{};
  if (DCF_BuildOpenParams(dialog, model, text0, text1, text2, &params) != 1) return 0;
  const DCF_DEVICE device = DCF_OpenSession(dialog, kQztkcModeAddress, tryAddress, &params);
  // The session no longer needs the texts once it is open, so they go before the result is tested.
  DCF_FreeOpenParams(&params);
  if (device == 0) return 0;
  alignas(4) char16_t text[kDcfTextBytes] = {};
  const int ok = DCF_GetDeviceValue(DMA_TYPE_STRING, 0, device, u"_QZTKC_NetworkAddress", 0, text);
  DCF_CloseDevice(device);
  // The buffer was zeroed, so after a failed read this still finds an end.
  const size_t n = std::char_traits<char16_t>::length(text);
  // An address that does not fit with its terminator is refused, since a cut one would name
  // another device.
  if (ok != 1 || n + 1 > chars) return 0;
  std::memcpy(address, text, (n + 1) * sizeof(char16_t));
  return 1;
}

int DCF_GetDeviceAddress(HWND dialog, DDD_MODEL* model, const char16_t* const texts[3], const char16_t* tryAddress,
                         char16_t* address) {
  if (texts == nullptr) return 0;
  // This form takes no size, so address must have room for kDcfTextBytes characters.
  return DCF_GetDeviceAddress(dialog, model, texts[0], texts[1], texts[2], tryAddress, address, kDcfTextBytes);
}
