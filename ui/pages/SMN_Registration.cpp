// Status-monitor registration.  The tool and the sheets of one user share
// the key; the counter is a plain read, change and write, as the tool
// expects, so two sheets opened at once may count one too few.
#include "ui/pages/SMN_Registration.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/launch/Launch.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "settings/ddd/DDD_File.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/USR_Store.h"
#include "settings/sys/SYS_Printer.h"
#include "ui/UI_Services.h"
#include "ui/UI_Session.h"
#include "ui/UTL_Text.h"
#include "ui/pages/FAV_File.h"

namespace {

// Resource strings: the printer-data value naming the registration, the
// key below it, the polling interval, the tool's file name, the message
// when it cannot start, and the caption.
constexpr UINT kSmnNameValueString = 5323;
constexpr UINT kSmnKeyString = 5324;
constexpr UINT kSmnPollingString = 5325;
constexpr UINT kSmnToolString = 5326;
constexpr UINT kSmnToolMessage = 5327;
constexpr int32_t kSmnCaption = 265;
// Counts with the terminator: ValueName and the polling lookup pass one less, and ResText adds the
// one back, so a value name has at most 33 characters and a polling text 12.
constexpr int kSmnNameValueChars = 34;
constexpr int kSmnPollingChars = 13;

constexpr DDMID kSmnCommunity = 8212;
constexpr DDMID kSmnDeviceAddress = 8213;
constexpr DDMID kSmnSnmpVersion = 8214;
constexpr uint16_t kSmnDataFileString = 20;
constexpr uint16_t kSmnTarselString = 8;
constexpr uint16_t kSmnDriverKeyVariant = 1;
constexpr int kSmnHelpContext = 1300;
constexpr char kSmnUpdateArgument[] = "-u";

constexpr char16_t kValueDeviceAddress[] = u"DeviceAddress";
constexpr char16_t kValueCommunity[] = u"SNMPCNString";
constexpr char16_t kValueDataFile[] = u"DataFileName";
constexpr char16_t kValueTarselFile[] = u"TarselFileName";
constexpr char16_t kValueHelpFile[] = u"HelpFileID";
constexpr char16_t kValuePolling[] = u"PollingInterval";
constexpr char16_t kValueCounter[] = u"ReferenceCounter";
constexpr char16_t kValueSnmpVersion[] = u"SNMPVersion";

// The buffer holds chars plus a terminator, and the count sys_LoadString returns becomes the
// length. Zero or less gives an empty string, which callers such as StoredName and SMN_StartTool
// treat as a missing resource.
std::u16string ResText(UINT id, int chars) {
  std::vector<char16_t> text(static_cast<size_t>(chars) + 1, 0);
  const int n = sys_LoadString(id, text.data(), chars + 1);
  return n > 0 ? std::u16string(text.data(), static_cast<size_t>(n)) : std::u16string();
}

// GPTR zero-fills the block, so only the characters are copied and the terminator is already
// there: "ab" takes 6 bytes, of which 4 are copied. The caller owns the block; null means no
// memory.
char16_t* NewText(const std::u16string& text) {
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(char16_t)));
  if (out != nullptr) std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  return out;
}

// A text setting of the sheet's blocks as a new text; null when it cannot
// be read or is empty.
char16_t* SettingText(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id) {
  const std::u16string value = FAV_TextSetting(devmode, settings, id);
  return value.empty() ? nullptr : NewText(value);
}

// An unreadable string and an empty one both end as null, so that SetText later leaves the value
// out instead of writing an empty one. A text that is returned belongs to the caller.
char16_t* ModelText(DDD_MODEL* model, uint16_t kind) {
  char16_t* text = nullptr;
  if (ddd_GetModelString(model->mainDataFile, kind, &text) != DDD_OK || text == nullptr) {
    GlobalFree(text);
    return nullptr;
  }
  if (text[0] != 0) return text;
  GlobalFree(text);
  return nullptr;
}

std::u16string ValueName() { return ResText(kSmnNameValueString, kSmnNameValueChars - 1); }

// The registration name the printer data holds; empty when none.
std::u16string StoredName(HANDLE printer) {
  const std::u16string valueName = ValueName();
  if (valueName.empty()) return std::u16string();
  // The array starts zeroed and the call below is offered 518 of its 520 bytes. The last character
  // therefore stays zero and the name ends properly even if the stored data has no terminator.
  // Data too long for that room makes the call fail, which counts as no name.
  char16_t name[kSmnNameChars] = {};
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, valueName.c_str(), &type, reinterpret_cast<BYTE*>(name), sizeof name - 2, &needed) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return std::u16string();
  return std::u16string(name);
}

