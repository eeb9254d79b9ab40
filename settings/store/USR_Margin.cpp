// Paper margin store and tray setting identifiers.
#include "settings/store/USR_Margin.h"

#include <cstring>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/USR_Store.h"

namespace {

// Margins are kept as 20-byte entries: a little-endian 32-bit paper key, then four 32-bit values
// in one fixed stored order. Callers see the values in one of two layouts, and
// usr_ConvertMarginRecord translates between the orders. usr_GetPaperMargin tries the user's
// registry key, then the table the caller passes, then the built-in default. Changes to a table
// stay in memory until usr_WriteIndexedData, so the sequence is load, set, write, free, while
// registry writes take effect at once. The tray lookups at the end work on a constant table of
// their own.
constexpr char16_t kMarginKey[] = u"Paper Margin";
// Four 32-bit values; an entry is this plus its 4-byte paper key.
constexpr size_t kRecordSize = 16;

// The top byte is widened to unsigned before the shift, since a value of 128 or more would
// otherwise be shifted into the sign bit of an int.
uint32_t Rd32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void ReadRecord(const uint8_t* p, uint32_t r[4]) {
  for (int i = 0; i < 4; ++i) r[i] = Rd32(p + 4 * i);
}
void PutRecord(uint8_t* p, const uint32_t r[4]) {
  for (int i = 0; i < 4; ++i) Put32(p + 4 * i, r[i]);
}

// Registry values are named by the paper key in decimal, so key 256 is found under "256".
std::u16string Decimal(uint32_t v) {
  std::u16string s;
  for (char c : std::to_string(v)) s += static_cast<char16_t>(c);
  return s;
}

// Linear search in which the first match wins. Only the low 16 bits count, so 0x00010009 and 9
// name the same paper. The result points into table->entries and goes stale once
// usr_SetPaperMargin grows the table.
uint8_t* FindEntry(const USR_MARGIN_TABLE* table, uint32_t paperKey) {
  if (table == nullptr || table->entries == nullptr) return nullptr;
  for (uint32_t i = 0; i < table->count; ++i) {
    uint8_t* e = table->entries + i * kMarginEntrySize;
    if ((Rd32(e) & 0xFFFF) == (paperKey & 0xFFFF)) return e;
  }
  return nullptr;
}

// The user's own key holds whole 20-byte entries (paper key, then the
// record); a favourite's margin key holds the bare 16-byte record. Both are
// margin values, so the readers take either and nothing else.
int ValueToCaller(const uint8_t* data, DWORD size, int layout, uint32_t record[4]) {
  if (size != kRecordSize && size != kMarginEntrySize) return 0;
  uint32_t stored[4];
  // The record is the last 16 bytes in both forms: a 20-byte entry is read from offset 4, past its
  // key, and a bare record from offset 0.
  ReadRecord(data + (size - kRecordSize), stored);
  return usr_ConvertMarginRecord(2, layout, stored, record) == kMarginOk ? 1 : 0;
}

struct TrayRow {
  uint16_t code;
  uint16_t ids[5];
};
constexpr uint16_t kTrayCodes[15] = {1, 3, 2, 257, 261, 262, 11, 265, 266, 267, 268, 269, 270, 272, 271};
// Each id column runs through 15 consecutive numbers, so row 2 is code 2 with ids 6147, 6162,
// 6177, 6192 and 6207. Row 15 can't follow that rule, because 6145 + 15 is already the second id
// of row 0; its ids start at 6220, just past the last column.
constexpr TrayRow Row(int i) {
  return i < 15 ? TrayRow{kTrayCodes[i],
                          {static_cast<uint16_t>(6145 + i), static_cast<uint16_t>(6160 + i),
                           static_cast<uint16_t>(6175 + i), static_cast<uint16_t>(6190 + i),
                           static_cast<uint16_t>(6205 + i)}}
                : TrayRow{273, {6220, 6235, 6250, 6265, 6280}};
}
constexpr TrayRow kTrays[16] = {Row(0), Row(1), Row(2),  Row(3),  Row(4),  Row(5),  Row(6),  Row(7),
                                Row(8), Row(9), Row(10), Row(11), Row(12), Row(13), Row(14), Row(15)};

}  // namespace

