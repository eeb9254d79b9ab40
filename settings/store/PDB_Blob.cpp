// Printer-data blobs and the settings file.
#include "settings/store/PDB_Blob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/USR_Store.h"
#include "settings/sys/SYS_Misc.h"

namespace {

constexpr char16_t kNdevTag[] = u"NDEV001";
constexpr char16_t kQlwTag[] = u"QLWINFO";
constexpr char16_t kNdevName[] = u"N_Dev";
constexpr char16_t kNdevSizeName[] = u"N_DevSize";
constexpr char16_t kQlwName[] = u"QLWInfo";
constexpr char16_t kQlwSizeName[] = u"QLWInfoSize";
constexpr char16_t kFaxName[] = u"FaxSendList";
constexpr char16_t kFaxSizeName[] = u"FaxSendListSize";

struct IndexNames {
  const char16_t* size;
  const char16_t* base;
};
constexpr IndexNames kIndexed[] = {{u"FontSubTableSize", u"FontSubTable"},
                                   {u"SysTTFontListSize", u"SysTTFontList"},
                                   {u"PrinterDataSize", u"PrinterData"},
                                   {u"UserSettingInfoSize", u"UserSettingInfo"},
                                   {u"PaperMarginArraySize", u"PaperMarginArray"}};

// Counted in 64 bits: a size near 2^32 read from printer data would wrap
// to a few pieces and pass the limit, and a reader would then size its
// buffer by it.
uint32_t Pieces(uint32_t size) { return static_cast<uint32_t>((uint64_t{size} + kPdbPieceBytes - 1) / kPdbPieceBytes); }

std::u16string PieceName(const char16_t* base, uint32_t k) {
  std::u16string name = base;
  for (char c : std::to_string(k)) name += static_cast<char16_t>(c);
  return name;
}

uint32_t Rd32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutTag(uint8_t* p, const char16_t* tag) {
  std::memset(p, 0, kTagBytes);
  for (int i = 0; tag[i] != 0; ++i) {
    p[i * 2] = static_cast<uint8_t>(tag[i]);
    p[i * 2 + 1] = static_cast<uint8_t>(tag[i] >> 8);
  }
}
bool TagIs(const uint8_t* p, const char16_t* tag) {
  uint8_t expected[kTagBytes];
  PutTag(expected, tag);
  return std::memcmp(p, expected, kTagBytes) == 0;
}

bool ReadSize(HANDLE printer, const char16_t* name, uint32_t* size) {
  uint8_t buffer[4] = {};
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, name, &type, buffer, 4, &needed) != ERROR_SUCCESS || needed != 4) return false;
  *size = Rd32(buffer);
  return true;
}

// Reads the n pieces of a value of size bytes into place; each piece must
// have exactly the size its place gives it.
bool ReadPieces(HANDLE printer, const char16_t* base, uint8_t* out, uint32_t size) {
  uint32_t done = 0;
  for (uint32_t k = 1; done < size; ++k) {
    const uint32_t want = size - done < kPdbPieceBytes ? size - done : kPdbPieceBytes;
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, PieceName(base, k).c_str(), &type, out + done, want, &needed) != ERROR_SUCCESS ||
        needed != want)
      return false;
    done += want;
  }
  return true;
}

// The size value and the pieces as one change, so that no failure between
// them leaves a new size over old pieces.
bool WriteChunked(HANDLE printer, const void* data, uint32_t size, const char16_t* base, const char16_t* sizeName) {
  if (Pieces(size) > kPdbMaxPieces || (data == nullptr && size != 0) || base == nullptr || sizeName == nullptr)
    return false;
  if (STO_BeginChange() != ERROR_SUCCESS) return false;
  uint8_t sizeBytes[4];
  Put32(sizeBytes, size);
  bool ok = SetPrinterDataW(printer, sizeName, REG_DWORD, sizeBytes, 4) == ERROR_SUCCESS;
  const auto* p = static_cast<const uint8_t*>(data);
  for (uint32_t k = 1, done = 0; ok && done < size; ++k) {
    const uint32_t n = size - done < kPdbPieceBytes ? size - done : kPdbPieceBytes;
    ok = SetPrinterDataW(printer, PieceName(base, k).c_str(), REG_BINARY, p + done, n) == ERROR_SUCCESS;
    done += n;
  }
  return STO_EndChange(ok ? 1 : 0) == ERROR_SUCCESS && ok;
}

// Parsing the tagged records: each advances the cursor past its record.
struct Cursor {
  const uint8_t* p;
  size_t left;
};

