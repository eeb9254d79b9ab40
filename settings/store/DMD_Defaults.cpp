// Device-mode defaults, the defaults run against the constraints, the
// merge of an application's device mode into the driver's, and the rules
// that keep related settings consistent.
#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Printers.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/model/DMD_OptionList.h"
#include "settings/model/DMD_PaperResolve.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/DMD_ValueAttrs.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/VST_Store.h"
#include "settings/trace/TRC_Trace.h"
#include "settings/value/DMA_Wrap.h"

namespace {

constexpr DDMID kIdSpecVersion = 2, kIdSize = 4, kIdDriverExtra = 5, kIdFields = 6, kIdPrintQuality = 14;
constexpr DDMID kIdColor = 15, kIdDefaultSource = 13, kIdTTOption = 17, kIdCollate = 18, kIdICMMethod = 22;
constexpr DDMID kIdQualityX = 20, kIdQualityY = 21, kIdLayout = 257, kIdContent = 258, kIdModelName = 259;
constexpr DDMID kIdSource = 265, kIdColorMode = 270, kIdTTPrivate = 292, kIdICMPrivate = 293;
constexpr DDMID kIdColorItem = 345, kIdSourceMode = 457, kIdScale = 1324, kIdCustomSize = 1331;
constexpr DDMID kIdGroupFlag = 1314, kIdGroupMask = 273, kIdStoreUsed = 5201, kIdForceColor = 5202;
// Two of these cover several bits at once: kDmResolution is 0x2000 + 0x400. The merge tests such
// groups with a plain "not zero", so one bit of the group in the input is enough to start that
// step.
constexpr uint32_t kDmScale = 0x10, kDmColor = 0x800, kDmICMMethod = 0x800000, kDmResolution = 0x2400;
constexpr uint32_t kDmPaperFields = 0x1000E, kDmMediaType = 0x2000000;
// An input whose size item is below 188 contributes no items to a merge. From 188 to 211 it merges
// without the table rows whose id is 22 or more.
constexpr uint16_t kMinMergeSize = 188, kIcmMergeSize = 212;
// The range is bytes 220 up to but not including 1576 of the device mode, copied as one block in a
// merge.
constexpr uint32_t kPartAOffset = 220, kPartASize = 1356;
// The private source that stands for "as the model decides".
constexpr uint32_t kSourceFromModel = 258;

// The job settings the rendering driver cannot print as 0: a model that
// defines no default for one still gets a mode that prints, the one a
// printer without the feature has (portrait, one-sided, one page a sheet,
// the driver's own 600 dots per inch).  The resolution has no definition
// of its own, so no model ever gives it a default; its Y follows its X.
struct JobFallback {
  DDMID id;
  uint32_t value;
};
constexpr JobFallback kJobFallbacks[] = {{7, 1}, {16, 1}, {295, 1}, {kIdQualityX, 600}};

struct MergeRow {
  uint32_t bit;
  DDMID id;
};
// Each field bit is paired with the item it announces. Paper and resolution bits are missing on
// purpose, since they have merge steps of their own, and so is the colour bit, because
// dmd_CheckItem345 derives that item from private ones.
constexpr MergeRow kMergeRows[] = {{0x1, 7},       {0x10, 11},       {0x100, 12},     {0x200, 13},
                                   {0x1000, 16},   {0x4000, 17},     {0x8000, 18},    {0x1000000, 23},
                                   {0x2000000, 24}, {0x4000000, 25}};

// Reads a numeric item as an unsigned 32-bit value whatever its stored width. There is no sign
// extension: a 16-bit -4 arrives as 65532, so a caller that cares about the sign must cast it
// back. On failure neither output is touched, which lets callers rely on their own initial values.
bool DmdRead(DDMID id, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, uint16_t* type, uint32_t* value) {
  alignas(8) BYTE raw[8] = {};
  uint32_t size = 0;
  uint16_t t = 0;
  if (dma_GetValueEx(id, dm, ps, &t, &size, raw) != DMA_OK) return false;
  if (type != nullptr) *type = t;
  std::memcpy(value, raw, 4);
  if (size == 2) *value &= 0xFFFF;
  if (size == 1) *value &= 0xFF;
  return true;
}

bool DmdReadU(DDMID id, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, uint32_t* value) {
  return DmdRead(id, dm, ps, nullptr, value);
}

// Writes with the destination's own type and size.
bool DmdWriteSame(DDMID id, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, uint32_t value) {
  alignas(8) BYTE raw[8] = {};
  uint32_t size = 0;
  uint16_t type = 0;
  // The read serves to learn the item's type and size; its value is thrown away. An item that
  // cannot be read therefore cannot be written through here either.
  if (dma_GetValueEx(id, dm, ps, &type, &size, raw) != DMA_OK) return false;
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT || type == DMA_TYPE_NONE) return false;
  return dma_SetValueEx(id, dm, ps, type, size, &value) == DMA_OK;
}