// Null means only that the table header could not be allocated. When the stored data is absent,
// too short or unreadable the result is an empty table, which usr_SetPaperMargin can still fill.
// The caller releases it with usr_FreePaperMarginTable.
USR_MARGIN_TABLE* usr_LoadPaperMarginTable(HANDLE printer) {
  auto* table = static_cast<USR_MARGIN_TABLE*>(GlobalAlloc(GPTR, sizeof(USR_MARGIN_TABLE)));
  if (table == nullptr) return nullptr;
  uint32_t size = 0;
  // The first call passes no buffer and only asks for the stored size; the second one reads into a
  // block of that size.
  if (pdb_ReadIndexedData(printer, kIndexPaperMargins, nullptr, &size) == 0 || size < kMarginEntrySize)
    return table;
  auto* entries = static_cast<uint8_t*>(GlobalAlloc(GPTR, size));
  if (entries == nullptr || pdb_ReadIndexedData(printer, kIndexPaperMargins, entries, &size) == 0) {
    GlobalFree(entries);
    return table;
  }
  table->entries = entries;
  table->bytes = size;
  // Rounds down, so 45 bytes give two entries and the odd 5 bytes are not searched.
  table->count = size / kMarginEntrySize;
  return table;
}

// An empty table is refused with kMarginBadLayout and nothing is written; usr_DeletePaperMargins
// is the way to remove the stored table.
int usr_WriteIndexedData(HANDLE printer, const USR_MARGIN_TABLE* table) {
  if (table == nullptr || table->entries == nullptr || table->count == 0) return kMarginBadLayout;
  // The size comes from the count and not from table->bytes, so a partial entry left at the end by
  // the load is not written back.
  const uint32_t bytes = table->count * static_cast<uint32_t>(kMarginEntrySize);
  return pdb_WriteIndexedBlob(printer, table->entries, bytes, kIndexPaperMargins) != 0 ? kMarginOk
                                                                                        : kMarginNotWritten;
}

int usr_FreePaperMarginTable(USR_MARGIN_TABLE* table) {
  if (table == nullptr) return kMarginFailed;
  GlobalFree(table->entries);
  GlobalFree(table);
  return kMarginOk;
}

int usr_FindMarginEntry(void*, const USR_MARGIN_TABLE* table, uint32_t paperKey, uint32_t record[4]) {
  const uint8_t* e = FindEntry(table, paperKey);
  if (e == nullptr || record == nullptr) return kMarginFailed;
  ReadRecord(e + 4, record);
  return kMarginOk;
}

// Overwrites the record of a matching entry in place, or appends a new entry. The record must
// already be in stored order; usr_SetMarginEntry is the variant that converts from a layout.
int usr_SetPaperMargin(void*, USR_MARGIN_TABLE* table, uint32_t paperKey, const uint32_t record[4]) {
  if (table == nullptr || record == nullptr) return kMarginFailed;
  uint8_t* e = FindEntry(table, paperKey);
  if (e == nullptr) {
    const uint32_t bytes = (table->count + 1) * static_cast<uint32_t>(kMarginEntrySize);
    // The old block is released only after the copy, so a failed allocation leaves the table as it
    // was. With three entries the new block has 80 bytes and the new entry starts at offset 60.
    auto* grown = static_cast<uint8_t*>(GlobalAlloc(GPTR, bytes));
    if (grown == nullptr) return kMarginFailed;
    if (table->entries != nullptr) std::memcpy(grown, table->entries, table->count * kMarginEntrySize);
    GlobalFree(table->entries);
    table->entries = grown;
    table->bytes = bytes;
    e = grown + table->count * kMarginEntrySize;
    ++table->count;
    // The whole 32-bit key is stored, though FindEntry compares only its low half.
    Put32(e, paperKey);
  }
  PutRecord(e + 4, record);
  return kMarginOk;
}

int usr_InitMarginRecord(uint32_t record[4]) {
  if (record == nullptr) return kMarginFailed;
  for (int i = 0; i < 4; ++i) record[i] = kDefaultMargin;
  return kMarginOk;
}

// Callers test for kMarginOk, because any other direction or layout, or a null array, gives
// kMarginBadLayout and leaves both arrays alone.
int usr_ConvertMarginRecord(int direction, int layout, uint32_t stored[4], uint32_t caller[4]) {
  if ((layout != 1 && layout != 2) || (direction != 1 && direction != 2) || stored == nullptr || caller == nullptr)
    return kMarginBadLayout;
  const uint32_t* from = direction == 1 ? caller : stored;
  uint32_t* to = direction == 1 ? stored : caller;
  // Row 0 is filler, as layouts start at 1. Stored {10, 20, 30, 40} becomes {10, 20, 40, 30} in
  // layout 1 and {30, 40, 10, 20} in layout 2. Both orders undo themselves when applied twice,
  // which is why one table serves both directions; a new layout without that property would need a
  // second table.
  static constexpr int kOrder[3][4] = {{0, 0, 0, 0}, {0, 1, 3, 2}, {2, 3, 0, 1}};
  // Collected in a separate array first, so that stored and caller may be the same memory.
  uint32_t out[4];
  for (int i = 0; i < 4; ++i) out[i] = from[kOrder[layout][i]];
  std::memcpy(to, out, sizeof out);
  return kMarginOk;
}

