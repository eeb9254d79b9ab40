// The printer's settings block from printer data (converted or built when
// needed), the spooler's upgrade call, the set-up of a new printer, the
// model's papers against the printer's forms, the model-named driver
// files and the effective value of a setting at print time.
#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "settings/ddd/DDD_File.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/DMD_ValueAttrs.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/USR_Store.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/sys/SYS_Text.h"
#include "settings/trace/TRC_Trace.h"
#include "settings/value/DMA_Wrap.h"

namespace {

constexpr DDMID kPsLayoutId = 8204, kPsContentId = 8203, kPsTakeOverId = 5163;
// Blocks whose layout is below this are handled as still holding the user's fields themselves,
// unless a record for the user already exists.
constexpr uint16_t kPsUserLayoutSplit = 0x4005;
constexpr uint16_t kModelUserModeKind = 2;
constexpr uint32_t kPaperFeature = 8;

bool PsRead(DDMID id, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, uint16_t* type, uint32_t* size, BYTE raw[8]) {
  return dma_GetValueEx(id, dm, ps, type, size, raw) == DMA_OK;
}

// Reads a 1- or 2-byte item zero-extended and anything else as 4 bytes. A failure returns 0 and
// clears *ok, which is never set back to true here, so one flag can cover several reads.
uint32_t PsNumber(DDMID id, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, bool* ok) {
  alignas(8) BYTE raw[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  if (!PsRead(id, dm, ps, &type, &size, raw)) {
    *ok = false;
    return 0;
  }
  uint32_t v = 0;
  std::memcpy(&v, raw, size == 1 || size == 2 ? size : 4);
  return v;
}

// The user's own fields: taken over from the block, or applied to it from
// the user's record.
void PsUserSettings(HANDLE printer, DDD_MODEL* model, DRV_PRINTER_SETTINGS* block, bool writable) {
  bool ok = true;
  // A layout that cannot be read counts as 0 and therefore goes the way of the old layouts.
  const uint16_t layout = static_cast<uint16_t>(PsNumber(kPsLayoutId, nullptr, block, &ok));
  // The current layout with item 5163 at 1 asks for the block's fields to be taken over, even if
  // the user already has a record.
  const bool takeOver = layout == kPsLayoutCurrent && PsNumber(kPsTakeOverId, nullptr, block, &ok) == 1;
  uint8_t record[kUserSettingInfoSize] = {};
  uint8_t identity[kUsrIdentitySize] = {};
  if (takeOver || layout < kPsUserLayoutSplit) {
    // An old layout yields to an existing user record, which is applied to the block. Without an
    // identity or a record the block is the source, as in a take-over.
    if (!takeOver && usr_GetPrinterIdentity(printer, identity) == 1 && usr_HasUserSettingInfo(printer, model) == 1) {
      if (usr_ReadUserSettingInfo(printer, model, record, 0, 1) == 1) dmc_ApplyConversionTable(block, record, 0);
      return;
    }
    if (dmd_SetModelDefaults(printer, model, block, record) == 1 && writable)
      usr_WriteUserSettingInfo(printer, model, record, 0);
    return;
  }
  // The conditions run in this order so that an identity is made and stored only when there is
  // none and the printer may be written.
  if (usr_GetPrinterIdentity(printer, identity) != 1 && writable && usr_MakePrinterIdentity(printer, identity) == 1)
    usr_SetPrinterIdentity(printer, identity);
  if (usr_ReadUserSettingInfo(printer, model, record, 0, 1) == 1) dmc_ApplyConversionTable(block, record, 0);
}

// The secret texts of the block (passwords and their stored forms) never
// go into the printer data every user reads: the block is written there
// with their fields cleared, and their bytes beside it in a value the
// store keeps in the machine owner's secret file.  Whoever may read that
// value (the owner, root) gets them back when the block is read.
constexpr char16_t kPsSecretsValue[] = u"PrinterSettingsSecrets";

struct PsField {
  uint32_t offset, size;
};

// Lists the secret text fields that lie wholly inside the settings block. Splitting and merging
// both walk this list, and the stored secrets carry no offsets, so its order and sizes define
// their format.
std::vector<PsField> PsSecretFields() {
  std::vector<PsField> out;
  // The look-up wants blocks to point into; only the places are used.
  std::vector<BYTE> dm(kDevmodeFullSize), ps(kPrinterSettingsSize);
  dma_ForEachSecretID([&](DDMID id) {
    uint16_t type = 0, block = 0;
    uint32_t maximum = 0, offset = 0;
    if (dma_LookupItem(id, reinterpret_cast<DRV_DEVMODE*>(dm.data()), reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps.data()),
                       &type, nullptr, nullptr, &maximum, &offset, nullptr, &block) == DMA_OK &&
        block == DMA_BLOCK_SETTINGS && type == DMA_TYPE_STRING && offset + maximum <= kPrinterSettingsSize)
      out.push_back({offset, maximum});
  });
  return out;
}

// The block as the printer data holds it, and its secrets apart.
void PsSplitSecrets(const DRV_PRINTER_SETTINGS& block, std::vector<BYTE>* shown, std::vector<BYTE>* secrets) {
  shown->assign(block.bytes, block.bytes + kPrinterSettingsSize);
  secrets->clear();
  for (const PsField& f : PsSecretFields()) {
    // The fields are packed without gaps: two fields of 10 and 20 bytes give 30 bytes, with the
    // second starting at 10.
    secrets->insert(secrets->end(), block.bytes + f.offset, block.bytes + f.offset + f.size);
    std::memset(shown->data() + f.offset, 0, f.size);
  }
}

// The secrets put back into a block read from the printer data, when this
// user may read them; a block of an older driver that kept them in place
// keeps what it holds.
void PsMergeSecrets(HANDLE printer, BYTE* block, size_t size) {
  const std::vector<PsField> fields = PsSecretFields();
  size_t total = 0;
  for (const PsField& f : fields) total += f.size;
  std::vector<BYTE> secrets(total);
  DWORD type = 0, needed = 0;
  // The stored value must be binary and exactly as long as all fields together. Any other length
  // would shift the fields against each other, so the block then stays as it was read.
  if (GetPrinterDataW(printer, kPsSecretsValue, &type, secrets.data(), static_cast<DWORD>(total), &needed) !=
          ERROR_SUCCESS ||
      type != REG_BINARY || needed != total)
    return;
  size_t at = 0;
  for (const PsField& f : fields) {
    if (f.offset + f.size <= size) std::memcpy(block + f.offset, secrets.data() + at, f.size);
    // Advances even past a field that was not copied, so that the following fields still find
    // their own bytes.
    at += f.size;
  }
}

// The values of the model's paper options, with their names.
struct PsPaper {
  uint16_t code;
  std::u16string name;
};
// Collects the options of feature 8 that have a value, numbered from 1. A model without the
// feature gives an empty list.
std::vector<PsPaper> PsModelPapers(DDD_MODEL* model) {
  std::vector<PsPaper> out;
  uint16_t flags = 0, error = 0;
  uint32_t count = 0;
  const char16_t* featureName = nullptr;
  DDD_RECORD* record = nullptr;
  if (ddd_GetFeature(model, kPaperFeature, &flags, &count, &featureName, &record, &error) != 1) return out;
  if (record != nullptr) ddd_ReleaseRecord(record);
  // The counter has 32 bits and stops at 0xFFFF, because the option number is passed as 16 bits
  // and would otherwise wrap to 0.
  for (uint32_t n = 1; n <= count && n <= 0xFFFF; ++n) {
    char16_t* name = nullptr;
    void* value = nullptr;
    uint8_t type = 0;
    if (ddd_GetOptionValueCopy(model->mainDataFile, model->linkedDataFile, kPaperFeature, static_cast<uint16_t>(n),
                               &name, &value, &type) == DDD_OK &&
        value != nullptr) {
      uint16_t code = 0;
      // A byte value fills only the low half of the zeroed code; for every other type the first
      // two bytes are taken.
      std::memcpy(&code, value, type == DMA_TYPE_BYTE ? 1 : 2);
      out.push_back({code, name != nullptr ? std::u16string(name) : std::u16string()});
    }
    // Name and value are copies made for this option, so they are freed on each pass, also when
    // the look-up gave no value.
    GlobalFree(name);
    GlobalFree(value);
  }
  return out;
}

}  // namespace

