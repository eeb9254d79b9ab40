// Chunked printer data read back through the sqlite3 tool, the settings
// file checked by a reader of the record layout, and both stores.
#include "settings/store/PDB_Blob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/globalmem/GlobalMem.h"
#include "settings/store/USR_Store.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/store/tests/StoreTestSupport.h"

namespace {

class BlobTest : public PrinterStoreTest {
 protected:
  // The pieces of a blob as the database holds them, in piece order.
  std::string StoredPieces(const std::string& base) {
    // Pieces are numbered from 1 and the walk ends at the first missing number, so a piece behind
    // a gap isn't seen. The bar after each piece makes the cut positions part of the comparison,
    // and pop_back drops the newline that the query output ends with.
    std::string all;
    for (int k = 1;; ++k) {
      std::string hex = Sql("SELECT hex(data) FROM vals WHERE name='" + base + std::to_string(k) + "';");
      if (hex.empty()) return all;
      hex.pop_back();
      all += hex + "|";
    }
  }
  // Each call replaces the same file, so an earlier path now names the new contents. The stream is
  // a temporary that closes at the end of its statement, so the bytes are on disk before the path
  // is returned. An empty vector still creates the file, which pdb_WriteSettingsFile needs to
  // find.
  std::string TempFile(const std::vector<uint8_t>& bytes) {
    const std::string path = dir_ + "/settings.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

TEST_F(BlobTest, BlobsAreCutIntoPiecesOf768Bytes) {
  struct Case {
    uint32_t size, pieces;
  } cases[] = {{0, 0}, {1, 1}, {768, 1}, {769, 2}, {1536, 2}, {76032, 99}};
  // The sizes sit on both sides of the piece boundaries: 768 fills one piece, 769 needs a second
  // one for a single byte, and 76032 is 99 times 768, the largest size accepted.
  for (const Case& c : cases) {
    const std::vector<uint8_t> data = Pattern(c.size, c.size);
    ASSERT_EQ(1, pdb_WriteChunkedData(printer_, data.data(), c.size, u"Blob", u"BlobSize")) << c.size;
    const std::string pieces = StoredPieces("Blob");
    std::string expected;
    for (uint32_t k = 0; k < c.pieces; ++k) {
      const size_t from = size_t{k} * 768;
      expected += Hex(std::vector<uint8_t>(data.begin() + from, data.begin() + std::min<size_t>(from + 768, c.size))) + "|";
    }
    // Sizes grow from case to case, so no earlier blob leaves a piece.
    EXPECT_EQ(expected, pieces) << c.size;
    // The size is stored as a little-endian DWORD. 76032 is 0x12900, so its bytes are 00 29 01 00;
    // the top byte is fixed at 0 because no size here reaches 2^24.
    const std::vector<uint8_t> le = {static_cast<uint8_t>(c.size), static_cast<uint8_t>(c.size >> 8),
                                     static_cast<uint8_t>(c.size >> 16), 0};
    EXPECT_EQ(Hex(le) + "\n", Sql("SELECT hex(data) FROM vals WHERE name='BlobSize' AND type=4;"));
    void* back = nullptr;
    // Starts at 9 so that the empty blob has to report its size of 0 itself.
    uint32_t size = 9;
    ASSERT_EQ(1, pdb_ReadChunkedData(printer_, &back, &size, u"Blob", u"BlobSize")) << c.size;
    ASSERT_EQ(c.size, size);
    // An empty vector's data() may be null, which memcmp must not be given even for a length of 0.
    if (c.size != 0) {
      EXPECT_EQ(0, std::memcmp(back, data.data(), c.size));
    }
    GlobalFree(back);
  }
  // One byte over the limit would need piece 100. The refusal has to come first, because a partial
  // write would leave pieces or a size value behind.
  const std::vector<uint8_t> big(76033, 1);
  EXPECT_EQ(0, pdb_WriteChunkedData(printer_, big.data(), 76033, u"Big", u"BigSize"));
  EXPECT_EQ("0\n", Sql("SELECT count(*) FROM vals WHERE name GLOB 'Big*';")) << "refused before any write";
}

TEST_F(BlobTest, DamagedChunkedValuesAreRefused) {
  const std::vector<uint8_t> data = Pattern(2000, 7);
  ASSERT_EQ(1, pdb_WriteChunkedData(printer_, data.data(), 2000, u"Blob", u"BlobSize"));
  // The 2000 bytes make pieces of 768, 768 and 464, while 3072 is exactly four full pieces, so the
  // reader goes looking for a Blob4 that was never written.
  const uint8_t fourPieces[4] = {0x00, 0x0C, 0, 0};  // 3072 bytes: a fourth piece that is missing
  ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, u"BlobSize", REG_DWORD, fourPieces, 4));
  void* back = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(0, pdb_ReadChunkedData(printer_, &back, &size, u"Blob", u"BlobSize"));
  EXPECT_EQ(nullptr, back);
  const uint8_t hundredPieces[4] = {0x01, 0x29, 0x01, 0};  // 76,033 bytes
  ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, u"BlobSize", REG_DWORD, hundredPieces, 4));
  EXPECT_EQ(0, pdb_ReadChunkedData(printer_, &back, &size, u"Blob", u"BlobSize"));
  const uint8_t shortPiece[4] = {0xD0, 0x07, 0, 0};  // 2000 again, but piece 3 cut short
  ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, u"BlobSize", REG_DWORD, shortPiece, 4));
  // Piece 3 must hold the remaining 464 bytes, so 100 bytes contradict the size value even though
  // every piece exists.
  ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, u"Blob3", REG_BINARY, data.data(), 100));
  EXPECT_EQ(0, pdb_ReadChunkedData(printer_, &back, &size, u"Blob", u"BlobSize"));
  // Sizes whose piece count would wrap 32 bits are as far past the limit
  // as they look, for every reader; the font table's room would wrap too.
  for (const uint32_t huge : {0xFFFFFFFFu, 0xFFFFFE00u}) {
    // Rounding up in 32 bits as (size + 767) / 768 turns 0xFFFFFE00 into 255 / 768, which is 0
    // pieces, and such a size would then pass a limit on the piece count.
    SCOPED_TRACE(huge);
    uint8_t hugeSize[4];
    std::memcpy(hugeSize, &huge, 4);
    ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, u"BlobSize", REG_DWORD, hugeSize, 4));
    EXPECT_EQ(0, pdb_ReadChunkedData(printer_, &back, &size, u"Blob", u"BlobSize"));
    ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, u"FontSubTableSize", REG_DWORD, hugeSize, 4));
    // The first piece is present and full, so the refusal has to come from the size and not from
    // an absent piece.
    ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, u"FontSubTable1", REG_BINARY, data.data(), 768));
    uint32_t length = 0;
    EXPECT_EQ(0, pdb_ReadIndexedData(printer_, kIndexFontSubTable, nullptr, &length));
    EXPECT_EQ(nullptr, pdb_ReadFontSubTable(printer_));
  }
}