// Copies one item from one device mode to another through the value core.
bool DmdCopyItem(DDMID id, DRV_DEVMODE* from, DRV_DEVMODE* to, DRV_PRINTER_SETTINGS* ps) {
  alignas(8) BYTE raw[8] = {};
  uint32_t size = 0;
  uint16_t type = 0;
  if (dma_GetValueEx(id, from, ps, &type, &size, raw) != DMA_OK) return false;
  return dmd_SetItemValue(id, to, ps, static_cast<int32_t>(size), type, raw) == 1;
}

const DMD_RESOLVER_OPS kRealResolver = {cst_AllocState, cst_FreeState, cst_ResetState, cst_Resolve};
// Shared by the whole process and read once at the start of each dmd_SetDefaults call.
const DMD_RESOLVER_OPS* gResolver = &kRealResolver;

bool DmdInLoop(const uint16_t* loop, DDMID id) {
  for (uint32_t i = 0; i < kDmdLoopEntries; ++i)
    if (loop[i] == id) return true;
  return false;
}

// The first of these five items that its handler rejects ends the check. In a merge, a rejection
// does not fail the call; it keeps the input's private block from being copied and leaves the
// public items to be merged one by one.
bool DmdValidHeader(DDD_MODEL* model, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps) {
  for (DDMID id : {kIdSpecVersion, kIdSize, kIdDriverExtra, kIdContent, kIdModelName})
    if (dmd_CallItemHandler(model, id, dm, ps, kDmdReasonValidate) == 0) return false;
  return true;
}

// Merges the resolution in one of two ways. With kDmdMergeValueAlone the input's X value goes to
// both X and Y of the output; otherwise the print quality item is copied if its handler accepts
// it. A non-zero stored value 2 in the value store forces the first way. The resolution bits are
// added to the output's fields in both cases, even when no value was taken over.
int DmdMergeResolution(DDD_MODEL* model, DRV_DEVMODE* out, DRV_DEVMODE* in, DRV_PRINTER_SETTINGS* ps,
                       uint16_t reason, int useStore) {
  uint32_t stored = 0;
  if (useStore != 0 && model->valueStore != nullptr && vst_GetModeValue(model->valueStore, 2, &stored) == VST_OK &&
      stored != 0)
    reason = kDmdMergeValueAlone;
  if (reason == kDmdMergeValueAlone) {
    uint32_t quality = 0;
    if (!DmdReadU(kIdQualityX, in, ps, &quality)) return 0;
    // The cast restores the sign lost in DmdReadU. 300 is written to X and Y, while 65532 becomes
    // -4 and leaves the output's resolution as it was, without counting as a failure.
    if (static_cast<int16_t>(quality) > 0 &&
        (!DmdWriteSame(kIdQualityX, out, ps, quality) || !DmdWriteSame(kIdQualityY, out, ps, quality)))
      return 0;
  } else if (dmd_CallItemHandler(model, kIdPrintQuality, in, ps, kDmdReasonValidate) != 0) {
    if (!DmdCopyItem(kIdPrintQuality, in, out, ps)) return 0;
  }
  uint32_t fields = 0;
  if (!DmdReadU(kIdFields, out, ps, &fields)) return 0;
  return DmdWriteSame(kIdFields, out, ps, fields | kDmResolution) ? 1 : 0;
}

}  // namespace

// Tries the default with the type the data file gives it, then falls back to the item's own type.
// Strings and fonts get no second try, because there value is not a number and cutting it to 32
// bits would store nonsense.
int dmd_WriteItemDefault(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t type,
                         uintptr_t value) {
  if (dmd_SetItemValue(id, devmode, settings, -1, type, &value) == 1) return 1;
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT) return 0;
  // The data file's option types are its own (arrays, font numbers); the
  // number goes in with the item's type.
  return DmdWriteSame(id, devmode, settings, static_cast<uint32_t>(value)) ? 1 : 0;
}