// Tries the stored block first: secrets merged, user fields settled, then copied or converted. If
// there is none, or the conversion fails, the block is built from the model's defaults. Returns 1
// only when settings has been filled.
int dmd_GetPrinterSettings(HANDLE printer, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model) {
  if (printer == 0 || settings == nullptr || model == nullptr) return 0;
  std::vector<BYTE> stored(kPrinterSettingsSize, 0);
  uint32_t length = 0;
  int result = 0;
  // The call without a buffer only asks for the length; an empty entry counts as no stored block.
  bool have = pdb_ReadIndexedData(printer, kIndexPrinterData, nullptr, &length) == 1 && length > 0;
  if (have) {
    // A longer blob is read whole; only its first block counts.
    if (length > stored.size()) stored.resize(length, 0);
    uint32_t room = static_cast<uint32_t>(stored.size());
    have = pdb_ReadIndexedData(printer, kIndexPrinterData, stored.data(), &room) == 1;
    // The secrets go back in before the user's fields are handled and the block is converted, so
    // both steps work on the complete block.
    if (have) PsMergeSecrets(printer, stored.data(), stored.size());
  }
  auto* old = reinterpret_cast<DRV_PRINTER_SETTINGS*>(stored.data());
  if (have) {
    HANDLE admin = 0;
    bool writable = true;
    BYTE* info = sys_GetPrinterInfo(printer, 2);
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // A second handle with full access is opened by printer name, since the caller's handle may
    // lack the right to write.
    if (info == nullptr || !OpenPrinterW(reinterpret_cast<PRINTER_INFO_2W*>(info)->pPrinterName, &admin, &all)) {
      // Without the right to change printer data nothing is written.
      writable = GetLastError() != ERROR_ACCESS_DENIED;
      admin = 0;
    }
    GlobalFree(info);
    PsUserSettings(admin != 0 ? admin : printer, model, old, writable);
    if (admin != 0) ClosePrinter(admin);
    bool ok = true;
    // Content 0x1003 is the current form and is copied byte for byte. Any other content, or one
    // that cannot be read, goes through the conversion.
    if (PsNumber(kPsContentId, nullptr, old, &ok) == kPsContentCurrent && ok) {
      std::memcpy(settings->bytes, old->bytes, kPrinterSettingsSize);
      result = 1;
    } else {
      result = dmc_ConvertPrinterSettings(old, settings, model) != -1 ? 1 : 0;
    }
  }
  if (result != 1) {
    // The builder fills a device mode together with the settings. Only the settings are wanted, so
    // the mode gets a placeholder device name and is freed at once.
    DRV_DEVMODE* dm = dmd_AllocDevmode(0);
    result = dm != nullptr && dmd_BuildDefaults(model, dm, settings, u"DummyName") == 1 ? 1 : 0;
    GlobalFree(dm);
  }
  // Applied last, so that the attributes act on copied, converted and built blocks alike.
  if (result == 1) dmd_ApplyValueAttrs(static_cast<const DMD_VALUE_ATTRS*>(model->specialFiles), nullptr, settings, 1);
  return result;
}