int usr_GetTableMargin(HANDLE, uint32_t paperKey, uint32_t record[4], const USR_MARGIN_TABLE* table, int layout) {
  uint32_t stored[4];
  if (usr_FindMarginEntry(nullptr, table, paperKey, stored) != kMarginOk) return kMarginFailed;
  return usr_ConvertMarginRecord(2, layout, stored, record) == kMarginOk ? kMarginOk : kMarginFailed;
}

int usr_SetMarginEntry(HANDLE, uint32_t paperKey, const uint32_t record[4], USR_MARGIN_TABLE* table, int layout) {
  if (record == nullptr) return kMarginFailed;
  uint32_t caller[4], stored[4];
  // The converter takes its caller array as non-const, so it works on a copy of the const input.
  std::memcpy(caller, record, sizeof caller);
  const int rc = usr_ConvertMarginRecord(1, layout, stored, caller);
  if (rc != kMarginOk) return rc;
  return usr_SetPaperMargin(nullptr, table, paperKey, stored);
}

int usr_DefaultMarginRecord(uint32_t record[4], int layout) {
  uint32_t stored[4];
  usr_InitMarginRecord(stored);
  return usr_ConvertMarginRecord(2, layout, stored, record);
}

// Opens the user's margin key and creates it when missing, so even a read can leave a new key
// behind. On kMarginOk the caller must close *key and, if it asked for the path, GlobalFree it.
int usr_OpenMarginKey(HANDLE printer, DDD_MODEL* model, const char16_t* machinePrefix, HKEY* key, char16_t** path) {
  if (key == nullptr) return kMarginFailed;
  char16_t buffer[kUsrPathChars];
  if (usr_GetPaperMarginKeyPath(printer, model, buffer, kUsrPathChars) == 0) return kMarginFailed;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, buffer, 0, KEY_ALL_ACCESS, key) != ERROR_SUCCESS) {
    if (RegCreateKeyW(HKEY_CURRENT_USER, buffer, key) != ERROR_SUCCESS) return -1;
    // Machine-wide values are copied in only when the user's key has just been created, so they
    // never overwrite the user's own. If there is no machine key, the new key stays empty and the
    // call still succeeds.
    if (machinePrefix != nullptr) {
      const std::u16string machine = std::u16string(machinePrefix) + kMarginKey;
      HKEY source = 0;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, machine.c_str(), 0, KEY_READ, &source) == ERROR_SUCCESS) {
        usr_CopyKeyTree(*key, source);
        RegCloseKey(source);
      }
    }
  }
  if (path != nullptr) {
    size_t n = 0;
    while (buffer[n] != 0) ++n;
    *path = static_cast<char16_t*>(GlobalAlloc(GPTR, (n + 1) * 2));
    // With no path to return the call fails as a whole, so the key is closed here and the caller
    // has nothing to release.
    if (*path == nullptr) {
      RegCloseKey(*key);
      *key = 0;
      return -4;
    }
    // The terminator is not copied; GPTR memory is zeroed and already holds it.
    std::memcpy(*path, buffer, n * 2);
  }
  return kMarginOk;
}

int usr_ReadMarginRecord(HANDLE printer, DDD_MODEL* model, const char16_t* machinePrefix, uint32_t paperKey,
                         uint32_t record[4]) {
  if (record == nullptr) return kMarginFailed;
  HKEY key = 0;
  const int rc = usr_OpenMarginKey(printer, model, machinePrefix, &key, nullptr);
  if (rc != kMarginOk) return rc;
  // One byte more than an entry, so a 21-byte value is read with its true size and fails the size
  // test below.
  uint8_t entry[kMarginEntrySize + 1];
  DWORD size = sizeof entry, type = 0;
  const LONG r = RegQueryValueExW(key, Decimal(paperKey).c_str(), nullptr, &type, entry, &size);
  RegCloseKey(key);
  // An entry is exactly 20 bytes; any other size is not one.
  if (r != ERROR_SUCCESS || size != kMarginEntrySize) return kMarginNotRead;
  // The record is taken by value name alone; the paper key inside the entry is not compared.
  ReadRecord(entry + 4, record);
  return kMarginOk;
}

int usr_WriteMarginValue(HANDLE printer, DDD_MODEL* model, const char16_t* machinePrefix, uint32_t paperKey,
                         const uint32_t record[4]) {
  if (record == nullptr) return kMarginFailed;
  HKEY key = 0;
  const int rc = usr_OpenMarginKey(printer, model, machinePrefix, &key, nullptr);
  if (rc != kMarginOk) return rc;
  uint8_t entry[kMarginEntrySize];
  Put32(entry, paperKey);
  PutRecord(entry + 4, record);
  const LONG r = RegSetValueExW(key, Decimal(paperKey).c_str(), 0, REG_BINARY, entry, sizeof entry);
  RegCloseKey(key);
  return r == ERROR_SUCCESS ? kMarginOk : kMarginNotWritten;
}