// The printer's identity, made and stored when it has none; the stored one
// is read back, so that a second sheet making one at the same time agrees.
bool PrinterIdentity(HANDLE printer, uint8_t identity[kUsrIdentitySize]) {
  if (usr_GetPrinterIdentity(printer, identity) == 1) return true;
  uint8_t fresh[kUsrIdentitySize];
  if (usr_MakePrinterIdentity(printer, fresh) != 1 || usr_SetPrinterIdentity(printer, fresh) != 1) return false;
  return usr_GetPrinterIdentity(printer, identity) == 1;
}

// The name is the driver key name followed by the identity in upper-case hex, high half of each
// byte first: a byte 0x3F adds "3F". On false the string may be partly filled, so callers use it
// only after true.
bool BuildName(HANDLE printer, DDD_MODEL* model, std::u16string* name) {
  if (model == nullptr) return false;
  char16_t* keyName = nullptr;
  if (ddd_GetDriverKeyName(model->mainDataFile, kSmnDriverKeyVariant, &keyName) != DDD_OK || keyName == nullptr) {
    GlobalFree(keyName);
    return false;
  }
  *name = keyName;
  GlobalFree(keyName);
  uint8_t identity[kUsrIdentitySize];
  if (!PrinterIdentity(printer, identity)) return false;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (uint8_t b : identity) {
    *name += static_cast<char16_t>(kHex[b >> 4]);
    *name += static_cast<char16_t>(kHex[b & 15]);
  }
  // At most 259 characters pass, which leaves room for the terminator in a buffer of
  // kSmnNameChars. SMN_WritePrinterData relies on this when it copies the name out without
  // measuring again.
  return name->size() < kSmnNameChars;
}

std::u16string KeyPath(const std::u16string& name) { return name + u"\\" + ResText(kSmnKeyString, 255); }

// The printer's key of the status monitor, made when missing.
bool OpenMonitorKey(HANDLE printer, HKEY* key) {
  // The name is read from the printer data on each call, so a name must be stored before a value
  // can be written. Without one no key is made. On success the caller closes the key.
  const std::u16string name = StoredName(printer);
  return !name.empty() && RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                          nullptr, key, nullptr) == ERROR_SUCCESS;
}

// A null text counts as success, which lets the chain in SMN_Register go on to the next value.
// Nothing is deleted: a value already stored under that name stays as it was.
bool SetText(HKEY key, const char16_t* text, const char16_t* valueName) {
  if (text == nullptr) return true;  // missing texts are left out
  size_t n = 0;
  while (text[n] != 0) ++n;
  // The size is in bytes and includes the terminator, as REG_SZ data should: two characters give
  // (2 + 1) * 2 = 6.
  return RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>((n + 1) * 2)) == ERROR_SUCCESS;
}

// REG_DWORD data is stored low byte first, so the bytes are laid out by hand and do not depend on
// the machine's order: 300, which is 0x012C, becomes 2C 01 00 00.
bool SetNumber(HKEY key, uint32_t value, const char16_t* valueName) {
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                         static_cast<BYTE>(value >> 24)};
  return RegSetValueExW(key, valueName, 0, REG_DWORD, bytes, 4) == ERROR_SUCCESS;
}

// The stored counter; false when none can be read.
bool ReadCounter(HANDLE printer, uint32_t* counter) {
  BYTE* bytes = nullptr;
  DWORD size = 0;
  // No name, no key or value, and no memory (2, 3 and 0) all come out as false here, and the
  // counter is then left untouched. SMN_ReadValue sets the block to null unless it returns 1, so
  // one GlobalFree below serves every outcome.
  const int got = SMN_ReadValue(printer, &bytes, &size, kValueCounter);
  const bool ok = got == 1 && size == 4;
  // The top byte is widened to uint32_t before its shift, because as an int a value of 128 or more
  // would be moved into the sign bit.
  if (ok) *counter = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  GlobalFree(bytes);
  return ok;
}

// The driver file's name after its last separator, "," and the help
// context.
char16_t* HelpFileId(HANDLE printer) {
  char16_t* path = UTL_DriverPath(printer);
  if (path == nullptr) return nullptr;
  std::u16string file(path);
  GlobalFree(path);
  // Either kind of slash ends the folder part, and cut + 1 drops the slash too: "/a/b/drv.so"
  // becomes "drv.so,1300". A path without a slash is taken whole.
  const size_t cut = file.find_last_of(u"/\\");
  if (cut != std::u16string::npos) file.erase(0, cut + 1);
  const std::string context = std::to_string(kSmnHelpContext);
  file += u",";
  file.append(context.begin(), context.end());
  return NewText(file);
}

}  // namespace