TEST_F(BlobTest, IndexedDataSizesReadsAndDeletes) {
  uint32_t length = 0;
  EXPECT_EQ(0, pdb_ReadIndexedData(printer_, kIndexPaperMargins, nullptr, &length));
  EXPECT_EQ(1, pdb_DeleteIndexedData(printer_, kIndexPaperMargins)) << "nothing stored";
  // Writing zero bytes still stores a size value. The indexed read fails on it as it does on a
  // missing table, but the chunked read succeeds with size 0 and so tells the two apart.
  ASSERT_EQ(1, pdb_WriteIndexedBlob(printer_, nullptr, 0, kIndexPaperMargins));
  EXPECT_EQ(0, pdb_ReadIndexedData(printer_, kIndexPaperMargins, nullptr, &length)) << "an empty table fails";
  void* back = nullptr;
  uint32_t size = 9;
  ASSERT_EQ(1, pdb_ReadChunkedData(printer_, &back, &size, u"PaperMarginArray", u"PaperMarginArraySize"));
  EXPECT_EQ(0u, size);
  GlobalFree(back);
  // Deleting an empty table returns 0, whereas deleting one that was never stored returned 1
  // above.
  EXPECT_EQ(0, pdb_DeleteIndexedData(printer_, kIndexPaperMargins));

  const std::vector<uint8_t> data = Pattern(1000, 3);
  ASSERT_EQ(1, pdb_WriteIndexedBlob(printer_, data.data(), 1000, kIndexPrinterData));
  // With a null buffer the length is output only and receives the stored size.
  ASSERT_EQ(1, pdb_ReadIndexedData(printer_, kIndexPrinterData, nullptr, &length));
  EXPECT_EQ(1000u, length);
  std::vector<uint8_t> buffer(1200);
  // With a buffer, length is its capacity going in and the stored size coming out. A capacity one
  // byte short fails and sets length to 0, not to the size needed, so it must be set again before
  // the next call.
  length = 999;
  EXPECT_EQ(0, pdb_ReadIndexedData(printer_, kIndexPrinterData, buffer.data(), &length));
  EXPECT_EQ(0u, length);
  length = 1200;
  ASSERT_EQ(1, pdb_ReadIndexedData(printer_, kIndexPrinterData, buffer.data(), &length));
  EXPECT_EQ(1000u, length);
  EXPECT_EQ(0, std::memcmp(buffer.data(), data.data(), 1000));
  ASSERT_EQ(1, pdb_DeleteIndexedData(printer_, kIndexPrinterData));
  EXPECT_EQ("0\n", Sql("SELECT count(*) FROM vals WHERE name GLOB 'PrinterData*';"));
  EXPECT_EQ(0, pdb_WriteIndexedBlob(printer_, data.data(), 10, 5));

  // The literal's own terminator follows the last written zero, which gives the two zeros that end
  // the list. That makes 29 units, or 58 bytes.
  const char16_t table[] = u"Arial\0Helvetica\0Times\0Roman\0";
  ASSERT_EQ(1, pdb_WriteFontSubTable(printer_, nullptr, table));
  ASSERT_EQ(1, pdb_ReadIndexedData(printer_, kIndexFontSubTable, nullptr, &length));
  EXPECT_EQ(sizeof table, length) << "stored with the list's final terminator";
  char16_t* read = pdb_ReadFontSubTable(printer_);
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(0, std::memcmp(read, table, sizeof table));
  GlobalFree(read);
}