// The block comes back zeroed because of GPTR, or null when memory runs out. The caller releases
// it with GlobalFree.
DRV_DEVMODE* dmd_AllocDevmode(uint16_t form) {
  return static_cast<DRV_DEVMODE*>(GlobalAlloc(GPTR, dmd_GetDevmodeSize(form)));
}

// Builds the default blocks from scratch. Either block may be null, and its groups are then
// skipped; one that is given must be writable for its full fixed size, since it is cleared first.
// Returns 1 if everything was written and 0 otherwise, in which case the blocks can still hold the
// defaults that did succeed.
int dmd_BuildDefaults(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                      const char16_t* deviceName) {
  if (devmode != nullptr) std::memset(devmode, 0, kDevmodeFullSize);
  if (settings != nullptr) std::memset(settings, 0, kPrinterSettingsSize);
  // A failed item is remembered and reported, but the other defaults are
  // still written: the caller gets as complete a block as can be made.
  bool allWritten = true;
  for (uint32_t key = 0; key < kDmdGroupCount; ++key) {
    uint16_t count = 0, kind = 0;
    const DMD_ITEM_DEF* defs = nullptr;
    if (dmd_LookupGroup(key, &count, &kind, &defs) == 0) return 0;
    if (kind == kDmdBlockSettings ? settings == nullptr : devmode == nullptr) continue;
    for (uint16_t i = 0; i < count; ++i) {
      uintptr_t value = 0;
      uint16_t type = 0, status = 0;
      if (dmd_ResolveDefault(model, settings, deviceName, &defs[i], &value, &type, &status) != 1) {
        // Status 2 is the one unsuccessful outcome that does not count as a failure; the item
        // stays zero and the result can still be 1.
        if (status != 2) allWritten = false;
        continue;
      }
      if (dmd_WriteItemDefault(defs[i].id, devmode, settings, type, value) != 1) allWritten = false;
      // The value must be released after the write, as it may be a pointer that the write still
      // reads from.
      if (dmd_FreeDefaultValue(&defs[i], value, type) != 1) allWritten = false;
    }
  }
  // This has to come after the groups: it replaces only zeros, so a default from the model wins
  // over a fallback.
  if (devmode != nullptr && !dmd_FillJobFallbacks(devmode)) allWritten = false;
  return allWritten ? 1 : 0;
}

bool dmd_FillJobFallbacks(DRV_DEVMODE* devmode) {
  bool ok = true;
  for (const JobFallback& f : kJobFallbacks) {
    uint32_t value = 0;
    if (!DmdReadU(f.id, devmode, nullptr, &value)) return false;
    // The write stands before "&& ok" so that it still runs after an earlier write has failed.
    if (value == 0) ok = DmdWriteSame(f.id, devmode, nullptr, f.value) && ok;
  }
  uint32_t x = 0, y = 0;
  if (!DmdReadU(kIdQualityX, devmode, nullptr, &x) || !DmdReadU(kIdQualityY, devmode, nullptr, &y)) return false;
  // Y is filled after X has its final value. With both at 0, X becomes 600 in the loop and Y then
  // takes 600; an X of 300 with Y at 0 gives 300 for both.
  if (y == 0) ok = DmdWriteSame(kIdQualityY, devmode, nullptr, x) && ok;
  return ok;
}

// A model without a default for the item leaves the present value in place and returns 1, so
// callers can't tell this from a successful write. 0 means that a default existed but could not be
// stored.
int dmd_ApplyItemDefault(DDD_MODEL* model, DRV_DEVMODE* devmode, DDMID id, DRV_PRINTER_SETTINGS* settings) {
  uintptr_t value = 0;
  uint16_t type = 0;
  uint32_t size = 0;
  if (dmd_GetItemDefault(model, id, &type, &value, &size) != 1) return 1;
  const int written = dmd_WriteItemDefault(id, devmode, settings, type, value);
  dmd_FreeItemValue(id, value, type);
  return written;
}

// Null brings the real resolver back. The table is kept by address, so it must outlive its use.
void dmd_SetResolverOps(const DMD_RESOLVER_OPS* ops) { gResolver = ops != nullptr ? ops : &kRealResolver; }

