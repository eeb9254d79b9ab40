// Fuzzes the printer-data blobs as a printer's data holds them: the input
// lays out one blob's size value and pieces in a settings store of its own,
// which the readers then take back: the chunked blobs, the indexed blobs,
// the font substitution table, the paper-margin table and the user-setting
// record with its upgrade.
//
// Input: byte 0 the blob (0-4 the indexed blobs, 5 the fax list), byte 1
// flags (bit 0: no size value; bit 1: a size value of 3 bytes; bit 2: the
// upgrade's flag), bytes 2-5 the size value (little-endian), byte 6 the
// number of pieces (at most 8), then a 16-bit length per piece (at most
// 1024) and the pieces' bytes, taken in order from the rest.
//
// Beyond the sanitizers: a blob is handed out exactly when an independent
// model of the layout (a 4-byte size, then pieces 1, 2, ... each exactly
// 768 bytes but the last, at most 99) says it is whole, and then it holds
// the pieces' bytes in order and is as long as its size value.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/USR_Margin.h"
#include "settings/store/USR_Upgrade.h"

namespace {

struct Blob {
  const char16_t* base;
  const char16_t* size;
};
constexpr Blob kBlobs[] = {{u"FontSubTable", u"FontSubTableSize"},
                           {u"SysTTFontList", u"SysTTFontListSize"},
                           {u"PrinterData", u"PrinterDataSize"},
                           {u"UserSettingInfo", u"UserSettingInfoSize"},
                           {u"PaperMarginArray", u"PaperMarginArraySize"},
                           {u"FaxSendList", u"FaxSendListSize"}};
constexpr uint32_t kPiece = 768, kMaxPieces = 99;

std::u16string Name(const char16_t* base, uint32_t k) {
  std::u16string n = base;
  for (char c : std::to_string(k)) n += static_cast<char16_t>(c);
  return n;
}

// One printer in a store of the harness's own, made on first use.
HANDLE Printer() {
  static HANDLE printer = [] {
    static char dir[] = "/tmp/fuzz_blobs_XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    std::atexit([] { std::system((std::string("rm -rf '") + dir + "'").c_str()); });
    setenv("VOR_STORE_DB", (std::string(dir) + "/store.db").c_str(), 1);
    STO_Reset();
    STO_SetUserId(-1);
    STO_DriverSpec d{u"Blob driver", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", u"/nonexistent/X.DDD",
                     u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
    STO_PrinterSpec p{u"Blobs", u"Blob driver", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = 0;
    if (STO_AddDriver(d) != ERROR_SUCCESS || STO_AddPrinter(p) != ERROR_SUCCESS || !OpenPrinterW(u"Blobs", &h, &all))
      std::abort();
    return h;
  }();
  return printer;
}

// The values an input wrote, taken away before the next one.
std::vector<std::u16string>& Written() {
  static std::vector<std::u16string> names;
  return names;
}

void Put(HANDLE printer, const std::u16string& name, DWORD type, const uint8_t* bytes, size_t n) {
  if (SetPrinterDataW(printer, name.c_str(), type, bytes, static_cast<DWORD>(n)) == ERROR_SUCCESS)
    Written().push_back(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  HANDLE printer = Printer();
  for (const std::u16string& n : Written()) DeletePrinterDataW(printer, n.c_str());
  Written().clear();

  const Blob& blob = kBlobs[data[0] % 6];
  const uint8_t flags = data[1];
  uint32_t sizeValue = 0;
  std::memcpy(&sizeValue, data + 2, 4);
  const uint32_t count = data[6] % 9u;
  size_t at = 7;
  std::vector<std::vector<uint8_t>> pieces;
  std::vector<size_t> lengths;
  for (uint32_t k = 0; k < count; ++k) {
    size_t n = 0;
    if (at + 2 <= size) {
      n = (data[at] | data[at + 1] << 8) % 1025u;
      at += 2;
    }
    lengths.push_back(n);
  }
  for (size_t n : lengths) {
    std::vector<uint8_t> piece(n);
    for (size_t i = 0; i < n; ++i) piece[i] = at < size ? data[at++] : static_cast<uint8_t>(i);
    pieces.push_back(std::move(piece));
  }
  if ((flags & 1) == 0) Put(printer, blob.size, REG_DWORD, data + 2, (flags & 2) != 0 ? 3 : 4);
  for (uint32_t k = 0; k < count; ++k) Put(printer, Name(blob.base, k + 1), REG_BINARY, pieces[k].data(), pieces[k].size());

  // The model: the blob is whole when its size has 4 bytes and each of its
  // pieces is there with exactly the length its place gives it.
  const bool indexed = data[0] % 6 != 5;
  bool whole = (flags & 3) == 0 && (uint64_t{sizeValue} + kPiece - 1) / kPiece <= kMaxPieces && !(indexed && sizeValue == 0);
  std::vector<uint8_t> expected;
  for (uint32_t k = 0; whole && expected.size() < sizeValue; ++k) {
    const size_t want = sizeValue - expected.size() < kPiece ? sizeValue - expected.size() : kPiece;
    whole = k < count && pieces[k].size() == want;
    if (whole) expected.insert(expected.end(), pieces[k].begin(), pieces[k].end());
  }

  if (!indexed) {
    void* got = nullptr;
    uint32_t length = 0;
    const int read = pdb_ReadFaxSendList(printer, &got, &length);
    if ((read != 0) != whole) __builtin_trap();
    if (read != 0 && (length != expected.size() || (length != 0 && std::memcmp(got, expected.data(), length) != 0)))
      __builtin_trap();
    GlobalFree(got);
    return 0;
  }
  const int index = data[0] % 6;
  uint32_t length = 0;
  const int sized = pdb_ReadIndexedData(printer, index, nullptr, &length);
  if (sized != 0 && length != sizeValue) __builtin_trap();
  std::vector<uint8_t> buffer(sized != 0 ? length : 1);
  uint32_t room = static_cast<uint32_t>(buffer.size());
  const int read = pdb_ReadIndexedData(printer, index, buffer.data(), &room);
  if ((read != 0) != whole) __builtin_trap();
  if (read != 0 && (room != expected.size() || std::memcmp(buffer.data(), expected.data(), room) != 0))
    __builtin_trap();
  if (index == kIndexFontSubTable) GlobalFree(pdb_ReadFontSubTable(printer));
  if (index == kIndexPaperMargins) usr_FreePaperMarginTable(usr_LoadPaperMarginTable(printer));
  if (index == kIndexUserSettingInfo && read != 0) {
    uint8_t record[kUserSettingInfoSize] = {};
    (void)usr_UpgradeUserSettingInfo(buffer.data(), room, record, (flags & 4) != 0 ? 1 : 0);
  }
  return 0;
}
