// Printer identity and the per-user settings store.
#include "settings/store/USR_Store.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "settings/ddd/DDD_File.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/SYS_Md5.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Stored in the printer's data, not under HKEY_CURRENT_USER, so every user of a printer builds the
// key path from the same identity.
constexpr char16_t kIdentityValue[] = u"PRNID";
constexpr char16_t kUserSettingInfo[] = u"UserSettingInfo";
constexpr char16_t kStampsKey[] = u"Stamps";
constexpr char16_t kOtherStampsKey[] = u"Stamps\\Others";
constexpr char16_t kPaperMarginKey[] = u"Paper Margin";
constexpr uint32_t kDriverKeySection = 33;
constexpr uint32_t kNoDefaultNameCapability = 0x2000000;
constexpr UINT kDefaultNameString = 5052;
constexpr size_t kDefaultNameChars = 32;
constexpr char16_t kDefaultNameFallback[] = u"User Settings";

// Layout 3 of the record.
constexpr size_t kSectionALengthAt = 72, kSectionAAt = 74;
// Each length is a 16-bit number in front of its section: A's at 72 with data from 74, B's at 428
// with data from 432.
constexpr size_t kSectionBLengthAt = 428, kSectionBAt = 432;
// The record shared through the printer data is readable by every user, so
// its secrets (the password 5130 in clear text, the stored forms of the
// others) travel beside it, in field order, as a value of its own that the
// store keeps for the machine's owner.  A value of an older driver holds
// the password alone.
constexpr size_t kClearPasswordAt = 124, kClearPasswordBytes = 10;
constexpr char16_t kSharedPasswordValue[] = u"UserSettingInfoPassword";

// The order and sizes in kUserSettingFields fix the layout of the shared secrets value. Writer and
// reader both walk this list, so changing the table changes where the parts of an already stored
// value are looked for.
std::vector<USR_SETTING_FIELD> SecretFields() {
  std::vector<USR_SETTING_FIELD> out;
  for (const USR_SETTING_FIELD& f : kUserSettingFields)
    if (f.type == DMA_TYPE_STRING && dma_IsSecretID(f.id) != 0) out.push_back(f);
  return out;
}

// Zero means the real clock is used, so a test cannot set second 0 itself.
int64_t nowForTests = 0;

// Record numbers are little-endian and may sit at odd addresses; going byte by byte avoids both
// alignment and host order.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The string belongs to the caller, who releases it with GlobalFree; null comes back when there is
// no model or no main data file.
char16_t* DriverKeyName(DDD_MODEL* model) {
  if (model == nullptr || model->mainDataFile == nullptr) return nullptr;
  return ddd_GetSectionStringAlloc(model->mainDataFile, kDriverKeySection, 0);
}

// The identity, made and stored when the printer has none yet.
bool EnsureIdentity(HANDLE printer, uint8_t identity[16]) {
  if (usr_GetPrinterIdentity(printer, identity) != 0) return true;
  uint8_t made[16];
  if (usr_MakePrinterIdentity(printer, made) == 0 || usr_SetPrinterIdentity(printer, made) == 0) return false;
  // Read back instead of returning the made bytes: usr_SetPrinterIdentity reports success without
  // writing when a value already exists, so another process may have stored a different identity
  // in between.
  return usr_GetPrinterIdentity(printer, identity) != 0;
}

// The path of the user key (or one of its subkeys); create: make the
// identity when it is missing.
bool UserPath(HANDLE printer, DDD_MODEL* model, const char16_t* subkey, bool create, std::u16string* path,
              bool* missing) {
  *missing = false;
  // missing becomes true only for a lookup that finds no identity. That lets usr_QuerySettingValue
  // tell "nothing stored yet" from a real failure, which leaves it false.
  uint8_t identity[16];
  const bool have = create ? EnsureIdentity(printer, identity) : usr_GetPrinterIdentity(printer, identity) != 0;
  if (!have) {
    *missing = !create;
    return false;
  }
  char16_t* name = DriverKeyName(model);
  if (name == nullptr) return false;
  char16_t buffer[kUsrPathChars];
  const int ok = usr_MakeUserKeyPath(buffer, kUsrPathChars, name, identity, subkey);
  GlobalFree(name);
  if (ok == 0) return false;
  *path = buffer;
  return true;
}

}  // namespace