// Runs each item's current value through the constraint resolver and stops at the first one that
// yields a change list. Returns 1 when a whole pass finds nothing, 2 when *changed holds a new
// list, and -1 on failure. loop and *lastChanged carry memory from call to call, so they must
// start zeroed and be passed on unchanged. *changed must start as null or a GlobalAlloc block,
// because it is freed before being replaced; the caller owns the last list.
int dmd_SetDefaults(const RSM_Module* module, const char16_t* printerName, DDD_MODEL* model, DRV_DEVMODE* devmode,
                    DRV_PRINTER_SETTINGS* settings, uint16_t** changed, uint16_t loop[kDmdLoopEntries],
                    DDMID* lastChanged) {
  if (model == nullptr || devmode == nullptr || settings == nullptr || changed == nullptr || loop == nullptr ||
      lastChanged == nullptr)
    return -1;
  // A local copy makes sure that the state is freed by the same table that allocated it, even if
  // dmd_SetResolverOps is called meanwhile.
  const DMD_RESOLVER_OPS* ops = gResolver;
  CST_STATE* state = ops->allocState();
  if (state == nullptr) return -1;
  // The resolver reads the printer's own forms and stores.
  HANDLE printer = 0;
  if (printerName != nullptr) OpenPrinterW(printerName, &printer, nullptr);
  int result = 1;
  const DDD_LIST_CONTEXT context{devmode, settings, nullptr, {0, 0}};
  for (uint32_t key = 0; key < kDmdGroupCount && result == 1; ++key) {
    uint16_t count = 0, kind = 0;
    const DMD_ITEM_DEF* defs = nullptr;
    if (dmd_LookupGroup(key, &count, &kind, &defs) == 0) {
      result = -1;
      break;
    }
    for (uint16_t i = 0; i < count; ++i) {
      const DDMID id = defs[i].id;
      DDD_OPTION_LIST* list = ddd_BuildOptionList(module, model, id, &context);
      if (list == nullptr) continue;
      const uint16_t listKind = ddd_ListGetKind(list);
      if (listKind == 4 || listKind == 6) {
        ddd_ListFree(list);
        continue;
      }
      alignas(8) BYTE raw[8] = {};
      uint32_t size = 0;
      uint16_t type = 0;
      // Lists of the model's own options carry kind 0 here; they are the
      // ones most in need of the constraint check, so they are resolved.
      if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK) {
        ddd_ListFree(list);
        result = -1;
        break;
      }
      // Flags travel as the value itself, everything else by address.
      uint32_t flag = 0;
      std::memcpy(&flag, raw, 4);
      // For a flag the number itself is cast to a pointer, so the receiver must look at the type
      // before it dereferences anything.
      const void* value = type == DMA_TYPE_FLAG ? reinterpret_cast<const void*>(static_cast<uintptr_t>(flag)) : raw;
      uint16_t* list2 = nullptr;
      if (ops->resolve(1, printer, model, devmode, settings, nullptr, id, type, value, state, &list2, 0) != 0) {
        GlobalFree(list2);
        ddd_ListFree(list);
        result = -1;
        break;
      }
      // One state serves the whole pass, so it is reset after each item that resolved.
      ops->resetState(state);
      if (list2 == nullptr) {
        ddd_ListFree(list);
        continue;
      }
      // Items already known to keep changing are passed over, which lets the pass reach the items
      // behind them.
      if (DmdInLoop(loop, id)) {
        GlobalFree(list2);
        ddd_ListFree(list);
        continue;
      }
      // The same item changing twice in a row is taken as a loop. Say item 16 changes in call one:
      // it becomes *lastChanged. In call two it changes again, is entered in loop and still
      // reported with 2. From call three on it is skipped.
      if (id == *lastChanged) {
        uint32_t slot = 0;
        while (slot < kDmdLoopEntries && loop[slot] != 0 && loop[slot] != id) ++slot;
        // With no free entry left the loop could not be remembered, so the call fails instead of
        // letting the caller repeat forever.
        if (slot == kDmdLoopEntries) {
          GlobalFree(list2);
          ddd_ListFree(list);
          result = -1;
          break;
        }
        loop[slot] = id;
      }
      *lastChanged = id;
      // The previous list is released before its pointer is overwritten, or it would leak on each
      // repeated call.
      GlobalFree(*changed);
      *changed = list2;
      ddd_ListFree(list);
      result = 2;
      break;
    }
  }
  ops->freeState(state);
  if (printer != 0) ClosePrinter(printer);
  return result;
}