// The settings file as its record layout describes it.
struct ParsedFile {
  bool ok = false;
  uint32_t version = 0, bodyLength = 0, watermarkLength = 0;
  // Offset just past the watermark bytes. It equals the file size when no fax list follows.
  size_t faxAt = 0;
};
// Walks the file independently of the library: a 16-byte tag, version at 16, body length at 20 and
// the body from 24, then a second 16-byte tag, the watermark length and the watermark bytes.
// Whatever remains is the fax list. Any mismatch returns with ok still false.
ParsedFile ReadLayout(const std::vector<uint8_t>& f) {
  // Compares seven UTF-16 letters and a zero, 16 bytes in all, without a bounds check. Callers
  // must test the file size first, which the order of their || conditions does.
  auto tag = [&](size_t at, const char* text) {
    for (size_t i = 0; i < 8; ++i) {
      const char c = i < 7 ? text[i] : 0;
      if (f[at + 2 * i] != static_cast<uint8_t>(c) || f[at + 2 * i + 1] != 0) return false;
    }
    return true;
  };
  // The top byte is widened before its shift, since as an int it could run into the sign bit.
  auto u32 = [&](size_t at) { return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (uint32_t{f[at + 3]} << 24); };
  ParsedFile p;
  if (f.size() < 24 || !tag(0, "NDEV001")) return p;
  p.version = u32(16);
  p.bodyLength = u32(20);
  const size_t q = 24 + p.bodyLength;
  if (f.size() < q + 20 || !tag(q, "QLWINFO")) return p;
  p.watermarkLength = u32(q + 16);
  p.faxAt = q + 20 + p.watermarkLength;
  p.ok = p.faxAt <= f.size();
  return p;
}