int usr_GetRegistryMargin(HANDLE printer, DDD_MODEL* model, const char16_t* machinePrefix, uint32_t paperKey,
                          uint32_t record[4], int layout) {
  uint32_t stored[4];
  const int rc = usr_ReadMarginRecord(printer, model, machinePrefix, paperKey, stored);
  if (rc != kMarginOk) return rc;
  return usr_ConvertMarginRecord(2, layout, stored, record);
}

int usr_WriteMarginRecord(HANDLE printer, DDD_MODEL* model, const char16_t* machinePrefix, uint32_t paperKey,
                          const uint32_t record[4], int layout) {
  if (record == nullptr) return kMarginFailed;
  uint32_t caller[4], stored[4];
  std::memcpy(caller, record, sizeof caller);
  // Converting first means a bad layout is refused before the key is opened and possibly created.
  const int rc = usr_ConvertMarginRecord(1, layout, stored, caller);
  if (rc != kMarginOk) return rc;
  return usr_WriteMarginValue(printer, model, machinePrefix, paperKey, stored);
}

// A failure in the user's key or the table is not reported but leads on to the next source. Zero
// in useRegistry skips the user's key, and a null table simply finds nothing.
int usr_GetPaperMargin(HANDLE printer, DDD_MODEL* model, uint32_t paperKey, uint32_t record[4],
                       const char16_t* machinePrefix, const USR_MARGIN_TABLE* table, uint8_t useRegistry, int layout) {
  if (record == nullptr) return kMarginFailed;
  if (useRegistry != 0 &&
      usr_GetRegistryMargin(printer, model, machinePrefix, paperKey, record, layout) == kMarginOk)
    return kMarginOk;
  if (usr_GetTableMargin(printer, paperKey, record, table, layout) == kMarginOk) return kMarginOk;
  usr_DefaultMarginRecord(record, layout);
  return kMarginOk;
}

// Works on one store per call: the printer-wide table when useRegistry is zero, else the user's
// key.
int usr_DeletePaperMargins(HANDLE printer, DDD_MODEL* model, uint8_t useRegistry, const char16_t* machinePrefix) {
  if (useRegistry == 0) return pdb_DeleteIndexedData(printer, kIndexPaperMargins) != 0 ? kMarginOk : kMarginFailed;
  usr_DeleteUserKey(printer, model, kMarginKey);
  HKEY key = 0;
  char16_t buffer[kUsrPathChars];
  if (usr_GetPaperMarginKeyPath(printer, model, buffer, kUsrPathChars) == 0) return kMarginFailed;
  // The key is made again, empty, because usr_OpenMarginKey copies the machine-wide values into a
  // key it has to create. Without this the next read would bring such values back.
  if (RegCreateKeyW(HKEY_CURRENT_USER, buffer, &key) != ERROR_SUCCESS) return -1;
  RegCloseKey(key);
  (void)machinePrefix;
  return kMarginOk;
}

// The answer 0 covers both the end of the values and a value of the wrong size. name may already
// be filled when the record is refused.
int usr_EnumMarginValue(HKEY key, DWORD index, int layout, char16_t name[257], uint32_t record[4]) {
  if (name == nullptr || record == nullptr) return 0;
  uint8_t data[kMarginEntrySize + 1];
  DWORD chars = 257, size = sizeof data, type = 0;
  if (RegEnumValueW(key, index, name, &chars, nullptr, &type, data, &size) != ERROR_SUCCESS) return 0;
  return ValueToCaller(data, size, layout, record);
}

int usr_ReadMarginValue(HKEY key, const char16_t* valueName, int layout, uint32_t record[4]) {
  if (record == nullptr) return 0;
  uint8_t data[kMarginEntrySize + 1];
  DWORD size = sizeof data, type = 0;
  if (RegQueryValueExW(key, valueName, nullptr, &type, data, &size) != ERROR_SUCCESS) return 0;
  return ValueToCaller(data, size, layout, record);
}

// ids is written only when the code is found; code 273 gives 6220, 6235, 6250, 6265 and 6280.
int dmd_LookupTrayIDs(uint16_t trayCode, uint16_t ids[5]) {
  if (ids == nullptr) return 0;
  for (const TrayRow& r : kTrays) {
    if (r.code != trayCode) continue;
    std::memcpy(ids, r.ids, sizeof r.ids);
    return 1;
  }
  return 0;
}

// Searches by the first id of a row, so 6147 gives 6192 and 6207.
int dmd_GetTraySettingPair(uint16_t firstId, uint16_t* fourth, uint16_t* fifth) {
  if (fourth == nullptr || fifth == nullptr) return 0;
  for (const TrayRow& r : kTrays) {
    if (r.ids[0] != firstId) continue;
    *fourth = r.ids[3];
    *fifth = r.ids[4];
    return 1;
  }
  return 0;
}