bool ParseDevmodeRecord(Cursor* c, HANDLE printer, uint8_t* partB) {
  if (c->left < kNdevHeaderSize || !TagIs(c->p, kNdevTag)) return false;
  const uint32_t version = Rd32(c->p + 16);
  const uint32_t length = Rd32(c->p + 20);
  // A body longer than part B would overflow it.
  if (version > kNdevVersion || length > kPrivatePartBSize || c->left - kNdevHeaderSize < length) return false;
  if (version < kNdevVersion) {
    if (printer == 0 || dmd_GetDefaultPrivatePart(printer, partB) == 0) return false;
  }
  std::memcpy(partB, c->p + kNdevHeaderSize, length);
  partB[0] = static_cast<uint8_t>(kNdevVersion);
  partB[1] = static_cast<uint8_t>(kNdevVersion >> 8);
  c->p += kNdevHeaderSize + length;
  c->left -= kNdevHeaderSize + length;
  return true;
}

bool ParseWatermarkRecord(Cursor* c, void** body, uint32_t* length) {
  if (c->left < kQlwHeaderSize || !TagIs(c->p, kQlwTag)) return false;
  const uint32_t w = Rd32(c->p + 16);
  if (c->left - kQlwHeaderSize < w) return false;
  *body = nullptr;
  *length = w;
  if (w > 0) {
    *body = GlobalAlloc(GPTR, w);
    if (*body == nullptr) return false;
    std::memcpy(*body, c->p + kQlwHeaderSize, w);
  }
  c->p += kQlwHeaderSize + w;
  c->left -= kQlwHeaderSize + w;
  return true;
}

bool ParseFaxRecord(Cursor* c, void** list) {
  if (c->left < kFaxListHeaderSize || !TagIs(c->p, kFaxListTag)) return false;
  const size_t size = kFaxListHeaderSize + size_t{kFaxEntrySize} * Rd16(c->p + kFaxListCountOffset);
  if (c->left != size) return false;
  *list = GlobalAlloc(GPTR, size);
  if (*list == nullptr) return false;
  std::memcpy(*list, c->p, size);
  c->p += size;
  c->left = 0;
  return true;
}

std::vector<uint8_t> DevmodeRecord(const uint8_t* partB, const void* faxList, uint16_t faxLength) {
  std::vector<uint8_t> b(kNdevHeaderSize + kPrivatePartBSize + (faxList != nullptr ? faxLength : 0));
  PutTag(b.data(), kNdevTag);
  Put32(b.data() + 16, kNdevVersion);
  Put32(b.data() + 20, kPrivatePartBSize);
  std::memcpy(b.data() + kNdevHeaderSize, partB, kPrivatePartBSize);
  if (faxList != nullptr) std::memcpy(b.data() + kNdevHeaderSize + kPrivatePartBSize, faxList, faxLength);
  return b;
}

std::vector<uint8_t> WatermarkRecord(const void* watermark, uint32_t length) {
  std::vector<uint8_t> b(kQlwHeaderSize + length);
  PutTag(b.data(), kQlwTag);
  Put32(b.data() + 16, length);
  if (length != 0) std::memcpy(b.data() + kQlwHeaderSize, watermark, length);
  return b;
}

std::string Utf8Path(const char16_t* name) {
  std::string path;
  if (!CP_Utf16ToUtf8(name, &path)) path.clear();
  return path;
}

bool WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A settings file is a few tens of kilobytes; the name comes with the
// caller's device mode, so it may name anything: only a regular file is
// read, opened without waiting (a FIFO with no writer must not hold up the
// print), and never more than this.
constexpr off_t kSettingsFileLimit = off_t{1} << 20;

bool ReadWhole(const std::string& path, std::vector<uint8_t>* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kSettingsFileLimit) {
    ::close(fd);
    return false;
  }
  uint8_t buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->insert(out->end(), buffer, buffer + n);
    if (out->size() > static_cast<size_t>(kSettingsFileLimit)) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

bool StoreBlob(HANDLE printer, DDD_MODEL* model, int kind, const std::vector<uint8_t>& blob, const char16_t* name,
               const char16_t* sizeName) {
  if (kind == kStorePrinterData)
    return pdb_WriteChunkedData(printer, blob.data(), static_cast<uint32_t>(blob.size()), name, sizeName) != 0;
  if (kind == kStoreUser)
    return pdb_WriteUserBlob(printer, model, blob.data(), static_cast<uint32_t>(blob.size()), name, sizeName) != 0;
  return false;
}