// A header of 1442 bytes and 742 for each entry, so two entries make 2926. Only the tag and the
// count are real and the rest is pattern, seeded by n so that lists differ. Callers cast the size
// to uint16_t, which holds for up to 86 entries.
std::vector<uint8_t> FaxList(uint16_t n) {
  std::vector<uint8_t> list = Pattern(1442 + 742 * size_t{n}, n + 11);
  const char16_t tag[] = u"DFAX001";
  std::memset(list.data(), 0, 16);
  for (int i = 0; i < 7; ++i) list[i * 2] = static_cast<uint8_t>(tag[i]);
  list[16] = static_cast<uint8_t>(n);
  list[17] = static_cast<uint8_t>(n >> 8);
  return list;
}

TEST_F(BlobTest, SettingsFileRoundTripsAndReadsAsItsLayout) {
  const std::vector<uint8_t> partB = Pattern(kPrivatePartBSize, 5);
  const std::vector<uint8_t> watermark = Pattern(10, 6);
  const std::string path = TempFile({});
  const std::u16string name = DDD_Wide(path);
  // Zero entries still give a list, its header alone, which must come back as a block and not as
  // null.
  for (uint16_t n : {0, 2}) {
    const std::vector<uint8_t> fax = FaxList(n);
    ASSERT_EQ(1, pdb_WriteSettingsFile(0, nullptr, name.c_str(), 0, fax.data(), static_cast<uint16_t>(fax.size()),
                                       partB.data(), watermark.data(), 10));
    const std::vector<uint8_t> file = DDD_ReadBytes(path);
    const ParsedFile p = ReadLayout(file);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(kNdevVersion, p.version);
    EXPECT_EQ(kPrivatePartBSize, p.bodyLength);
    EXPECT_EQ(10u, p.watermarkLength);
    // The list has no length field in the file: it runs from the end of the watermark to the end
    // of the file, so a stray byte at the end would show up here.
    EXPECT_EQ(fax, std::vector<uint8_t>(file.begin() + static_cast<long>(p.faxAt), file.end()));

    std::vector<uint8_t> back(kPrivatePartBSize);
    void* faxBack = nullptr;
    void* wmBack = nullptr;
    uint32_t wmLength = 0;
    ASSERT_EQ(1, pdb_ReadSettingsFile(0, nullptr, name.c_str(), 0, &faxBack, back.data(), &wmBack, &wmLength));
    // The first two bytes of part B are checked against 21048 rather than the pattern, which is
    // why the comparison below starts at offset 2.
    EXPECT_EQ(21048, back[0] | (back[1] << 8));
    EXPECT_EQ(0, std::memcmp(back.data() + 2, partB.data() + 2, kPrivatePartBSize - 2));
    ASSERT_EQ(10u, wmLength);
    EXPECT_EQ(0, std::memcmp(wmBack, watermark.data(), 10));
    ASSERT_NE(nullptr, faxBack);
    // The read call returns no length for the fax list, so the block's own size is how a caller
    // learns it. It must therefore be exact.
    EXPECT_EQ(fax.size(), GlobalSize(faxBack));
    EXPECT_EQ(0, std::memcmp(faxBack, fax.data(), fax.size()));
    GlobalFree(faxBack);
    GlobalFree(wmBack);
  }
}