// ---- merge -----------------------------------------------------------------

int dmd_MergeDevmode(DDD_MODEL* model, DRV_DEVMODE* output, DRV_DEVMODE* input, DRV_PRINTER_SETTINGS* settings,
                     const char16_t* printerName, uint16_t reason, int useValueStore) {
  if (output == nullptr || settings == nullptr || model == nullptr) return 0;
  if (input == nullptr) return 1;
  uint32_t inSize = 0;
  if (!DmdReadU(kIdSize, input, settings, &inSize)) return 0;
  if (inSize >= kMinMergeSize) {
    const bool partA = DmdValidHeader(model, input, settings);
    // The private block is copied whole and first, because the consistency rules further down
    // derive public items from the private ones.
    if (partA) std::memcpy(output->bytes + kPartAOffset, input->bytes + kPartAOffset, kPartASize);
    uint32_t inFields = 0, outFields = 0, collate = 0;
    if (!DmdReadU(kIdFields, input, settings, &inFields) || !DmdReadU(kIdFields, output, settings, &outFields))
      return 0;
    if (useValueStore != 0) {
      if (!DmdReadU(kIdCollate, input, settings, &collate)) return 0;
      uint32_t mapped = 0;
      // The input's field bits are translated by the store before they are compared with the mask,
      // so that all later steps work with the mapped bits.
      if (vst_MergeFields(model->valueStore, inFields, static_cast<int16_t>(collate), &mapped) != VST_OK) return 0;
      inFields = mapped;
    }
    uint32_t allowed = 0;
    if (dmd_GetFieldsMask(model, &allowed, 2) == 0) return 0;
    uint32_t scale = 0;
    // When the input's private block was taken over and its item 1324 is 0, bit 0x10 is withdrawn
    // and item 11 is not copied, even if the input's fields announce it.
    if (partA && DmdReadU(kIdScale, input, settings, &scale) && scale == 0) allowed &= ~kDmScale;
    // A setting is merged if the model allows it and the input announces it. With allowed 0x301
    // and input fields 0x1101, m is 0x101: items 7 and 12 are considered, 13 and 16 are not.
    const uint32_t m = allowed & inFields;
    for (const MergeRow& row : kMergeRows) {
      if ((m & row.bit) == 0) continue;
      if (row.id >= 22 && inSize < kIcmMergeSize) continue;
      // A value its handler rejects is dropped quietly: the output keeps its own value and the
      // field bit is not added. Items 24 and 25 skip this check.
      if (row.id != 24 && row.id != 25 && dmd_CallItemHandler(model, row.id, input, settings, reason) == 0) continue;
      if (!DmdCopyItem(row.id, input, output, settings)) return 0;
      outFields |= row.bit;
    }
    // The collected bits must be stored before the steps below, since those read the fields item
    // again and change it in place. Writing outFields later would undo their changes.
    if (!DmdWriteSame(kIdFields, output, settings, outFields)) return 0;
    if ((m & kDmPaperFields) != 0 &&
        dmd_ResolvePaper(model, output, input, settings, printerName, m & kDmPaperFields) == 0)
      return 0;
    if ((m & kDmResolution) != 0 && DmdMergeResolution(model, output, input, settings, reason, useValueStore) == 0)
      return 0;
    // The rules run after all copying so that they see the merged values. Here the public item
    // wins, and its private counterpart is adjusted to it.
    if (dmd_CheckTTOption(output, settings, kIdTTOption) == 0) return 0;
    if (useValueStore != 0 && dmd_ApplyStoredColorMode(output, input, settings, model) == 0) return 0;
    if (dmd_CheckItem345(output, settings) == 0 || dmd_SyncFieldsBit1324(output) == 0 ||
        dmd_SyncSourceToPrivate(settings, output) == 0 || dmd_CheckICMMethod(output, settings) == 0)
      return 0;
    if (useValueStore != 0 && (m & kDmMediaType) != 0 && dmd_ApplyStoredMediaType(model, output, settings) == 0)
      return 0;
  }
  // Also reached by an input too short to merge, so the attributes are applied to the output in
  // that case too.
  dmd_ApplyValueAttrs(static_cast<const DMD_VALUE_ATTRS*>(model->specialFiles), output, settings, 1);
  return 1;
}