bool LoadBlob(HANDLE printer, DDD_MODEL* model, int kind, void** blob, uint32_t* size, const char16_t* name,
              const char16_t* sizeName) {
  if (kind == kStorePrinterData) return pdb_ReadChunkedData(printer, blob, size, name, sizeName) != 0;
  if (kind == kStoreUser) return pdb_ReadUserBlob(printer, model, blob, size, name, sizeName) != 0;
  return false;
}

// How many bytes of a fax list its block holds: the count must fit it.
bool FaxListFits(const void* list, uint32_t* count) {
  if (list == nullptr) return false;
  const size_t size = GlobalSize(list);
  if (size < kFaxListHeaderSize) return false;
  const auto* p = static_cast<const uint8_t*>(list);
  *count = Rd16(p + 16);
  return kFaxListHeaderSize + size_t{kFaxEntrySize} * *count <= size;
}

}  // namespace

int pdb_WriteChunkedData(HANDLE printer, const void* data, uint32_t size, const char16_t* base,
                         const char16_t* sizeName) {
  return WriteChunked(printer, data, size, base, sizeName) ? 1 : 0;
}

int pdb_ReadChunkedData(HANDLE printer, void** data, uint32_t* size, const char16_t* base, const char16_t* sizeName) {
  if (data == nullptr || size == nullptr || base == nullptr || sizeName == nullptr) return 0;
  *data = nullptr;
  *size = 0;
  uint32_t s = 0;
  if (!ReadSize(printer, sizeName, &s) || Pieces(s) > kPdbMaxPieces) return 0;
  auto* out = static_cast<uint8_t*>(GlobalAlloc(GPTR, s != 0 ? s : 1));
  if (out == nullptr) return 0;
  if (!ReadPieces(printer, base, out, s)) {
    GlobalFree(out);
    return 0;
  }
  *data = out;
  *size = s;
  return 1;
}

int pdb_WriteUserBlob(HANDLE printer, DDD_MODEL* model, const void* data, uint32_t length, const char16_t* valueName,
                      const char16_t* sizeName) {
  if (data == nullptr || valueName == nullptr || sizeName == nullptr) return 0;
  if (STO_BeginChange() != ERROR_SUCCESS) return 0;
  uint8_t sizeBytes[4];
  Put32(sizeBytes, length);
  const bool ok = usr_WriteSettingValue(printer, model, sizeBytes, 4, REG_DWORD, nullptr, sizeName) != 0 &&
                  usr_WriteSettingValue(printer, model, data, length, REG_BINARY, nullptr, valueName) != 0;
  return STO_EndChange(ok ? 1 : 0) == ERROR_SUCCESS && ok ? 1 : 0;
}

int pdb_ReadUserBlob(HANDLE printer, DDD_MODEL* model, void** data, uint32_t* length, const char16_t* valueName,
                     const char16_t* sizeName) {
  if (data == nullptr || length == nullptr) return 0;
  *data = nullptr;
  *length = 0;
  void* sizeBlock = nullptr;
  DWORD sizeBytes = 0;
  if (usr_QuerySettingValue(model, printer, &sizeBlock, &sizeBytes, nullptr, nullptr, sizeName) != 0) return 0;
  const bool sized = sizeBytes == 4;
  const uint32_t expected = sized ? Rd32(static_cast<const uint8_t*>(sizeBlock)) : 0;
  GlobalFree(sizeBlock);
  if (!sized) return 0;
  void* block = nullptr;
  DWORD bytes = 0;
  if (usr_QuerySettingValue(model, printer, &block, &bytes, nullptr, nullptr, valueName) != 0) return 0;
  // The data must be as long as its size value says, or the blob is not
  // the one that was written.
  if (bytes != expected) {
    GlobalFree(block);
    return 0;
  }
  *data = block;
  *length = bytes;
  return 1;
}

int pdb_ReadFaxSendList(HANDLE printer, void** data, uint32_t* length) {
  if (printer == 0 || data == nullptr || length == nullptr) return 0;
  return pdb_ReadChunkedData(printer, data, length, kFaxName, kFaxSizeName);
}

int pdb_WriteIndexedBlob(HANDLE printer, const void* data, uint32_t size, int index) {
  if (index < 0 || index > kIndexPaperMargins) return 0;
  return WriteChunked(printer, data, size, kIndexed[index].base, kIndexed[index].size) ? 1 : 0;
}

int pdb_ReadIndexedData(HANDLE printer, int index, void* buffer, uint32_t* length) {
  if (length == nullptr) return 0;
  const uint32_t room = *length;
  *length = 0;
  if (index < 0 || index > kIndexPaperMargins) return 0;
  uint32_t s = 0;
  if (!ReadSize(printer, kIndexed[index].size, &s) || s == 0 || Pieces(s) > kPdbMaxPieces) return 0;
  if (buffer == nullptr) {
    *length = s;
    return 1;
  }
  if (room < s || !ReadPieces(printer, kIndexed[index].base, static_cast<uint8_t*>(buffer), s)) return 0;
  *length = s;
  return 1;
}