TEST_F(BlobTest, SettingsFilesThatBreakTheLayoutAreRefused) {
  const std::vector<uint8_t> partB = Pattern(kPrivatePartBSize, 5);
  const std::string path = TempFile({});
  const std::u16string name = DDD_Wide(path);
  ASSERT_EQ(1, pdb_WriteSettingsFile(0, nullptr, name.c_str(), 0, nullptr, 0, partB.data(), nullptr, 0));
  const std::vector<uint8_t> plain = DDD_ReadBytes(path);
  // Pins the offsets that the cases below rely on: the version at 16, the body length at 20, and a
  // watermark record that is exactly the last 20 bytes.
  ASSERT_EQ(24u + kPrivatePartBSize + 20u, plain.size());
  const std::vector<uint8_t> fax = FaxList(1);
  // Each case alters a copy of the plain file. After the watermark record only nothing or one
  // whole fax list is accepted. The versions tried, 0x4004 (16388) and 0x5239 (21049), lie on
  // either side of the current 21048, and in a file both are refused. The fax member says whether
  // a list must be handed out.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int result;
    bool fax;
  } cases[] = {
      {"ends after the watermark record", plain, 1, false},
      {"one fax list after it", [&] { auto f = plain; f.insert(f.end(), fax.begin(), fax.end()); return f; }(), 1, true},
      {"a fax list and a byte more", [&] { auto f = plain; f.insert(f.end(), fax.begin(), fax.end()); f.push_back(0); return f; }(), 0, false},
      {"a byte after the watermark record", [&] { auto f = plain; f.push_back(0); return f; }(), 0, false},
      {"an older device-mode record", [&] { auto f = plain; f[16] = 0x04; f[17] = 0x40; return f; }(), 0, false},
      {"a newer one", [&] { auto f = plain; f[16] = 0x39; f[17] = 0x52; return f; }(), 0, false},
      {"a body longer than part B", [&] { auto f = plain; f[20] = 0x89; f[21] = 0x0F; f.resize(f.size() + 1); return f; }(), 0, false},
      {"no watermark record", std::vector<uint8_t>(plain.begin(), plain.end() - 20), 0, false},
      {"a wrong tag", [&] { auto f = plain; f[2] = 'M'; return f; }(), 0, false},
  };
  for (const Case& c : cases) {
    const std::string p = TempFile(c.file);
    const std::u16string n = DDD_Wide(p);
    std::vector<uint8_t> back(kPrivatePartBSize);
    // Starts non-null so that each result without a list has to reset it. If it were left alone,
    // the check below would fail and GlobalFree would be given a bogus pointer.
    void* faxBack = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.result, pdb_ReadSettingsFile(0, nullptr, n.c_str(), 0, &faxBack, back.data(), nullptr, nullptr))
        << c.what;
    EXPECT_EQ(c.fax, faxBack != nullptr) << c.what;
    GlobalFree(faxBack);
  }
  EXPECT_EQ(0, pdb_WriteSettingsFile(0, nullptr, DDD_Wide(dir_ + "/missing.bin").c_str(), 0, nullptr, 0,
                                     partB.data(), nullptr, 0))
      << "the file must exist";
  EXPECT_EQ(0, pdb_WriteSettingsFile(0, nullptr, name.c_str(), 0, nullptr, 0, nullptr, nullptr, 0));
  // A list pointer with size 0 is refused, while a null pointer with size 0, as in the first write
  // above, simply means no list.
  EXPECT_EQ(0, pdb_WriteSettingsFile(0, nullptr, name.c_str(), 0, fax.data(), 0, partB.data(), nullptr, 0));
}

// The file name arrives with a caller's device mode: what is not a regular
// file is not read, and a FIFO without a writer does not
// hold the caller up.
TEST_F(BlobTest, OnlyARegularFileOfBoundedSizeIsReadAsASettingsFile) {
  const std::string fifo = dir_ + "/settings.fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // A plain open of the FIFO would block, and reading /dev/zero never reaches an end, so a reader
  // without these checks would hang the test rather than fail it. The directory can be opened but
  // holds no file data.
  for (const std::string& path : {fifo, std::string("/dev/zero"), dir_}) {
    std::vector<uint8_t> back(kPrivatePartBSize);
    EXPECT_EQ(0, pdb_ReadSettingsFile(0, nullptr, DDD_Wide(path).c_str(), 0, nullptr, back.data(), nullptr, nullptr))
        << path;
  }
}