int64_t sys_Now() { return nowForTests != 0 ? nowForTests : static_cast<int64_t>(std::time(nullptr)); }
void sys_SetNowForTests(int64_t seconds) { nowForTests = seconds; }

// The identity is the MD5 of four little-endian bytes of time followed by the printer name as
// UTF-16LE without its terminator; a two-letter name gives 4 + 4 = 8 bytes. The time keeps a
// printer that is made again under an old name from getting the old identity. A null name hashes
// the time alone.
int usr_MakePrinterIdentity(HANDLE printer, uint8_t identity[16]) {
  if (identity == nullptr) return 0;
  BYTE* info = sys_GetPrinterInfo(printer, 1);
  if (info == nullptr) return 0;
  const char16_t* name = reinterpret_cast<PRINTER_INFO_1W*>(info)->pName;
  std::vector<uint8_t> bytes(4);
  Put32(bytes.data(), static_cast<uint32_t>(sys_Now()));
  for (size_t i = 0; name != nullptr && name[i] != 0; ++i) {
    bytes.push_back(static_cast<uint8_t>(name[i]));
    bytes.push_back(static_cast<uint8_t>(name[i] >> 8));
  }
  // The name points into this block, so it is released only after the characters are copied.
  GlobalFree(info);
  sys_Md5(bytes.data(), bytes.size(), identity);
  return 1;
}

// Only a value of exactly kUsrIdentitySize bytes counts; otherwise the caller's array stays
// untouched.
int usr_GetPrinterIdentity(HANDLE printer, uint8_t identity[16]) {
  if (identity == nullptr) return 0;
  DWORD type = 0, needed = 0;
  uint8_t buffer[kUsrIdentitySize];
  if (GetPrinterDataW(printer, kIdentityValue, &type, buffer, sizeof buffer, &needed) != ERROR_SUCCESS ||
      needed != kUsrIdentitySize)
    return 0;
  std::memcpy(identity, buffer, kUsrIdentitySize);
  return 1;
}

int usr_SetPrinterIdentity(HANDLE printer, const uint8_t identity[16]) {
  if (identity == nullptr) return 0;
  DWORD type = 0, needed = 0;
  // A query without a buffer answers ERROR_MORE_DATA when the value exists. The stored identity is
  // then kept, because it is part of every user's key path and a new one would cut users off from
  // their settings.
  if (GetPrinterDataW(printer, kIdentityValue, &type, nullptr, 0, &needed) == ERROR_MORE_DATA) return 1;
  return SetPrinterDataW(printer, kIdentityValue, REG_BINARY, identity, kUsrIdentitySize) == ERROR_SUCCESS ? 1 : 0;
}

// The hex digits follow the driver key name directly, two upper-case digits per byte, so bytes
// 0x0A 0xF3 add "0AF3"; a backslash and the subkey come after them if one is given. chars includes
// the terminator, and a path that does not fit leaves out unwritten.
int usr_MakeUserKeyPath(char16_t* out, size_t chars, const char16_t* driverKeyName, const uint8_t identity[16],
                        const char16_t* subkey) {
  if (out == nullptr || driverKeyName == nullptr || identity == nullptr) return 0;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::u16string path = driverKeyName;
  for (size_t i = 0; i < kUsrIdentitySize; ++i) {
    path += static_cast<char16_t>(kHex[identity[i] >> 4]);
    path += static_cast<char16_t>(kHex[identity[i] & 15]);
  }
  if (subkey != nullptr && subkey[0] != 0) {
    path += u'\\';
    path += subkey;
  }
  if (path.size() + 1 > chars) return 0;
  std::memcpy(out, path.c_str(), (path.size() + 1) * 2);
  return 1;
}