int dmd_MergeDevmodePlain(DDD_MODEL* model, DRV_DEVMODE* output, DRV_DEVMODE* input,
                          DRV_PRINTER_SETTINGS* settings, const char16_t* printerName, uint16_t reason) {
  return dmd_MergeDevmode(model, output, input, settings, printerName, reason, 0);
}

// Wraps the merge in trace dumps and decides whether the value store takes part. The store is used
// if the model has one with a store section and the input's item 5201 is non-zero. This check is
// also what guarantees dmd_MergeDevmode a non-null store when it is told to use it.
int dmd_MergeDevmodeTraced(DDD_MODEL* model, DRV_DEVMODE* output, DRV_DEVMODE* input,
                           DRV_PRINTER_SETTINGS* settings, const char16_t* printerName, uint16_t reason) {
  trc_DumpPublicDevmode(u"\nInput DEVMODE(Public)", input);
  trc_DumpFields(u"\nInput DEVMODE(dmFields)", input);
  trc_DumpPrivateItem(u"\nInput DEVMODE(Private)", input, kIdLayout);
  trc_DumpPrivateItem(u"Input DEVMODE(Private)", input, kIdContent);
  trc_DumpPrivateItem(u"Input DEVMODE(Private)", input, kIdModelName);
  int useStore = 0;
  uint32_t storeUsed = 0;
  if (model != nullptr && model->valueStore != nullptr && vst_HasStoreSection(model->valueStore) != 0 &&
      input != nullptr && DmdReadU(kIdStoreUsed, input, settings, &storeUsed) && storeUsed != 0) {
    // The conversion works on the caller's own input, after the input dumps, so the trace shows
    // the values as they arrived. A failure returns before the merge and leaves output untouched.
    if (vst_ConvertDevmode(model->valueStore, input) != VST_OK) return 0;
    useStore = 1;
  }
  const int merged = dmd_MergeDevmode(model, output, input, settings, printerName, reason, useStore);
  trc_DumpPublicDevmode(u"\nOutput DEVMODE(Public)", output);
  trc_DumpFields(u"\nOutput DEVMODE(dmFields)", output);
  trc_DumpPrivateItem(u"\nOutput DEVMODE(Private)", output, kIdLayout);
  trc_DumpPrivateItem(u"Output DEVMODE(Private)", output, kIdContent);
  trc_DumpPrivateItem(u"Output DEVMODE(Private)", output, kIdModelName);
  return merged;
}

// ---- consistency rules -----------------------------------------------------

int dmd_CheckItemGroup(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  struct Group {
    DDMID ids[3];
    uint32_t bit;
  };
  static constexpr Group kGroups[] = {
      {{275, 279, 283}, 1}, {{276, 280, 284}, 2}, {{277, 281, 285}, 4}, {{274, 278, 282}, 7}};
  uint32_t flag = 0;
  if (!DmdReadU(kIdGroupFlag, devmode, settings, &flag)) return 0;
  uint32_t mask = 0;
  for (size_t g = flag == 1 ? 0 : 3; g < (flag == 1 ? 3u : 4u); ++g) {
    for (DDMID id : kGroups[g].ids) {
      uint32_t v = 0;
      if (!DmdReadU(id, devmode, settings, &v)) return 0;
      if (v != 0) mask |= kGroups[g].bit;
    }
  }
  return dma_SetValueEx(kIdGroupMask, devmode, settings, DMA_TYPE_ULONG, 4, &mask) == DMA_OK ? 1 : 0;
}

namespace {

// The smallest and largest option value of a setting's feature.
bool FeatureRange(DDD_MODEL* model, DDMID id, int64_t* low, int64_t* high) {
  uint16_t flags = 0, error = 0;
  uint32_t count = 0;
  const char16_t* name = nullptr;
  DDD_RECORD* record = nullptr;
  if (model == nullptr || ddd_GetFeature(model, id, &flags, &count, &name, &record, &error) == 0) return false;
  if (record != nullptr) ddd_ReleaseRecord(record);
  bool any = false;
  // Options are numbered from 1, and the upper limit keeps n within the 16-bit index. An option
  // that cannot be read is skipped and does not spoil the range.
  for (uint32_t n = 1; n <= count && n <= 0xFFFF; ++n) {
    DDD_OPTION_RECORD* option = nullptr;
    if (ddd_GetOptionRecord(model, id, static_cast<uint16_t>(n), &option, &error) == 0) continue;
    if (option->value != nullptr && option->type != DMA_TYPE_STRING && option->type != DMA_TYPE_LOGFONT) {
      uint32_t raw = 0;
      const size_t have = GlobalSize(option->value);
      // The stored value may be shorter than four bytes. Copying at most its real size avoids
      // reading past the block, and the zeroed raw supplies the rest.
      std::memcpy(&raw, option->value, have < 4 ? have : 4);
      const int64_t v = ddd_VariantToInt(option->type, &raw);
      if (!any || v < *low) *low = v;
      if (!any || v > *high) *high = v;
      any = true;
    }
    ddd_FreeOptionRecord(&option);
  }
  return any;
}

}  // namespace