int pdb_DeleteIndexedData(HANDLE printer, int index) {
  if (index < 0 || index > kIndexPaperMargins) return 0;
  uint32_t s = 0;
  if (!ReadSize(printer, kIndexed[index].size, &s)) return 1;
  if (s == 0 || Pieces(s) > kPdbMaxPieces) return 0;
  if (STO_BeginChange() != ERROR_SUCCESS) return 0;
  bool ok = true;
  for (uint32_t k = 1; ok && k <= Pieces(s); ++k)
    ok = DeletePrinterDataW(printer, PieceName(kIndexed[index].base, k).c_str()) == ERROR_SUCCESS;
  ok = ok && DeletePrinterDataW(printer, kIndexed[index].size) == ERROR_SUCCESS;
  return STO_EndChange(ok ? 1 : 0) == ERROR_SUCCESS && ok ? 1 : 0;
}

char16_t* pdb_ReadFontSubTable(HANDLE printer) {
  uint32_t length = 0;
  if (pdb_ReadIndexedData(printer, kIndexFontSubTable, nullptr, &length) == 0) return nullptr;
  // One terminator more than stored, so a damaged table still ends.
  auto* table = static_cast<char16_t*>(GlobalAlloc(GPTR, length + 4));
  if (table == nullptr) return nullptr;
  if (pdb_ReadIndexedData(printer, kIndexFontSubTable, table, &length) == 0) {
    GlobalFree(table);
    return nullptr;
  }
  return table;
}

int pdb_WriteFontSubTable(HANDLE printer, void*, const char16_t* multiString) {
  if (multiString == nullptr) return 0;
  size_t n = 0;
  while (multiString[n] != 0 || (n > 0 && multiString[n - 1] != 0)) {
    ++n;
    if (n * 2 > kPdbMaxBlobBytes) return 0;
  }
  // n: the list's final terminator, the first one that follows another
  // (or opens the list, for an empty one).
  const uint32_t bytes = static_cast<uint32_t>((n + 1) * 2);
  return pdb_WriteIndexedBlob(printer, multiString, bytes, kIndexFontSubTable);
}

char16_t* usr_GetFontSubTable(HANDLE printer) {
  char16_t* table = pdb_ReadFontSubTable(printer);
  if (table != nullptr) return table;
  DDD_MODEL* model = ddd_OpenPrinterModel(printer);
  if (model == nullptr) return nullptr;
  table = ddd_BuildFontSubTable(model);
  ddd_ClosePrinterModel(model);
  return table;
}

int usr_EnsureFontSubTable(HANDLE printer, void*, DDD_MODEL* model) {
  uint32_t length = 0;
  if (pdb_ReadIndexedData(printer, kIndexFontSubTable, nullptr, &length) != 0) return 1;
  char16_t* table = ddd_BuildFontSubTable(model);
  if (table == nullptr) return 0;
  const int ok = pdb_WriteFontSubTable(printer, nullptr, table);
  GlobalFree(table);
  return ok;
}

int pdb_WriteSettingsFile(HANDLE printer, DDD_MODEL* model, const char16_t* fileName, int storeKind,
                          const void* faxList, uint16_t faxListLength, const uint8_t* partB, const void* watermark,
                          uint32_t watermarkLength) {
  if (partB == nullptr) return 0;
  if (watermark != nullptr && watermarkLength == 0) return 0;
  if (watermark == nullptr) watermarkLength = 0;
  if (faxList != nullptr && faxListLength == 0) return 0;
  if (fileName != nullptr) {
    const std::string path = Utf8Path(fileName);
    if (path.empty()) return 0;
    // The file must exist: the settings file is made by its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return 0;
    const std::vector<uint8_t> ndev = DevmodeRecord(partB, nullptr, 0);
    const std::vector<uint8_t> qlw = WatermarkRecord(watermark, watermarkLength);
    bool ok = WriteAll(fd, ndev.data(), ndev.size()) && WriteAll(fd, qlw.data(), qlw.size());
    if (ok && faxList != nullptr) ok = WriteAll(fd, faxList, faxListLength);
    ok = ::close(fd) == 0 && ok;
    return ok ? 1 : 0;
  }
  if (printer == 0) return 0;
  if (!StoreBlob(printer, model, storeKind, DevmodeRecord(partB, faxList, faxListLength), kNdevName, kNdevSizeName))
    return 0;
  return StoreBlob(printer, model, storeKind, WatermarkRecord(watermark, watermarkLength), kQlwName, kQlwSizeName) ? 1
                                                                                                                 : 0;
}

