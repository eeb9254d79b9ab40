// Anti-copy watermark adapter over the watermark library's loader.
#include "settings/qlw/QLW_Adapter.h"

#include <cstring>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/model/DDD_Model.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Value.h"
#include "settings/value/DMA_Wrap.h"

namespace {

constexpr uint32_t kQlwCapability = 0xFFFF0024u;  // capability bit 36
constexpr uint16_t kQlwMapSelector = 21048;
constexpr char kQlwLanguageName[] = "VOLMO";
constexpr uint32_t kQlwEntrySize = 12;

// The array goes straight to the library and is allocated as count times this size, so a padding
// change in the struct has to stop the build.
static_assert(sizeof(GSB_ID_ENTRY) == kQlwEntrySize, "the library's entry size");

// A setting's value as the 32 bits an entry holds; texts and fonts are read
// as addresses, which an entry cannot carry.
bool qlwReadSetting(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint32_t* value) {
  uint16_t type = 0;
  uint32_t size = 0;
  unsigned char bytes[8] = {};
  if (dma_GetValueEx(id, devmode, settings, &type, &size, bytes) != 0) return false;
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT || size > sizeof(uint32_t)) return false;
  // Starts at zero because a narrower value fills only the low bytes on a little-endian machine: a
  // two-byte 0x1234 becomes 0x00001234.
  uint32_t v = 0;
  std::memcpy(&v, bytes, size);
  *value = v;
  return true;
}

}  // namespace

// The capability is tested first so that printers without the feature
// never reach the library's installation.
int qlw_IsAvailable(DDD_MODEL* model, const char16_t* printerName) {
  if (model == nullptr || printerName == nullptr) return kQlwBadArgument;
  if (ddd_HasCapability(model->mainDataFile, kQlwCapability) == 0) return 0;
  if (GSB_IsInstalled() == 0) return 0;
  char* ansi = nullptr;
  if (sys_ToAnsiAlloc(printerName, &ansi, nullptr, CP_ACP) == 0) return 0;
  const int listed = GSB_FindPrinterType(ansi);
  GlobalFree(ansi);
  return listed != 0 ? 1 : 0;
}

// Hands out a block only on success; past the pointer check, *out stays null on failure. The
// caller ends the block with qlw_ReleaseHandle.
int qlw_CreateHandle(const char16_t* text, const char16_t* printerName, int reserved, QLW_HANDLE_BLOCK** out) {
  if (text == nullptr || printerName == nullptr || out == nullptr) return kQlwBadArgument;
  *out = nullptr;
  uint16_t language = 0;
  if (sys_GetUiLanguage(&language) == 0) return kQlwNoLanguage;
  char* ansiText = nullptr;
  char* ansiPrinter = nullptr;
  int result = kQlwOk;
  // When the first conversion fails the second is skipped, and its pointer stays null for the
  // frees at the end. A failed conversion outranks a nonzero reserved flag, and either one keeps
  // GSB_Load from being called.
  if (sys_ToAnsiAlloc(text, &ansiText, nullptr, CP_ACP) == 0 ||
      sys_ToAnsiAlloc(printerName, &ansiPrinter, nullptr, CP_ACP) == 0) {
    result = kQlwTextFailed;
  } else if (reserved != 0) {
    result = kQlwBadArgument;
  } else {
    const GSB_Handle handle = GSB_Load(ansiText, ansiPrinter, kQlwLanguageName, language);
    if (handle == 0) {
      result = kQlwLibraryFailed;
    } else {
      // GPTR clears the memory, so outputs reads 0 until qlw_ApplySettings fills it.
      auto* block = static_cast<QLW_HANDLE_BLOCK*>(GlobalAlloc(GPTR, sizeof(QLW_HANDLE_BLOCK)));
      if (block == nullptr) {
        // Without a block nobody could release the handle later, so it goes back here.
        GSB_ReleaseHandle(handle);
        result = kQlwNoMemory;
      } else {
        block->handle = handle;
        *out = block;
      }
    }
  }
  if (ansiText != nullptr) GlobalFree(ansiText);
  if (ansiPrinter != nullptr) GlobalFree(ansiPrinter);
  return result;
}

// Consumes the block whatever the library answers: except for a null argument, a negative result
// still means the memory is gone and must not be used or released again.
int qlw_ReleaseHandle(QLW_HANDLE_BLOCK* block) {
  if (block == nullptr) return kQlwBadArgument;
  int result = kQlwOk;
  if (block->handle == 0) {
    result = kQlwNoHandle;
  } else if (GSB_ReleaseHandle(block->handle) == 0) {
    result = kQlwLibraryFailed;
  }
  GlobalFree(block);
  return result;
}

