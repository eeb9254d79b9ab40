// Device capabilities, the colour profile and the fax destination records.
#include "ui/SHT_Caps.h"

#include <algorithm>
#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "settings/caps/DDD_Caps.h"
#include "settings/ddd/DDD_File.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/PDB_Blob.h"
#include "settings/trace/TRC_Trace.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// The public paper fields a caller's device mode lends the answer even when
// it does not merge: dmPaperWidth, dmPaperLength, dmPaperSize.
constexpr DDMID kCallerPaperFields[] = {10, 9, 8};

// Builds the value from single bytes, low byte first, so the pointer needs no alignment.
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A caller's device mode in a zeroed full-sized one: only the bytes its
// dmSize and dmDriverExtra claim are read, so a short public-only mode is
// never read past its end.
DRV_DEVMODE* CopyCallerDevmode(const DEVMODEW* devmode) {
  DRV_DEVMODE* copy = dmd_AllocDevmode(0);
  if (copy == nullptr) return nullptr;
  const auto* b = reinterpret_cast<const uint8_t*>(devmode);
  const size_t claimed = size_t{Rd16(b + kDevmodeSizeOffset)} + Rd16(b + kDevmodeExtraOffset);
  // The claimed size is held between two limits: a mode that claims less than kDevmodeMinSize is
  // still read up to that size, and one that claims more than kDevmodeFullSize cannot overrun the
  // copy.
  std::memcpy(copy->bytes, b, std::min<size_t>(std::max<size_t>(claimed, kDevmodeMinSize), kDevmodeFullSize));
  return copy;
}

void CopyPaperFields(DRV_DEVMODE* from, DRV_DEVMODE* to, DRV_PRINTER_SETTINGS* settings) {
  for (DDMID id : kCallerPaperFields) {
    const uint32_t v = dma_GetValueAsInt(from, settings, id, DMA_TYPE_SHORT);
    const auto value = static_cast<uint16_t>(v);
    dma_SetValueEx(id, to, settings, DMA_TYPE_SHORT, 2, &value);
  }
}

