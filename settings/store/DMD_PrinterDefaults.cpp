/*
 * Treats the driver's device mode as raw bytes whose length follows from a form number, and
 * supplies a printer's default mode fitted to a model. That default starts from the mode stored
 * with the printer, or from freshly built defaults when there is none. It is then converted into
 * the caller's buffer, and the model's value attributes are applied last so that the conversion
 * cannot overwrite them. The remaining functions read the table of item ranges, derive the path of
 * a cfg file from the model's data file header, and load and free value attributes.
 */
#include "settings/store/DMD_PrinterDefaults.h"

#include <cstring>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Printers.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/DMD_ValueAttrs.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Printer.h"

namespace {

constexpr size_t kDefaultsDirChars = 260;

size_t DefaultsRangeCount() {
  size_t n = 0;
  while (kDmaRanges[n].items != nullptr) ++n;
  return n;
}

}  // namespace

// Only the low 16 bits count, so 0x10001 also selects the short form. Copying and clearing take
// their length from here, so their buffers must be as large as the form passed.
uint32_t dmd_GetDevmodeSize(uint32_t form) {
  return static_cast<uint16_t>(form) == 1 ? kDevmodeShortSize : kDevmodeFullSize;
}

void dmd_CopyDevmode(DRV_DEVMODE* destination, const DRV_DEVMODE* source, uint32_t form) {
  if (destination == nullptr || source == nullptr) return;
  std::memmove(destination->bytes, source->bytes, dmd_GetDevmodeSize(form));
}

int dmd_InitDevmode(DRV_DEVMODE* devmode, uint32_t form) {
  if (devmode != nullptr) std::memset(devmode->bytes, 0, dmd_GetDevmodeSize(form));
  return 0;
}

// Two limits hold: twelve ranges at most, and the null entry that ends the table. For a refused
// index *block keeps its old value.
int dma_GetRangeBlock(uint32_t rangeIndex, uint16_t* block) {
  if (block == nullptr || rangeIndex >= 12 || rangeIndex >= DefaultsRangeCount()) return 0;
  *block = kDmaRanges[rangeIndex].block;
  return 1;
}

DDMID dma_GetRangeItemID(uint32_t rangeIndex, uint32_t itemIndex) {
  if (rangeIndex >= 12 || rangeIndex >= DefaultsRangeCount()) return 0;
  // Bounded by the array's own end so that a caller's index past it reads
  // nothing.
  const DMA_ITEM* items = kDmaRanges[rangeIndex].items;
  for (uint32_t i = 0; i <= itemIndex; ++i)
    if (items[i].id == 0) return 0;
  return items[itemIndex].id;
}

// On success the returned block points at the caller's devmode, so devmode must outlive the block
// and is not released with it.
BYTE* dmd_GetPrinterDefaults(HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode, uint32_t* size,
                             int* converted) {
  if (converted != nullptr) *converted = 0;
  if (printer == 0 || model == nullptr || devmode == nullptr || size == nullptr || converted == nullptr)
    return nullptr;
  BYTE* block = sys_GetPrinterInfo(printer, 2);
  if (block == nullptr) return nullptr;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(block);
  DRV_DEVMODE* built = nullptr;
  auto* source = reinterpret_cast<DRV_DEVMODE*>(info->pDevMode);
  if (source == nullptr) {
    built = dmd_AllocDevmode(0);
    if (built == nullptr || dmd_BuildDefaults(model, built, nullptr, info->pPrinterName) == 0) {
      GlobalFree(built);
      GlobalFree(block);
      return nullptr;
    }
    source = built;
  }
  const int rc = dmc_ConvertForPrinter(info->pPrinterName, model, source, devmode, size, 1);
  if (rc >= 1 && rc <= 3) *converted = 1;
  // source may be this built mode, so it can be freed only after the conversion has read it.
  GlobalFree(built);
  if (*converted == 0) {
    GlobalFree(block);
    return nullptr;
  }
  dmd_ApplyValueAttrs(static_cast<const DMD_VALUE_ATTRS*>(model->specialFiles), devmode, nullptr, 1);
  info->pDevMode = reinterpret_cast<DEVMODEW*>(devmode);
  return block;
}

int dmd_CheckPrintable(DRV_DEVMODE* devmode) {
  if (devmode == nullptr) return 0;
  for (DDMID id : {DDMID{2}, DDMID{4}, DDMID{5}, DDMID{258}})
    if (dmd_CallItemHandler(nullptr, id, devmode, nullptr, kDmdReasonValidate) == 0) return 0;
  return 1;
}

char16_t* ddd_GetValueStorePath(DDD_MODEL* model) {
  if (model == nullptr || model->mainDataFile == nullptr) return nullptr;
  DDD_RECORD* header = nullptr;
  if (ddd_ReadHeaderRecord(model->mainDataFile, &header) != DDD_OK || header == nullptr) return nullptr;
  // The name may fill its array without a terminator, hence the bounded length. The copy lets the
  // record be freed at once.
  const std::string linked(header->linkedName, strnlen(header->linkedName, sizeof header->linkedName));
  ddd_FreeRecord(&header, 1);
  std::u16string name;
  if (!CP_ToWide(GetACP(), linked, &name)) return nullptr;
  // The name comes from the data file: anything but a plain file name
  // would place the settings file outside the module directory.
  if (!ddd_IsPlainFileName(name.c_str())) return nullptr;
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos) return nullptr;
  // Cuts at the last dot: a.b.dat becomes a.b.cfg.
  name.replace(dot + 1, std::u16string::npos, u"cfg");
  char16_t dir[kDefaultsDirChars + 1] = {};
  if (sys_GetModuleDirectory(dir, sizeof dir) == 0) return nullptr;
  // No separator is put in between, so the directory has to end with one.
  const std::u16string path = std::u16string(dir) + name;
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, (path.size() + 1) * sizeof(char16_t)));
  if (out != nullptr) std::memcpy(out, path.data(), path.size() * sizeof(char16_t));
  return out;
}

void* ddd_LoadValueAttrFile(const char16_t* modelName, const char16_t* path) {
  if (modelName == nullptr || vst_FileExists(path) == 0) return nullptr;
  return dmd_LoadValueAttrs(modelName, path, kDmdAttrItemNames, kDmdAttrValueNames, kDmdAttrGroupNames);
}

int ddd_FreeValueAttrs(void* record) {
  dmd_FreeValueAttrs(static_cast<DMD_VALUE_ATTRS*>(record));
  return 1;
}