// Also takes a partly built list: qlw_OpenSettings calls it on its failure paths, where entries
// may still be null from the zeroed allocation.
int qlw_FreeSettings(QLW_SETTINGS_BLOCK* settings) {
  if (settings == nullptr) return kQlwBadArgument;
  if (settings->entries != nullptr) GlobalFree(settings->entries);
  GlobalFree(settings);
  return kQlwOk;
}

int qlw_OpenSettings(QLW_HANDLE_BLOCK* block, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                     QLW_SETTINGS_BLOCK** out) {
  if (block == nullptr || devmode == nullptr || settings == nullptr || out == nullptr) return kQlwBadArgument;
  *out = nullptr;
  auto* list = static_cast<QLW_SETTINGS_BLOCK*>(GlobalAlloc(GPTR, sizeof(QLW_SETTINGS_BLOCK)));
  if (list == nullptr) return kQlwNoMemory;
  const int count = GSB_GetNumOfIDs(block->handle);
  // The count comes from an outside library: a negative one or one whose
  // array size would overflow is refused before anything is allocated.
  if (count < 0 || count > kQlwMaxIds) {
    qlw_FreeSettings(list);
    return kQlwLibraryFailed;
  }
  if (count == 0) {
    qlw_FreeSettings(list);
    return kQlwEmptyList;
  }
  // With count limited to 1 to 4096, this is at most 4096 x 12 = 49152 bytes.
  const size_t bytes = static_cast<size_t>(count) * kQlwEntrySize;
  list->entries = static_cast<GSB_ID_ENTRY*>(GlobalAlloc(GPTR, bytes));
  if (list->entries == nullptr) {
    qlw_FreeSettings(list);
    return kQlwNoMemory;
  }
  list->count = static_cast<uint32_t>(count);
  for (int i = 0; i < count; ++i) list->entries[i].size = kQlwEntrySize;
  if (GSB_GetIDList(block->handle, list->entries) == 0) {
    qlw_FreeSettings(list);
    return kQlwLibraryFailed;
  }
  // One identifier that cannot be mapped or read drops the whole list, so a caller never gets
  // entries without values. The entry keeps the library's code; the mapped id serves only for the
  // read.
  for (uint32_t i = 0; i < list->count; ++i) {
    DDMID id = 0;
    if (dma_MapCodeToID(list->entries[i].id, &id, kQlwMapSelector) == 0) {
      qlw_FreeSettings(list);
      return kQlwNoSetting;
    }
    uint32_t value = 0;
    if (!qlwReadSetting(id, devmode, settings, &value)) {
      qlw_FreeSettings(list);
      return kQlwReadFailed;
    }
    list->entries[i].value = value;
  }
  *out = list;
  return kQlwOk;
}

// Judges the values copied by qlw_OpenSettings, so a setting changed later needs a new list. A
// conflict is the positive code 4: compare with kQlwOk, not with zero.
int qlw_CheckConflict(HWND owner, QLW_HANDLE_BLOCK* block, QLW_SETTINGS_BLOCK* settings, int32_t first,
                      int32_t second) {
  if (block == nullptr || settings == nullptr) return kQlwBadArgument;
  if (block->handle == 0) return kQlwNoHandle;
  const int rc = GSB_CheckConflict(settings, block->handle, settings->entries, second, first, owner);
  if (rc == 1) return kQlwOk;
  if (rc == 0) return kQlwConflict;
  return kQlwLibraryFailed;
}

int qlw_ApplySettings(QLW_HANDLE_BLOCK* block, const int32_t record[4], int32_t* outputs) {
  if (block == nullptr || record == nullptr || outputs == nullptr) return kQlwBadArgument;
  if (block->handle == 0) return kQlwNoHandle;
  // Each pair is swapped on the way: a record of 10, 20, 30, 40 is passed as 20, 10, 40, 30.
  if (GSB_SetSettings(block->handle, record[1], record[0], record[3], record[2]) == 0) return kQlwLibraryFailed;
  const int n = GSB_GetNumOfOutputs(block->handle);
  // Only -1 counts as failure. By then the settings have been handed over, but *outputs and
  // block->outputs keep their earlier values.
  if (n == -1) return kQlwLibraryFailed;
  *outputs = n;
  block->outputs = n;
  return kQlwOk;
}