BOOL GetUpgradedPrinterData(HANDLE printer, BYTE* buffer, DWORD* size, void*) {
  trc_TraceIn(u"GetUpgradedPrinterData");
  sys_LoadResourceModule();
  BOOL result = 0;
  if (size != nullptr) {
    if (buffer != nullptr) {
      // A buffer that is too small gives 0 and leaves *size alone. The needed size is reported
      // only for a null buffer with *size 0, the usual first call of two.
      if (*size >= kPrinterSettingsSize) {
        DDD_MODEL* model = ddd_OpenPrinterModel(printer);
        if (model != nullptr) {
          result = dmd_GetPrinterSettings(printer, reinterpret_cast<DRV_PRINTER_SETTINGS*>(buffer), model);
          ddd_ClosePrinterModel(model);
        }
      }
    } else if (*size == 0) {
      *size = kPrinterSettingsSize;
      result = 1;
    }
  }
  sys_ReleaseResourceModule();
  trc_TraceOut("GetUpgradedPrinterData RetValue = %d", result);
  return result;
}

// Registers the user mode file name first, so a call with flag 0 still does that much although it
// returns 0. With flag set it fills the block with the model's defaults and stores it in the
// printer data.
int usr_InitPrinterSettings(HANDLE printer, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model, int flag) {
  if (printer == 0 || settings == nullptr || model == nullptr) return 0;
  if (sys_SetUserModeDriverFlag(printer) != 1 || flag == 0) return 0;
  uint8_t record[kUserSettingInfoSize] = {};
  if (dmd_SetModelDefaults(printer, model, settings, record) != 1) return 0;
  // Models with capability 25 keep the user's name fields out of the block.
  const int selector = ddd_HasCapability(model->mainDataFile, kDddCapabilityBit + 25) == 1 ? 1 : 0;
  if (dmc_ApplyConversionTable(settings, record, selector) != 1) return 0;
  std::vector<BYTE> shown, secrets;
  PsSplitSecrets(*settings, &shown, &secrets);
  // The secrets are written before the block; if that fails the block is not written, so a block
  // with cleared fields is never stored without them.
  if (SetPrinterDataW(printer, kPsSecretsValue, REG_BINARY, secrets.data(), static_cast<DWORD>(secrets.size())) !=
          ERROR_SUCCESS ||
      pdb_WriteIndexedBlob(printer, shown.data(), kPrinterSettingsSize, kIndexPrinterData) != 1)
    return 0;
  // The stored copy may have been made with selector 1. Applying the record again with selector 0
  // completes the caller's block after the write, without touching what was stored.
  return dmc_ApplyConversionTable(settings, record, 0);
}