TEST_F(BlobTest, BothStoresRoundTripAndUpgradeOldRecords) {
  const std::vector<uint8_t> partB = Pattern(kPrivatePartBSize, 9);
  const std::vector<uint8_t> watermark = Pattern(300, 10);
  const std::vector<uint8_t> fax = FaxList(3);
  // A null file name selects a store by kind instead. Both kinds must return the same three parts,
  // so callers can treat them alike.
  for (int kind : {kStorePrinterData, kStoreUser}) {
    ASSERT_EQ(1, pdb_WriteSettingsFile(printer_, model_, nullptr, kind, fax.data(), static_cast<uint16_t>(fax.size()),
                                       partB.data(), watermark.data(), 300))
        << kind;
    std::vector<uint8_t> back(kPrivatePartBSize);
    void* faxBack = nullptr;
    void* wmBack = nullptr;
    uint32_t wmLength = 0;
    ASSERT_EQ(1, pdb_ReadSettingsFile(printer_, model_, nullptr, kind, &faxBack, back.data(), &wmBack, &wmLength));
    EXPECT_EQ(0, std::memcmp(back.data() + 2, partB.data() + 2, kPrivatePartBSize - 2)) << kind;
    ASSERT_EQ(300u, wmLength);
    EXPECT_EQ(0, std::memcmp(wmBack, watermark.data(), 300));
    ASSERT_NE(nullptr, faxBack);
    EXPECT_EQ(0, std::memcmp(faxBack, fax.data(), fax.size()));
    GlobalFree(faxBack);
    GlobalFree(wmBack);
  }
  EXPECT_EQ("1\n", Sql("SELECT count(*) FROM vals WHERE name='N_DevSize' AND type=4 AND key IN "
                       "(SELECT id FROM keys WHERE name='PrinterDriverData');"));
  // A kind that names no store is refused.
  EXPECT_EQ(0, pdb_WriteSettingsFile(printer_, model_, nullptr, 4, nullptr, 0, partB.data(), nullptr, 0));

  // A record of an older format from printer data: the model's defaults
  // overlaid by the stored bytes.
  std::vector<uint8_t> old(24 + 100);
  const char16_t tag[] = u"NDEV001";
  for (int i = 0; i < 7; ++i) old[i * 2] = static_cast<uint8_t>(tag[i]);
  old[16] = 0x04;
  old[17] = 0x40;  // 16388
  old[20] = 100;
  for (size_t i = 24; i < old.size(); ++i) old[i] = 0x11;
  // Written straight into the store, because pdb_WriteSettingsFile would stamp the current version
  // on it.
  ASSERT_EQ(1, pdb_WriteChunkedData(printer_, old.data(), static_cast<uint32_t>(old.size()), u"N_Dev", u"N_DevSize"));
  std::vector<uint8_t> back(kPrivatePartBSize);
  ASSERT_EQ(1, pdb_ReadSettingsFile(printer_, model_, nullptr, kStorePrinterData, nullptr, back.data(), nullptr,
                                    nullptr));
  // The stored body starts with 0x11 0x11, so 21048 here shows that the upgrade sets the version
  // after laying the old bytes over the defaults. Offset 99 is the last byte that comes from the
  // record.
  EXPECT_EQ(21048, back[0] | (back[1] << 8));
  EXPECT_EQ(0x11, back[99]);
  // Past the stored bytes the model's own defaults of part B.
  std::vector<uint8_t> defaults(kPrivatePartBSize);
  ASSERT_EQ(1, dmd_GetDefaultPrivatePart(printer_, defaults.data()));
  EXPECT_TRUE(std::equal(back.begin() + 100, back.end(), defaults.begin() + 100));

  // A user blob whose data is not as long as its size value says.
  ASSERT_EQ(1, pdb_WriteUserBlob(printer_, model_, partB.data(), 100, u"N_Dev", u"N_DevSize"));
  // The blob holds 100 bytes and its size value now says 50. Even though enough data is there, the
  // mismatch alone must fail the read and leave no block to free.
  const uint8_t wrongSize[4] = {50, 0, 0, 0};
  ASSERT_EQ(1, usr_WriteSettingValue(printer_, model_, wrongSize, 4, REG_DWORD, nullptr, u"N_DevSize"));
  void* blob = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(0, pdb_ReadUserBlob(printer_, model_, &blob, &length, u"N_Dev", u"N_DevSize"));
  EXPECT_EQ(nullptr, blob);
}