// UTF-16 little-endian text of at most bytes - 2 bytes and its terminator;
// the rest of the field stays as it was (zero).
void PutText(uint8_t* field, uint32_t bytes, const char16_t* text) {
  // The bound keeps the last two bytes of the field free: with 8 bytes, i runs over 0, 1 and 2,
  // and bytes 6 and 7 remain the terminator. This relies on the field being zeroed beforehand.
  for (uint32_t i = 0; text[i] != 0 && 2 * i + 2 < bytes; ++i) {
    field[2 * i] = static_cast<uint8_t>(text[i]);
    field[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

void GetText(char16_t* out, uint32_t chars, const uint8_t* field, uint32_t bytes) {
  uint32_t i = 0;
  // Stops at whichever comes first: a zero in the field, the field's end, or the last place in
  // out. A field without a terminator therefore still gives a terminated text.
  for (; i + 1 < chars && 2 * i + 2 <= bytes; ++i) {
    out[i] = Rd16(field + 2 * i);
    if (out[i] == 0) break;
  }
  out[i] = 0;
}

}  // namespace

void SHT_FreeFaxInfo(FAXINFO* info) {
  if (info == nullptr || info->entries == nullptr) return;
  LISTNODE* it = nullptr;
  // The entries go first, while the list's nodes still stand to be walked; the list itself is
  // freed after the loop.
  for (void* p = UTL_ListFirst(info->entries, &it); p != nullptr; p = UTL_ListNext(it, &it)) GlobalFree(p);
  UTL_ListFree(&info->entries);
}

DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR, WORD capability, void* output, DEVMODEW* devmode) {
  trc_TraceIn(u"DrvDeviceCapabilities");
  sys_LoadResourceModule();
  DDD_MODEL* model = ddd_OpenPrinterModel(printer);
  // The flags tell the dispatcher which of its arguments hold usable data. The call is made even
  // when the model or a buffer could not be had, with the matching flags left clear.
  uint16_t flags = model != nullptr ? kCapsModel : 0;
  DRV_DEVMODE* work = dmd_AllocDevmode(0);
  auto* settings = static_cast<DRV_PRINTER_SETTINGS*>(GlobalAlloc(GPTR, kPrinterSettingsSize));
  DRV_DEVMODE* caller = devmode != nullptr ? CopyCallerDevmode(devmode) : nullptr;
  if (work != nullptr && settings != nullptr && (devmode == nullptr || caller != nullptr)) {
    uint32_t size = dmd_GetDevmodeSize(1);
    int converted = 0;
    BYTE* info = dmd_GetPrinterDefaults(printer, model, work, &size, &converted);
    // Both flags are set together, after the defaults, the printer settings and, if the caller
    // gave a mode, the merge have all succeeded. The printer's name is taken from the info block,
    // so that block must live until the merge is done.
    if (info != nullptr && dmd_GetPrinterSettings(printer, settings, model) != 0 &&
        (caller == nullptr ||
         dmd_MergeDevmodeTraced(model, work, caller, settings, reinterpret_cast<PRINTER_INFO_2W*>(info)->pPrinterName,
                                kDmdMergeValueAlone) != 0))
      flags |= kCapsDevmode | kCapsSettings;
    // Runs after the merge and whatever its outcome, so the caller's paper fields have the last
    // word in the working mode.
    if (caller != nullptr) CopyPaperFields(caller, work, settings);
    GlobalFree(info);
  }
  const int32_t answer = ddd_DeviceCapsDispatch(printer, capability, output, flags, work, settings, model);
  GlobalFree(caller);
  GlobalFree(settings);
  GlobalFree(work);
  // The dispatcher works on the model, so it is closed only after the answer is there.
  if (model != nullptr) ddd_ClosePrinterModel(model);
  sys_ReleaseResourceModule();
  trc_TraceOut("DrvDeviceCapabilities RetValue = 0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(answer)));
  return static_cast<DWORD>(answer);
}

BOOL DrvQueryColorProfile(HANDLE printer, DEVMODEW* devmode, ULONG queryMode, void* profile, ULONG* size,
                          ULONG* flags) {
  trc_TraceIn(u"DrvQueryColorProfile");
  sys_LoadResourceModule();
  BOOL result = 0;
  uint32_t error = 0;
  if (printer != 0 && devmode != nullptr && profile != nullptr && size != nullptr && flags != nullptr &&
      queryMode == QCP_DEVICEPROFILE) {
    DDD_MODEL* model = ddd_OpenPrinterModel(printer);
    char16_t* name = nullptr;
    if (model != nullptr && ddd_GetSectionString(model->mainDataFile, kShtProfileSection, 0, &name) == DDD_OK &&
        name != nullptr) {
      size_t chars = 0;
      while (name[chars] != 0) ++chars;
      // Sizes are in bytes and include the terminator: a name of 10 characters needs 22.
      const ULONG needed = static_cast<ULONG>((chars + 1) * sizeof(char16_t));
      if (*size < needed) {
        *size = needed;
        // The error is held in a local until the clean-up below is finished.
        error = ERROR_INSUFFICIENT_BUFFER;
      } else {
        std::memcpy(profile, name, needed);
        *flags = QCP_PROFILEDISK;
        result = 1;
      }
    }
    if (name != nullptr) GlobalFree(name);
    if (model != nullptr) ddd_ClosePrinterModel(model);
  }
  sys_ReleaseResourceModule();
  trc_TraceOut("DrvQueryColorProfile RetValue = %d", result);
  // Set last, so that neither the trace nor the module release clears it.
  if (error != 0) SetLastError(error);
  return result;
}

int SHT_ReadFaxRecords(HANDLE printer, DDD_MODEL* model, const char16_t* fileName, int location, FAXINFO* info,
                       uint8_t* partB, void** extra, uint32_t* extraSize) {
  if ((printer == 0 && fileName == nullptr) || partB == nullptr) return 0;
  void* raw = nullptr;
  // The fax list is asked for only when there is a record to put it in; otherwise the store gets a
  // null place for it.
  if (pdb_ReadSettingsFile(printer, model, fileName, location, info != nullptr ? &raw : nullptr, partB, extra,
                           extraSize) == 0)
    return 0;
  int ok = 1;
  if (info != nullptr) {
    // A store without a fax list leaves the record's list empty.
    ok = raw == nullptr || SHT_UnpackFaxRecords(info, raw) != 0 ? 1 : 0;
    GlobalFree(raw);
  }
  // When the list cannot be unpacked the extra data already read is given back here and its size
  // zeroed, so after a failure the caller has nothing to free. Part B may have been filled by
  // then.
  if (ok == 0 && extra != nullptr) {
    GlobalFree(*extra);
    *extra = nullptr;
    if (extraSize != nullptr) *extraSize = 0;
  }
  return ok;
}

int SHT_WriteFaxRecords(HANDLE printer, DDD_MODEL* model, const char16_t* fileName, int location,
                        const FAXINFO* info, const uint8_t* partB, const void* extra, uint32_t extraSize) {
  if ((printer == 0 && fileName == nullptr) || partB == nullptr) return 0;
  if (info == nullptr) return pdb_WriteSettingsFile(printer, model, fileName, location, nullptr, 0, partB, extra, extraSize);
  // The limit follows from the 16-bit length: 87 entries would need 1442 + 742 * 87 = 65,996
  // bytes, above 65,535.
  const int32_t count = info->entries != nullptr ? UTL_ListCount(info->entries) : 0;
  // Its length travels as 16 bits: a longer list would be stored cut.
  if (count < 0 || static_cast<uint32_t>(count) > kShtMaxFaxEntries) return 0;
  const uint32_t bytes = kFaxListHeaderSize + kFaxEntrySize * static_cast<uint32_t>(count);
  // Zeroed memory is required, since packing writes the texts without their terminators.
  auto* block = static_cast<uint8_t*>(GlobalAlloc(GPTR, bytes));
  if (block == nullptr) return 0;
  int ok = SHT_PackFaxRecords(block, static_cast<uint32_t>(count), info);
  if (ok != 0)
    ok = pdb_WriteSettingsFile(printer, model, fileName, location, block, static_cast<uint16_t>(bytes), partB, extra,
                               extraSize);
  GlobalFree(block);
  return ok;
}

int SHT_PackFaxRecords(uint8_t* block, uint32_t count, const FAXINFO* info) {
  if (block == nullptr || info == nullptr || count > kShtMaxFaxEntries) return 0;
  const int32_t held = info->entries != nullptr ? UTL_ListCount(info->entries) : 0;
  // Checked before anything is written, so a list that is too short leaves the block untouched.
  if (held < 0 || static_cast<uint32_t>(held) < count) return 0;
  PutText(block, kTagBytes, kFaxListTag);
  // The count is stored low byte first, the order in which SHT_UnpackFaxRecords reads it back.
  block[kFaxListCountOffset] = static_cast<uint8_t>(count);
  block[kFaxListCountOffset + 1] = static_cast<uint8_t>(count >> 8);
  PutText(block + kFaxListText1Offset, kFaxListText1Bytes, info->text1);
  PutText(block + kFaxListText2Offset, kFaxListText2Bytes, info->text2);
  for (uint32_t i = 0; i < count; ++i) {
    const void* entry = UTL_ListNth(info->entries, i);
    if (entry == nullptr) return 0;
    std::memcpy(block + kFaxListHeaderSize + kFaxEntrySize * i, entry, kFaxEntrySize);
  }
  return 1;
}

int SHT_UnpackFaxRecords(FAXINFO* info, const void* raw) {
  if (info == nullptr || raw == nullptr) return 0;
  uint8_t head[kFaxListHeaderSize];
  if (pdb_CopyFaxListHeader(raw, head) == 0) return 0;
  // The entries are read into a list of their own first, so that a list cut
  // short leaves the record as it was.
  FAXINFO read{};
  if ((read.entries = UTL_ListNew()) == nullptr) return 0;
  const uint16_t count = Rd16(head + kFaxListCountOffset);
  for (uint32_t i = 0; i < count; ++i) {
    void* entry = GlobalAlloc(GPTR, kFaxEntrySize);
    // Whichever of the three steps failed, the entry is not in the list yet and is freed by
    // itself; the entries before it go with the list.
    if (entry == nullptr || pdb_GetFaxEntry(raw, i, entry) == 0 || UTL_ListPush(read.entries, i, 0, entry) == 0) {
      GlobalFree(entry);
      SHT_FreeFaxInfo(&read);
      return 0;
    }
  }
  // The texts are taken over only now, when every entry has been read.
  GetText(info->text1, kShtFaxText1Chars, head + kFaxListText1Offset, kFaxListText1Bytes);
  GetText(info->text2, kShtFaxText2Chars, head + kFaxListText2Offset, kFaxListText2Bytes);
  // A record without a list takes over the new one whole, so nothing is copied and nothing can
  // fail.
  if (info->entries == nullptr) {
    info->entries = read.entries;
    return 1;
  }
  // With a list already there the entries move over one by one. After the first failed push the
  // remaining entries are freed instead of stored, and the answer is 0.
  int ok = 1;
  for (uint32_t i = 0; i < count; ++i) {
    void* entry = UTL_ListNth(read.entries, i);
    // Without memory for the node the entry is given back here.
    if (ok == 0 || UTL_ListPush(info->entries, i, 0, entry) == 0) {
      GlobalFree(entry);
      ok = 0;
    }
  }
  // Frees the list but not its entries, which by now belong to info or have been freed.
  UTL_ListFree(&read.entries);
  return ok;
}