// Only a missing record pointer, model or block of memory fails the call. Any other source that
// cannot be read leaves its field at the zero or null of the zero-filled block. The counter is
// taken as stored; it is not raised here.
int SMN_ReadRegistration(HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                         SMN_Registration** record) {
  if (record == nullptr) return 0;
  *record = nullptr;
  if (model == nullptr) return 0;
  auto* r = static_cast<SMN_Registration*>(GlobalAlloc(GPTR, sizeof(SMN_Registration)));
  if (r == nullptr) return 0;
  uint32_t counter = 0;
  // A separate variable takes the counter, so a failed read leaves the field at 0, the same as a
  // printer that was never registered.
  if (ReadCounter(printer, &counter)) r->referenceCounter = counter;
  r->deviceAddress = SettingText(devmode, settings, kSmnDeviceAddress);
  r->community = SettingText(devmode, settings, kSmnCommunity);
  uint32_t version = 0;
  // The field is one byte wide, so only the low eight bits are kept: 0x0103 would be stored as 3.
  if (FAV_NumberSetting(devmode, settings, kSmnSnmpVersion, &version)) r->snmpVersion = version & 0xFF;
  r->dataFileName = ModelText(model, kSmnDataFileString);
  r->tarselFileName = ModelText(model, kSmnTarselString);
  const std::u16string polling = ResText(kSmnPollingString, kSmnPollingChars - 1);
  std::string narrow;
  int32_t interval = 0;
  // The interval comes from a string resource and UTL_ParseLong reads narrow text, hence the
  // conversion first. If either step fails, the interval stays 0.
  if (CP_Utf16ToUtf8(polling, &narrow) && UTL_ParseLong(narrow.c_str(), &interval) == 1)
    r->pollingInterval = static_cast<uint32_t>(interval);
  r->helpFileId = HelpFileId(printer);
  *record = r;
  return 1;
}

// Storing printer data needs administrative access, so the printer is opened again by name with
// PRINTER_ALL_ACCESS instead of using the caller's handle. A user without that right gets 0, and
// nothing is stored.
int SMN_WritePrinterData(HANDLE printer, DDD_MODEL* model, char16_t* name) {
  if (model == nullptr) return 0;
  BYTE* info = sys_GetPrinterInfo(printer, 5);
  if (info == nullptr) return 0;
  const char16_t* printerName = reinterpret_cast<const PRINTER_INFO_5W*>(info)->pPrinterName;
  HANDLE all = 0;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  const bool opened = printerName != nullptr && OpenPrinterW(const_cast<LPWSTR>(printerName), &all, &access);
  // printerName points into this block, so the block can go only after OpenPrinterW has used the
  // name.
  GlobalFree(info);
  if (!opened) return 0;
  std::u16string built;
  const std::u16string valueName = ValueName();
  bool ok = !valueName.empty() && BuildName(all, model, &built);
  if (ok)
    ok = SetPrinterDataW(all, valueName.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(built.c_str()),
                         static_cast<DWORD>((built.size() + 1) * 2)) == ERROR_SUCCESS;
  ClosePrinter(all);
  if (!ok) return 0;
  // The name is handed out only once it is stored, terminator included. The caller's buffer must
  // have room for kSmnNameChars characters; null is allowed when the name is not wanted.
  if (name != nullptr) std::memcpy(name, built.c_str(), (built.size() + 1) * 2);
  return 1;
}

// The model is not used. This call never makes a registration name: for a printer without one it
// returns 0, while a missing key under an existing name is created by OpenMonitorKey.
int SMN_WriteValue(HANDLE printer, DDD_MODEL*, const BYTE* bytes, DWORD size, DWORD type,
                   const char16_t* valueName) {
  HKEY key = 0;
  if (valueName == nullptr || !OpenMonitorKey(printer, &key)) return 0;
  const LONG rc = RegSetValueExW(key, valueName, 0, type, bytes, size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? 1 : 0;
}

int SMN_ReadValue(HANDLE printer, BYTE** bytes, DWORD* size, const char16_t* valueName) {
  if (bytes == nullptr || size == nullptr) return 0;
  *bytes = nullptr;
  *size = 0;
  const std::u16string name = StoredName(printer);
  if (name.empty()) return 2;
  HKEY key = 0;
  // The key is opened, not created, so that merely reading leaves no empty key behind for a
  // printer that was never registered.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 3;
  DWORD type = 0, needed = 0;
  int result = 3;
  // The first query asks only for the size, the second fetches the data and sets the size again.
  // If the value grew in between, the second query fails, the block is freed and the result stays
  // 3.
  if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &needed) == ERROR_SUCCESS) {
    // An empty value still gets a block of one byte, so result 1 comes with a block that is not
    // null, even when the size is 0.
    auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, needed > 0 ? needed : 1));
    if (block == nullptr) {
      result = 0;
    } else if (RegQueryValueExW(key, valueName, nullptr, &type, block, &needed) == ERROR_SUCCESS) {
      *bytes = block;
      *size = needed;
      result = 1;
    } else {
      GlobalFree(block);
    }
  }
  RegCloseKey(key);
  return result;
}