// Opens and closes the model itself, so the caller needs only a printer handle. A model that
// cannot be opened answers 0, like an unknown code.
int ddd_IsModelPaperCode(HANDLE printer, uint16_t code) {
  DDD_MODEL* model = ddd_OpenPrinterModel(printer);
  if (model == nullptr) return 0;
  int found = 0;
  for (const PsPaper& p : PsModelPapers(model)) found |= p.code == code ? 1 : 0;
  ddd_ClosePrinterModel(model);
  return found;
}

// Returns 1 with *code set, 2 when no paper of the model fits the form, and 10 when the arguments,
// the form list or the model fail. formIndex counts from 1 in the order of the enumeration; *code
// is written only with 1.
int ddd_FindFormOption(HANDLE printer, uint32_t formIndex, uint16_t* code) {
  if (printer == 0 || code == nullptr || formIndex == 0) return 10;
  DWORD needed = 0, count = 0;
  // Expected to fail; it is called for the buffer size in needed.
  EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return 10;
  std::vector<BYTE> forms(needed);
  if (!EnumFormsW(printer, 1, forms.data(), needed, &needed, &count) || formIndex > count) return 10;
  const auto& form = reinterpret_cast<const FORM_INFO_1W*>(forms.data())[formIndex - 1];
  // For a built-in form the index itself serves as paper code, for instance 9 for A4, provided the
  // model offers that code. Other forms are matched by name below.
  if ((form.Flags & FORM_BUILTIN) != 0 && formIndex <= 0xFFFF &&
      ddd_IsModelPaperCode(printer, static_cast<uint16_t>(formIndex)) == 1) {
    *code = static_cast<uint16_t>(formIndex);
    return 1;
  }
  DDD_MODEL* model = ddd_OpenPrinterModel(printer);
  if (model == nullptr) return 10;
  int result = 2;
  for (const PsPaper& p : PsModelPapers(model)) {
    // The names must agree exactly, including case, and the first matching option wins.
    if (form.pName != nullptr && p.name == form.pName) {
      *code = p.code;
      result = 1;
      break;
    }
  }
  ddd_ClosePrinterModel(model);
  return result;
}

// Joins the driver directory and the model's string of this kind without adding a separator. The
// result is a new block the caller frees with GlobalFree, or null when any part is not available.
char16_t* ddd_GetDLLName(HANDLE printer, uint16_t kind) {
  char16_t* dir = sys_GetDriverDirectory(printer);
  if (dir == nullptr) return nullptr;
  DDD_MODEL* model = ddd_OpenPrinterModel(printer);
  char16_t* text = nullptr;
  char16_t* out = nullptr;
  if (model != nullptr && ddd_GetModelString(model->mainDataFile, kind, &text) == DDD_OK && text != nullptr) {
    const std::u16string path = std::u16string(dir) + text;
    // GPTR clears the memory, so the extra character is already the terminator and only the text
    // is copied.
    out = static_cast<char16_t*>(GlobalAlloc(GPTR, (path.size() + 1) * sizeof(char16_t)));
    if (out != nullptr) std::memcpy(out, path.data(), path.size() * sizeof(char16_t));
  }
  GlobalFree(text);
  if (model != nullptr) ddd_ClosePrinterModel(model);
  GlobalFree(dir);
  return out;
}