// Puts items 258 to 265 back to the model's default where they are out of range. Strings and fonts
// are skipped, and an item whose feature has no numeric options is accepted as it is. A bad value
// also survives when the model has no default for it, because dmd_ApplyItemDefault reports that as
// success.
int dmd_CheckRange258(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model) {
  constexpr DDMID kFirst = 258, kLast = 265, kVersion = 258;
  for (DDMID id = kFirst; id <= kLast; ++id) {
    alignas(8) BYTE raw[8] = {};
    uint16_t type = 0;
    uint32_t size = 0;
    if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK) return 0;
    if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT) continue;
    bool inside = true;
    // Item 258 is judged by its own handler instead of by an option range.
    if (id == kVersion) {
      inside = dmd_CallItemHandler(model, id, devmode, settings, kDmdReasonValidate) == 1;
    } else {
      int64_t low = 0, high = 0;
      if (FeatureRange(model, id, &low, &high)) {
        const int64_t v = ddd_VariantToInt(type, raw);
        inside = v >= low && v <= high;
      }
    }
    if (!inside && dmd_ApplyItemDefault(model, devmode, id, settings) == 0) return 0;
  }
  return 1;
}

// Copies the private source to the public one; dmd_SyncSourceToPrivate is the opposite direction.
// Both do nothing, successfully, when item 457 is 0 or 2. A private source of 258 is not copied,
// as it names no particular source.
int dmd_SyncSourceFromPrivate(DRV_PRINTER_SETTINGS* settings, DRV_DEVMODE* devmode) {
  uint32_t mode = 0, source = 0;
  if (!DmdReadU(kIdSourceMode, devmode, settings, &mode)) return 0;
  if (mode == 0 || mode == 2) return 1;
  if (!DmdReadU(kIdSource, devmode, settings, &source)) return 0;
  if (source == kSourceFromModel) return 1;
  return DmdWriteSame(kIdDefaultSource, devmode, settings, source) ? 1 : 0;
}

int dmd_SyncSourceToPrivate(DRV_PRINTER_SETTINGS* settings, DRV_DEVMODE* devmode) {
  uint32_t mode = 0, source = 0;
  if (!DmdReadU(kIdSourceMode, devmode, settings, &mode)) return 0;
  if (mode == 0 || mode == 2) return 1;
  if (!DmdReadU(kIdDefaultSource, devmode, settings, &source)) return 0;
  // A public source of 15 is not carried over, so the private source keeps its value.
  if (source == 15) return 1;
  return DmdWriteSame(kIdSource, devmode, settings, source) ? 1 : 0;
}

// Brings items 17 and 292 into line; changed names the one that was set and therefore wins. Any
// other id returns 0.
int dmd_CheckTTOption(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID changed) {
  uint32_t option = 0, priv = 0;
  if (!DmdReadU(kIdTTOption, devmode, settings, &option) || !DmdReadU(kIdTTPrivate, devmode, settings, &priv))
    return 0;
  if (changed == kIdTTOption) {
    // The private item has more states than can be read from the public one, so its old value
    // helps to decide. A public 3 turns a private 1 into 2, but leaves a private 0 at 0.
    const uint32_t v = option == 1 ? 1 : (priv != 0 ? 2 : 0);
    return DmdWriteSame(kIdTTPrivate, devmode, settings, v) ? 1 : 0;
  }
  // In this direction a private 1 gives a public 1, and any other value gives 3.
  if (changed == kIdTTPrivate) return DmdWriteSame(kIdTTOption, devmode, settings, priv == 1 ? 1 : 3) ? 1 : 0;
  return 0;
}