// Opening may write to the printer: one without an identity gets one first, since the path depends
// on it. On success the caller owns the key and must close it.
int usr_OpenUserKey(HANDLE printer, DDD_MODEL* model, const char16_t* subkey, HKEY* key) {
  if (key == nullptr) return 0;
  std::u16string path;
  bool missing = false;
  if (!UserPath(printer, model, subkey, true, &path, &missing)) return 0;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key) == ERROR_SUCCESS) return 1;
  return RegCreateKeyW(HKEY_CURRENT_USER, path.c_str(), key) == ERROR_SUCCESS ? 1 : 0;
}

// A null or empty subkey aims at the user key itself. As in usr_OpenUserKey, a printer without an
// identity is given one on the way.
int usr_DeleteUserKey(HANDLE printer, DDD_MODEL* model, const char16_t* subkey) {
  std::u16string path;
  bool missing = false;
  if (!UserPath(printer, model, subkey, true, &path, &missing)) return 0;
  return RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str()) == ERROR_SUCCESS ? 1 : 0;
}

int usr_WriteSettingValue(HANDLE printer, DDD_MODEL* model, const void* data, DWORD bytes, DWORD type,
                          const char16_t* subkey, const char16_t* valueName) {
  // Null data is accepted with a length of zero, which stores an empty value.
  if (data == nullptr && bytes != 0) return 0;
  HKEY key = 0;
  if (usr_OpenUserKey(printer, model, subkey, &key) == 0) return 0;
  const LONG rc = RegSetValueExW(key, valueName, 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? 1 : 0;
}

// Returns 0 with a block the caller must GlobalFree, 1 when the identity, key or value does not
// exist, and -1 on failure. It never creates an identity or key, so asking leaves no trace.
int usr_QuerySettingValue(DDD_MODEL* model, HANDLE printer, void** block, DWORD* bytes, DWORD* type,
                          const char16_t* subkey, const char16_t* valueName) {
  if (model == nullptr || block == nullptr || bytes == nullptr) return -1;
  *block = nullptr;
  *bytes = 0;
  std::u16string path;
  bool missing = false;
  if (!UserPath(printer, model, subkey, false, &path, &missing)) return missing ? 1 : -1;
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
  DWORD size = 0, valueType = 0;
  LONG rc = RegQueryValueExW(key, valueName, nullptr, &valueType, nullptr, &size);
  if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) {
    RegCloseKey(key);
    return 1;
  }
  // At least one byte is allocated, so an empty value still yields a non-null block;
  // usr_ReadUserSettingInfo takes a null block to mean that nothing was stored.
  auto* data = static_cast<BYTE*>(GlobalAlloc(GPTR, size != 0 ? size : 1));
  if (data == nullptr) {
    RegCloseKey(key);
    return -1;
  }
  DWORD got = size;
  // The value can change between the two queries. got then holds the size really read, a value
  // that has vanished counts as not stored, and one that has outgrown the block is an error.
  rc = RegQueryValueExW(key, valueName, nullptr, &valueType, data, &got);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    GlobalFree(data);
    return rc == ERROR_FILE_NOT_FOUND ? 1 : -1;
  }
  *block = data;
  *bytes = got;
  if (type != nullptr) *type = valueType;
  return 0;
}

// A longer value is cut to capacity and a shorter one leaves the rest of the buffer as it was: 600
// stored bytes read into 980 leave the last 380 alone. The caller does not learn the length, so it
// should fill the buffer beforehand if that matters.
int usr_ReadSettingValue(HANDLE printer, DDD_MODEL* model, void* buffer, DWORD capacity, const char16_t* subkey,
                         const char16_t* valueName) {
  if (buffer == nullptr) return -1;
  void* block = nullptr;
  DWORD bytes = 0;
  const int rc = usr_QuerySettingValue(model, printer, &block, &bytes, nullptr, subkey, valueName);
  if (rc != 0) return rc;
  std::memcpy(buffer, block, bytes < capacity ? bytes : capacity);
  GlobalFree(block);
  return 0;
}