TEST(FaxLists, EntriesAreHandedOutOnlyInsideTheBlock) {
  const std::vector<uint8_t> list = FaxList(2);
  // The entry functions take no length, so the list is put in a GlobalAlloc block, whose size can
  // be asked for.
  auto* block = static_cast<uint8_t*>(GlobalAlloc(GPTR, list.size()));
  std::memcpy(block, list.data(), list.size());
  std::vector<uint8_t> entry(kFaxEntrySize);
  EXPECT_EQ(1, pdb_GetFaxEntry(block, 1, entry.data()));
  EXPECT_EQ(0, std::memcmp(entry.data(), list.data() + 1442 + 742, 742));
  // Indexes start at 0, so with a count of 2 the last entry is 1, at offset 1442 + 742 = 2184.
  EXPECT_EQ(0, pdb_GetFaxEntry(block, 2, entry.data()));
  const uint8_t* at = nullptr;
  ASSERT_EQ(1, pdb_GetFaxEntryPtr(1, block, 1, &at));
  EXPECT_EQ(block + 1442 + 742, at);
  // With 0 as the first argument the result is the start of the block and the index is ignored, so
  // even 9 succeeds. The pointer leads into the block and must not be freed or outlive it.
  ASSERT_EQ(1, pdb_GetFaxEntryPtr(0, block, 9, &at));
  EXPECT_EQ(block, at);
  uint16_t count = 0;
  // Returns a block of its own, freed separately, while the source stays in use below.
  void* copy = pdb_LoadFaxSendList(0, nullptr, static_cast<uint32_t>(list.size()), block, &count);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(2, count);
  GlobalFree(copy);
  // 200 entries would need 149842 bytes and the block has 2926. Even entry 0, which does lie
  // inside, is then refused and the pointer is reset to null.
  block[16] = 200;  // a count the block cannot hold
  EXPECT_EQ(0, pdb_GetFaxEntryPtr(1, block, 0, &at));
  EXPECT_EQ(nullptr, at);
  block[0] = 'X';
  EXPECT_EQ(nullptr, pdb_LoadFaxSendList(0, nullptr, static_cast<uint32_t>(list.size()), block, &count));
  std::vector<uint8_t> header(kFaxListHeaderSize);
  // The header is copied although its tag and count are both broken by now, so a caller can't take
  // success as proof of a valid list.
  EXPECT_EQ(1, pdb_CopyFaxListHeader(block, header.data()));
  EXPECT_EQ(0, pdb_CopyFaxListHeader(nullptr, header.data()));
  GlobalFree(block);
}

}  // namespace

namespace {

// Turns a list of zero-terminated strings into one comparable string. The end is two zeros in a
// row, so the list must have both or the loop runs past it. A null list gives an empty string.
std::u16string Joined(const char16_t* list) {
  std::u16string s;
  for (size_t i = 0; list != nullptr && (list[i] != 0 || list[i + 1] != 0); ++i) s += list[i] == 0 ? u'|' : list[i];
  return s;
}

TEST_F(BlobTest, FontSubstitutionTableFromTheModel) {
  char16_t* built = ddd_BuildFontSubTable(model_);
  ASSERT_NE(nullptr, built);
  EXPECT_EQ(u"Cour|Courier|Mono|Courier|Helv|Helvetica", Joined(built));
  // The block is larger than its contents: the list takes 42 units, or 84 bytes. Its length must
  // be found from the double zero and not from GlobalSize.
  EXPECT_EQ(1279u, GlobalSize(built));
  GlobalFree(built);
  // Building the table stores nothing, so the direct read finds none, while usr_GetFontSubTable
  // falls back to the model's table. The caller frees the result in either case.
  EXPECT_EQ(nullptr, pdb_ReadFontSubTable(printer_));
  char16_t* fromModel = usr_GetFontSubTable(printer_);
  EXPECT_EQ(u"Cour|Courier|Mono|Courier|Helv|Helvetica", Joined(fromModel));
  GlobalFree(fromModel);
  ASSERT_EQ(1, usr_EnsureFontSubTable(printer_, nullptr, model_));
  const char16_t mine[] = u"A\0B\0";
  // Differs from the model's table, so the second ensure call would be caught if it wrote the
  // model's table over a stored one.
  ASSERT_EQ(1, pdb_WriteFontSubTable(printer_, nullptr, mine));
  ASSERT_EQ(1, usr_EnsureFontSubTable(printer_, nullptr, model_)) << "a stored table stays";
  char16_t* stored = usr_GetFontSubTable(printer_);
  EXPECT_EQ(u"A|B", Joined(stored));
  GlobalFree(stored);
}

}  // namespace