// The public method follows the private item: 3 gives 2, anything else gives 1. The field bit is
// set each time, because the public item now holds a valid value.
int dmd_CheckICMMethod(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  uint32_t icm = 0, fields = 0;
  if (!DmdReadU(kIdICMPrivate, devmode, settings, &icm)) return 0;
  if (!DmdWriteSame(kIdICMMethod, devmode, settings, icm == 3 ? 2 : 1)) return 0;
  if (!DmdReadU(kIdFields, devmode, settings, &fields)) return 0;
  return DmdWriteSame(kIdFields, devmode, settings, fields | kDmICMMethod) ? 1 : 0;
}

int dmd_ColorFromItems(uint16_t, uint32_t value345, uint16_t, uint32_t value270, uint16_t* dmColor) {
  // The result is 1 only if both items are 1; any other pair gives 2. The two type arguments are
  // not used.
  if (dmColor != nullptr) *dmColor = value270 == 1 && value345 == 1 ? 1 : 2;
  return 1;
}

// Derives the public colour item from items 345 and 270 and marks it as set in the fields.
// Whatever the public item held before is overwritten, so a change has to be made in the private
// items to last.
int dmd_CheckItem345(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  uint32_t force = 0, mode = 0, item = 0, fields = 0;
  uint16_t modeType = 0, itemType = 0;
  if (!DmdReadU(kIdForceColor, devmode, settings, &force) ||
      !DmdRead(kIdColorMode, devmode, settings, &modeType, &mode))
    return 0;
  // Item 270 is corrected before the colour is derived, so that a value of 1 in item 5202 takes
  // effect in the same call. After that item 345 alone decides the colour: 1 gives 1, anything
  // else 2.
  if (force == 1 && mode != 1) {
    mode = 1;
    if (!DmdWriteSame(kIdColorMode, devmode, settings, mode)) return 0;
  }
  if (!DmdRead(kIdColorItem, devmode, settings, &itemType, &item)) return 0;
  uint16_t colour = 2;
  dmd_ColorFromItems(itemType, item, modeType, mode, &colour);
  if (!DmdWriteSame(kIdColor, devmode, settings, colour)) return 0;
  if (!DmdReadU(kIdFields, devmode, settings, &fields)) return 0;
  return DmdWriteSame(kIdFields, devmode, settings, fields | kDmColor) ? 1 : 0;
}

// Makes bit 0x10 of the fields mirror item 1324. The bit is cleared for any value but 1, so a bit
// merged from the input does not survive without the private setting.
int dmd_SyncFieldsBit1324(DRV_DEVMODE* devmode) {
  uint32_t scale = 0, fields = 0;
  if (!DmdReadU(kIdScale, devmode, nullptr, &scale) || !DmdReadU(kIdFields, devmode, nullptr, &fields)) return 0;
  fields = scale == 1 ? fields | kDmScale : fields & ~kDmScale;
  return DmdWriteSame(kIdFields, devmode, nullptr, fields) ? 1 : 0;
}

int dmd_SyncFieldsBit1331(DRV_DEVMODE* devmode) {
  uint32_t custom = 0, fields = 0;
  if (!DmdReadU(kIdCustomSize, devmode, nullptr, &custom) || !DmdReadU(kIdFields, devmode, nullptr, &fields))
    return 0;
  // 0xC is two bits, 0x8 and 0x4, which are set or cleared together.
  fields = custom == 1 ? fields | 0xCu : fields & ~0xCu;
  return DmdWriteSame(kIdFields, devmode, nullptr, fields) ? 1 : 0;
}

// ---- the model's default private part B ------------------------------------

int dmd_GetDefaultPrivatePart(HANDLE printer, uint8_t* destination) {
  if (printer == 0 || destination == nullptr) return 0;
  DDD_MODEL* model = ddd_OpenPrinterModel(printer);
  if (model == nullptr) return 0;
  DRV_DEVMODE* dm = dmd_AllocDevmode(0);
  int ok = 0;
  if (dm != nullptr && dmd_BuildDefaults(model, dm, nullptr, u"") == 1) {
    std::memcpy(destination, dm->bytes + kDevmodePartBOffset, kPrivatePartBSize);
    ok = 1;
  }
  GlobalFree(dm);
  ddd_ClosePrinterModel(model);
  return ok;
}