// The record is only scratch space; a stored value of whatever length counts as present.
int usr_HasUserSettingInfo(HANDLE printer, DDD_MODEL* model) {
  uint8_t record[kUserSettingInfoSize];
  return usr_ReadSettingValue(printer, model, record, sizeof record, nullptr, kUserSettingInfo) == 0 ? 1 : 0;
}

// Removes just the one value, so the stamps and paper margins in the subkeys survive. Later reads
// in modes other than 3 fall back to the record shared through the printer, or to defaults.
int usr_DeleteUserSettingInfo(HANDLE printer, DDD_MODEL* model) {
  std::u16string path;
  bool missing = false;
  if (!UserPath(printer, model, nullptr, false, &path, &missing)) return 0;
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
  const LONG rc = RegDeleteValueW(key, kUserSettingInfo);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? 1 : 0;
}

// Writes only the string fields and the fixed offsets below; other bytes keep what the caller had
// there.
void usr_InitUserSettingInfo(DDD_MODEL* model, uint8_t record[980]) {
  for (const USR_SETTING_FIELD& f : kUserSettingFields)
    if (f.type == DMA_TYPE_STRING) std::memset(record + f.at, 0, f.size);
  // With this capability the two name fields stay empty; otherwise they get the resource string,
  // or the fallback when it cannot be loaded.
  if (ddd_HasCapability(model != nullptr ? model->mainDataFile : nullptr, kNoDefaultNameCapability) == 0) {
    char16_t name[kDefaultNameChars + 1] = {};
    if (sys_LoadString(kDefaultNameString, name, kDefaultNameChars + 1) == 0)
      std::memcpy(name, kDefaultNameFallback, sizeof kDefaultNameFallback);
    // Both name fields take at most 32 characters, so the first fills bytes 432 to 495 at most. No
    // terminator is written here; it has to be in the record already.
    for (size_t at : {size_t{432}, size_t{642}})
      for (size_t i = 0; name[i] != 0 && i < kDefaultNameChars; ++i) Put16(record + at + i * 2, name[i]);
  }
  record[624] = 0;
  Put32(record + 628, 1);
  Put32(record + 632, 1);
  Put32(record + 636, 1);
  Put16(record + 640, 0);
  Put16(record + 134, 0);
  record[892] = 0;
}

// Mode 0 stores the record as given, 1 keeps the stored section A, 2 keeps the stored section B,
// and 3 shares the record through the printer data instead of the user's key.
int usr_WriteUserSettingInfo(HANDLE printer, DDD_MODEL* model, const uint8_t record[980], int mode) {
  if (record == nullptr || mode < 0 || mode > 3) return 0;
  if (mode == 3) {
    uint8_t shared[kUserSettingInfoSize];
    // The secrets are blanked in a copy, so the caller's record keeps them.
    std::memcpy(shared, record, sizeof shared);
    std::vector<uint8_t> secrets;
    for (const USR_SETTING_FIELD& f : SecretFields()) {
      secrets.insert(secrets.end(), record + f.at, record + f.at + f.size);
      std::memset(shared + f.at, 0, f.size);
    }
    // The secrets go first; if they cannot be stored, the shared record is not touched.
    if (SetPrinterDataW(printer, kSharedPasswordValue, REG_BINARY, secrets.data(),
                        static_cast<DWORD>(secrets.size())) != ERROR_SUCCESS)
      return 0;
    return pdb_WriteIndexedBlob(printer, shared, kUserSettingInfoSize, kIndexUserSettingInfo);
  }
  uint8_t out[kUserSettingInfoSize];
  std::memcpy(out, record, sizeof out);
  if (mode == 1 || mode == 2) {
    void* block = nullptr;
    DWORD bytes = 0;
    const int rc = usr_QuerySettingValue(model, printer, &block, &bytes, nullptr, nullptr, kUserSettingInfo);
    // A failed read stops the write, since going on would overwrite the section that was to be
    // kept. When nothing is stored yet, the new record goes in whole.
    if (rc < 0) return 0;
    if (rc == 0) {
      // The kept section's length comes from the new record; it may not
      // reach past either record.
      const size_t at = mode == 1 ? kSectionAAt : kSectionBAt;
      size_t n = U16(record + (mode == 1 ? kSectionALengthAt : kSectionBLengthAt));
      if (at + n > kUserSettingInfoSize) n = kUserSettingInfoSize - at;
      // For mode 2 and 980-byte records, a claimed length of 600 is first cut to 980 - 432 = 548;
      // if the stored value has only 500 bytes, 68 remain, and with 432 or fewer nothing is kept.
      if (at + n > bytes) n = bytes > at ? bytes - at : 0;
      std::memcpy(out + at, static_cast<const uint8_t*>(block) + at, n);
      GlobalFree(block);
    }
  }
  return usr_WriteSettingValue(printer, model, out, kUserSettingInfoSize, REG_BINARY, nullptr, kUserSettingInfo);
}