int SMN_Register(HANDLE printer, DDD_MODEL* model, const SMN_Registration* record) {
  if (record == nullptr || model == nullptr) return 0;
  // A name already stored is kept, so later sheets write under the same key. The local buffer only
  // receives the new name; OpenMonitorKey below reads it back from the printer data, which is why
  // this step comes first.
  if (StoredName(printer).empty()) {
    char16_t name[kSmnNameChars];
    if (SMN_WritePrinterData(printer, model, name) != 1) return 0;
  }
  // One key for the eight values, written in order up to the first
  // that fails.
  HKEY key = 0;
  if (!OpenMonitorKey(printer, &key)) return 0;
  // The && chain stops at the first failure, and the values written before it remain. The counter
  // goes out exactly as the record holds it, so a caller counting a new sheet must raise it
  // beforehand.
  const bool ok = SetText(key, record->deviceAddress, kValueDeviceAddress) &&
                  SetText(key, record->community, kValueCommunity) &&
                  SetText(key, record->dataFileName, kValueDataFile) &&
                  SetText(key, record->tarselFileName, kValueTarselFile) &&
                  SetText(key, record->helpFileId, kValueHelpFile) &&
                  SetNumber(key, record->pollingInterval, kValuePolling) &&
                  SetNumber(key, record->referenceCounter, kValueCounter) &&
                  SetNumber(key, record->snmpVersion, kValueSnmpVersion);
  RegCloseKey(key);
  return ok ? 1 : 0;
}

int SMN_Release(HANDLE printer, DDD_MODEL* model) {
  uint32_t counter = 0;
  // A counter that cannot be read is none to lower: writing one would
  // invent a count no sheet made.
  if (!ReadCounter(printer, &counter)) return 1;
  // Only the low 16 bits count: a stored 0x00010003 is taken as 3 and written back as 2. A count
  // of 0 stays 0 instead of wrapping round. The result therefore fits in two bytes, and the upper
  // two are written as 0.
  const uint16_t held = static_cast<uint16_t>(counter);
  const uint32_t lowered = held > 0 ? held - 1u : 0u;
  const BYTE bytes[4] = {static_cast<BYTE>(lowered), static_cast<BYTE>(lowered >> 8), 0, 0};
  return SMN_WriteValue(printer, model, bytes, 4, REG_DWORD, kValueCounter);
}

int SMN_StartTool(HANDLE printer, HWND window, int update) {
  const std::u16string tool = ResText(kSmnToolString, 255);
  char16_t* driverPath = UTL_DriverPath(printer);
  BYTE* info = sys_GetPrinterInfo(printer, 2);
  const char16_t* printerName = info != nullptr ? reinterpret_cast<const PRINTER_INFO_2W*>(info)->pPrinterName : nullptr;
  bool started = false;
  if (!tool.empty() && driverPath != nullptr && printerName != nullptr) {
    std::u16string program(driverPath);
    const size_t cut = program.find_last_of(u"/\\");
    // The driver's file name is replaced by the tool's: "/a/b/drv.so" with a tool "mon" gives
    // "/a/b/mon". Without a folder part, the tool's name is used alone.
    program = cut == std::u16string::npos ? tool : program.substr(0, cut) + u"/" + tool;
    // An argument vector: the printer's name reaches the tool as one
    // argument whatever quotes or blanks it holds.
    std::vector<std::string> argv(2);
    started = CP_Utf16ToUtf8(program, &argv[0]) && CP_Utf16ToUtf8(std::u16string(printerName), &argv[1]);
    if (started && update != 0) argv.emplace_back(kSmnUpdateArgument);
    started = started && LNC_Spawn(argv);
  }
  // printerName points into info, so both blocks are freed only after the argument vector has its
  // own copies.
  GlobalFree(info);
  GlobalFree(driverPath);
  if (started) return 1;
  char16_t* message = nullptr;
  // Reached when a part of the command line is missing, a conversion fails or the start itself
  // fails. The warning depends on the message being built, but the result is 0 either way.
  if (UTL_FormatResString(nullptr, &message, 0, kSmnToolMessage, tool.c_str()) == 1) {
    UTL_ResMessageBox(window, kSmnCaption, nullptr, MB_ICONWARNING, kUiNone, message);
    GlobalFree(message);
  }
  return 0;
}

// Takes a record from SMN_ReadRegistration, or one whose texts are GlobalAlloc'ed or null. The
// record itself is freed last, so the caller's pointer must not be used afterwards.
void SUM_FreeTexts(SMN_Registration* record) {
  if (record == nullptr) return;
  for (char16_t** text : {&record->deviceAddress, &record->community, &record->dataFileName, &record->tarselFileName,
                          &record->helpFileId}) {
    GlobalFree(*text);
    *text = nullptr;
  }
  GlobalFree(record);
}