// The text stays valid after the model is closed; the caller owns it and frees it with GlobalFree.
char16_t* sys_GetModelUserModeName(HANDLE printer) {
  DDD_MODEL* model = ddd_OpenPrinterModel(printer);
  if (model == nullptr) return nullptr;
  char16_t* text = nullptr;
  if (ddd_GetModelString(model->mainDataFile, kModelUserModeKind, &text) != DDD_OK) {
    GlobalFree(text);
    text = nullptr;
  }
  ddd_ClosePrinterModel(model);
  return text;
}

int sys_SetUserModeDriverFlag(HANDLE printer) {
  char16_t* name = sys_GetModelUserModeName(printer);
  if (name == nullptr) return 0;
  size_t chars = 0;
  while (name[chars] != 0) ++chars;
  // The length is in bytes and includes the terminator: a name of 6 characters is written as 14
  // bytes.
  const DWORD rc = SetPrinterDataW(printer, u"SPLUserModePrinterDriver", REG_SZ, reinterpret_cast<const BYTE*>(name),
                                   static_cast<DWORD>((chars + 1) * sizeof(char16_t)));
  GlobalFree(name);
  return rc == ERROR_SUCCESS ? 1 : 0;
}

// Reads the stored value, then replaces it where another setting decides that it has no effect.
// Type and size stay as read, so a switched-off number comes back as 0 in its own type.
int sys_GetSettingFieldValueEx(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t* type,
                               uint32_t* size, void* value) {
  if (type == nullptr || size == nullptr || value == nullptr) return 3;
  if (dma_GetValueEx(id, devmode, settings, type, size, value) != DMA_OK) return 3;
  bool ok = true;
  // Acts as a flag: anything but 0 clears the first 4 bytes of value, whatever the item's size.
  // This is why value needs at least 4 bytes.
  uint32_t zeroWidth = 0;
  if (id == 346) {
    // Item 346 counts only while item 20 is 600; with 300 there it reads as 0.
    if (PsNumber(20, devmode, settings, &ok) != 600) zeroWidth = *size;
  } else if (id == 8205) {
    if (PsNumber(336, devmode, settings, &ok) == 1) {
      // Item 336 at 1 overrides whatever is stored for 8205 with this fixed number.
      const uint32_t fixed = 0x1010802;
      std::memcpy(value, &fixed, 4);
    }
  } else {
    const auto in = [id](DDMID a, DDMID b) { return id >= a && id <= b; };
    bool applies = true;
    // These items need both conditions: 270 other than 1, and 293 at 2 or 4. With 270 at 2 and 293
    // at 4, item 279 keeps its value; with 270 at 1 it reads as 0.
    if (in(278, 281) || id == 291) {
      const uint32_t mode = PsNumber(270, devmode, settings, &ok);
      const uint32_t icm = PsNumber(293, devmode, settings, &ok);
      applies = mode != 1 && (icm == 2 || icm == 4);
    } else if (in(273, 277) || in(282, 288) || id == 1303 || id == 1304 || id == 1832 || id == 1833) {
      const uint32_t icm = PsNumber(293, devmode, settings, &ok);
      applies = icm == 2 || icm == 4;
    } else if (in(392, 400) || id == 1317) {
      applies = PsNumber(270, devmode, settings, &ok) != 1;
    } else if (id == 454 || id == 1308 || id == 1311 || id == 1318) {
      applies = PsNumber(270, devmode, settings, &ok) == 1;
    } else if (id == 1307) {
      applies = PsNumber(271, devmode, settings, &ok) == 8;
    }
    // Texts and fonts are left as read even when they do not apply, since a text is handed out as
    // an address and clearing 4 bytes would damage it.
    if (!applies) zeroWidth = *type == DMA_TYPE_STRING || *type == DMA_TYPE_LOGFONT ? 0 : *size;
  }
  // Checked after all the rules, so a deciding setting that cannot be read gives 3 instead of a
  // value based on a guess. value may already have been written by then.
  if (!ok) return 3;
  if (zeroWidth != 0) std::memset(value, 0, 4);
  return 0;
}

// Short form for numbers. Failure is reported as -1, so a caller that must tell it from a stored
// 0xFFFFFFFF needs the longer call.
int32_t sys_GetSettingFieldValue(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id) {
  // Starts as zeros, so the bytes a narrower value leaves alone stay 0 in the 4 bytes read below.
  alignas(8) BYTE raw[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  if (sys_GetSettingFieldValueEx(id, devmode, settings, &type, &size, raw) != 0) return -1;
  uint32_t v = 0;
  std::memcpy(&v, raw, 4);
  return static_cast<int32_t>(v);
}