// Looks for the user's own value first, then for the record shared through the printer; mode 3
// goes straight to the shared one. It returns 1 even when neither exists, leaving defaults in the
// record, and 0 only for a null record or a failed query of the user's value.
int usr_ReadUserSettingInfo(HANDLE printer, DDD_MODEL* model, uint8_t record[980], int mode, int upgrade) {
  if (record == nullptr) return 0;
  void* source = nullptr;
  DWORD bytes = 0;
  bool fromPrinterData = false;
  if (mode != 3) {
    const int rc = usr_QuerySettingValue(model, printer, &source, &bytes, nullptr, nullptr, kUserSettingInfo);
    if (rc < 0) return 0;
  }
  if (source == nullptr) {
    uint32_t length = 0;
    // The first call, without a buffer, asks for the length; the second fetches the data. If
    // either fails, the defaults apply.
    if (pdb_ReadIndexedData(printer, kIndexUserSettingInfo, nullptr, &length) != 0 && length != 0) {
      source = GlobalAlloc(GPTR, length);
      if (source != nullptr && pdb_ReadIndexedData(printer, kIndexUserSettingInfo, source, &length) != 0) {
        bytes = length;
        fromPrinterData = true;
      } else {
        GlobalFree(source);
        source = nullptr;
      }
    }
  }
  usr_InitUserSettingInfo(model, record);
  if (source != nullptr) {
    uint8_t defaults[kUserSettingInfoSize];
    // Saved before the upgrade writes over the record, because section B of a shared record is put
    // back from here.
    std::memcpy(defaults, record, sizeof defaults);
    usr_UpgradeUserSettingInfo(static_cast<const uint8_t*>(source), bytes, record, upgrade);
    if (fromPrinterData) {
      // A record shared through the printer never supplies a user's names:
      // the whole section goes back to the defaults, whatever length the
      // shared record claims for it.
      std::memcpy(record + kSectionBAt, defaults + kSectionBAt, kUserSettingInfoSize - kSectionBAt);
      // Only the machine's owner gets the secrets back, those outside the
      // names' section; everyone else keeps the record's empty fields.
      const std::vector<USR_SETTING_FIELD> fields = SecretFields();
      size_t total = 0;
      for (const USR_SETTING_FIELD& f : fields) total += f.size;
      std::vector<uint8_t> secrets(total);
      DWORD type = 0, needed = 0;
      if (GetPrinterDataW(printer, kSharedPasswordValue, &type, secrets.data(), static_cast<DWORD>(total),
                          &needed) == ERROR_SUCCESS &&
          type == REG_BINARY) {
        // Only a value of exactly the summed field sizes matches the layout
        // usr_WriteUserSettingInfo writes in mode 3. Other sizes, apart from the older
        // password-only form, are ignored.
        if (needed == total) {
          size_t at = 0;
          for (const USR_SETTING_FIELD& f : fields) {
            if (f.at < kSectionBAt) std::memcpy(record + f.at, secrets.data() + at, f.size);
            // Advances for skipped fields as well, because the value holds all the secrets;
            // otherwise each later field would be read from the wrong place.
            at += f.size;
          }
        } else if (needed == kClearPasswordBytes) {
          std::memcpy(record + kClearPasswordAt, secrets.data(), kClearPasswordBytes);
        }
      }
    }
    GlobalFree(source);
  }
  return 1;
}