int pdb_ReadSettingsFile(HANDLE printer, DDD_MODEL* model, const char16_t* fileName, int storeKind, void** faxList,
                         uint8_t* partB, void** watermark, uint32_t* watermarkLength) {
  if (partB == nullptr || (watermark != nullptr && watermarkLength == nullptr)) return 0;
  if (faxList != nullptr) *faxList = nullptr;
  if (watermark != nullptr) *watermark = nullptr;
  if (watermarkLength != nullptr) *watermarkLength = 0;
  void* fax = nullptr;
  void* body = nullptr;
  uint32_t bodyLength = 0;
  bool ok = false;
  if (fileName != nullptr) {
    std::vector<uint8_t> file;
    const std::string path = Utf8Path(fileName);
    if (!path.empty() && ReadWhole(path, &file)) {
      Cursor c{file.data(), file.size()};
      ok = ParseDevmodeRecord(&c, 0, partB) && ParseWatermarkRecord(&c, &body, &bodyLength);
      if (ok && faxList != nullptr && c.left > 0) ok = ParseFaxRecord(&c, &fax);
      if (ok && watermark == nullptr) {
        GlobalFree(body);
        body = nullptr;
      }
    }
  } else if (printer != 0) {
    void* blob = nullptr;
    uint32_t size = 0;
    if (LoadBlob(printer, model, storeKind, &blob, &size, kNdevName, kNdevSizeName)) {
      Cursor c{static_cast<const uint8_t*>(blob), size};
      ok = ParseDevmodeRecord(&c, printer, partB);
      if (ok && faxList != nullptr && c.left > 0) ok = ParseFaxRecord(&c, &fax);
      GlobalFree(blob);
    }
    if (ok && watermark != nullptr) {
      blob = nullptr;
      ok = LoadBlob(printer, model, storeKind, &blob, &size, kQlwName, kQlwSizeName);
      if (ok) {
        Cursor c{static_cast<const uint8_t*>(blob), size};
        ok = ParseWatermarkRecord(&c, &body, &bodyLength);
      }
      GlobalFree(blob);
    }
  }
  if (!ok) {
    GlobalFree(fax);
    GlobalFree(body);
    return 0;
  }
  if (faxList != nullptr) *faxList = fax;
  if (watermark != nullptr) {
    *watermark = body;
    *watermarkLength = bodyLength;
  }
  return 1;
}

int pdb_CopyFaxListHeader(const void* faxList, void* destination) {
  if (faxList == nullptr || destination == nullptr || GlobalSize(faxList) < kFaxListHeaderSize) return 0;
  std::memcpy(destination, faxList, kFaxListHeaderSize);
  return 1;
}

int pdb_GetFaxEntryPtr(int flag, const void* faxList, uint32_t index, const uint8_t** out) {
  if (out == nullptr || faxList == nullptr) return 0;
  *out = nullptr;
  if (flag == 0) {
    *out = static_cast<const uint8_t*>(faxList);
    return 1;
  }
  uint32_t count = 0;
  if (flag != 1 || !FaxListFits(faxList, &count) || index >= count) return 0;
  *out = static_cast<const uint8_t*>(faxList) + kFaxListHeaderSize + size_t{kFaxEntrySize} * index;
  return 1;
}

void* pdb_LoadFaxSendList(HANDLE printer, void*, uint32_t size, const void* list, uint16_t* count) {
  void* block = nullptr;
  uint32_t bytes = 0;
  if (list != nullptr) {
    block = GlobalAlloc(GPTR, size != 0 ? size : 1);
    if (block == nullptr) return nullptr;
    std::memcpy(block, list, size);
    bytes = size;
  } else if (pdb_ReadFaxSendList(printer, &block, &bytes) == 0) {
    return nullptr;
  }
  if (bytes < kFaxListHeaderSize || !TagIs(static_cast<const uint8_t*>(block), kFaxListTag)) {
    GlobalFree(block);
    return nullptr;
  }
  if (count != nullptr) *count = Rd16(static_cast<const uint8_t*>(block) + kFaxListCountOffset);
  return block;
}

int pdb_GetFaxEntry(const void* faxList, uint32_t index, void* destination) {
  const uint8_t* entry = nullptr;
  if (destination == nullptr || pdb_GetFaxEntryPtr(1, faxList, index, &entry) == 0) return 0;
  std::memcpy(destination, entry, kFaxEntrySize);
  return 1;
}