// Kind 0 gives the "Stamps" key and kind 1 its "Others" subkey. Only the path is made, not the
// key, though the printer may receive an identity.
int usr_GetStampKeyPath(HANDLE printer, DDD_MODEL* model, char16_t* out, size_t chars, int kind) {
  if (out == nullptr || (kind != 0 && kind != 1)) return 0;
  std::u16string path;
  bool missing = false;
  if (!UserPath(printer, model, kind == 0 ? kStampsKey : kOtherStampsKey, true, &path, &missing)) return 0;
  // UserPath checks only its own buffer of kUsrPathChars, so the caller's size, terminator
  // included, needs a check of its own.
  if (path.size() + 1 > chars) return 0;
  std::memcpy(out, path.c_str(), (path.size() + 1) * 2);
  return 1;
}

// Works like usr_GetStampKeyPath: the identity is made if needed, and out is written only on
// success.
int usr_GetPaperMarginKeyPath(HANDLE printer, DDD_MODEL* model, char16_t* out, size_t chars) {
  if (out == nullptr) return 0;
  std::u16string path;
  bool missing = false;
  if (!UserPath(printer, model, kPaperMarginKey, true, &path, &missing)) return 0;
  if (path.size() + 1 > chars) return 0;
  std::memcpy(out, path.c_str(), (path.size() + 1) * 2);
  return 1;
}

// Copies the values, then each subkey by recursion. Values of the same name are replaced and
// others in the destination stay. The first failure ends the copy with what was done so far left
// in place. Both keys remain the caller's to close.
int usr_CopyKeyTree(HKEY destination, HKEY source) {
  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
  if (RegQueryInfoKeyW(source, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxName, &maxData,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return 0;
  // One buffer serves value names and subkey names, so it takes the longer maximum plus one for
  // the terminator, which the reported lengths leave out: 15 and 6 give 16 characters.
  std::vector<char16_t> name(std::max(maxName, maxSubKey) + 1);
  std::vector<BYTE> data(maxData + 1);
  for (DWORD i = 0; i < values; ++i) {
    // The enumeration overwrites these sizes with the actual lengths, so they are set to the full
    // room again for each value.
    DWORD chars = static_cast<DWORD>(name.size()), type = 0, size = static_cast<DWORD>(data.size());
    if (RegEnumValueW(source, i, name.data(), &chars, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return 0;
    if (RegSetValueExW(destination, name.data(), 0, type, data.data(), size) != ERROR_SUCCESS) return 0;
  }
  for (DWORD i = 0; i < subKeys; ++i) {
    DWORD chars = static_cast<DWORD>(name.size());
    if (RegEnumKeyExW(source, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return 0;
    HKEY from = 0, to = 0;
    if (RegOpenKeyExW(source, name.data(), 0, KEY_READ, &from) != ERROR_SUCCESS) return 0;
    if (RegCreateKeyW(destination, name.data(), &to) != ERROR_SUCCESS) {
      RegCloseKey(from);
      return 0;
    }
    // The result is held until both keys are closed, so a failure deeper in the tree leaks no
    // handles.
    const int ok = usr_CopyKeyTree(to, from);
    RegCloseKey(from);
    RegCloseKey(to);
    if (ok == 0) return 0;
  }
  return 1;
}
