// Record sizes, fax destination counts and the document-property files,
// on files assembled here from the record layouts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dm/DMA_Access.h"
#include "settings/value/DMA_Value.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Assembles document-property files from hand-built records and checks that the file calls write,
// read and refuse them correctly. A file holds a device mode record, then an info record, then an
// optional fax list, with nothing between them. DMA_ExtractDocProp writes the records to the path
// stored in the device mode, and DMA_ReplaceDocProp reads them back, first reporting sizes with -5
// and then copying once every buffer fits. The fixture must therefore store the paths before any
// file call. Record sizes and the fax destination count are tested alongside.
void Put32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Gives eight wide characters, low byte first. The text may have at most seven letters, so that a
// zero character still ends it within the 16 bytes.
Bytes Tag(const char* text) {
  Bytes b(16, 0);
  for (size_t i = 0; text[i] != 0; ++i) b[2 * i] = static_cast<uint8_t>(text[i]);
  return b;
}

// The bytes step by 7 and wrap at 256, so seed 1 gives 1, 8, 15 and a value returns only after 256
// bytes. The records use different seeds, which makes data copied to the wrong place visible.
Bytes Filled(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// The header is 16 + 4 + 4 = 24 bytes, and the stored length counts only the data after it: a
// length of 40 makes a record of 64 bytes.
Bytes DevmodeRecord(size_t length) {
  Bytes b = Tag("NDEV001");
  Put32(&b, 21048);
  Put32(&b, static_cast<uint32_t>(length));
  const Bytes data = Filled(length, 1);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// There is no fixed value between tag and length here, so the header is 20 bytes and a length of
// 100 makes a record of 120.
Bytes InfoRecord(size_t length) {
  Bytes b = Tag("QLWINFO");
  Put32(&b, static_cast<uint32_t>(length));
  const Bytes data = Filled(length, 2);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Stores a number of entries instead of a length. The header is 1442 bytes including tag and
// count, and each entry adds 742, so two entries make 1442 + 1484 = 2926 bytes.
Bytes FaxRecord(uint16_t entries) {
  Bytes b = Tag("DFAX001");
  b.push_back(static_cast<uint8_t>(entries));
  b.push_back(static_cast<uint8_t>(entries >> 8));
  const Bytes rest = Filled(1442 - 18 + entries * 742u, 3);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class DmFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    info.devmode = reinterpret_cast<DRV_DEVMODE*>(dm.data());
    info.settings = reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps.data());
    info.faxHeader = fax.data();
    // Has to be a writable array, because mkdtemp puts the final name into it; the name is copied
    // to dir only after that.
    char pattern[] = "/tmp/vordm_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    docPath = dir + "/doc.prop";
    oneTimePath = dir + "/once.prop";
    // DMA IDs 374 and 375 are the two paths.
    ASSERT_EQ(DMA_SetStringData_StrLength(&info, 374, docPath.c_str(), 0), 1);
    ASSERT_EQ(DMA_SetStringData_StrLength(&info, 375, oneTimePath.c_str(), 0), 1);
  }
  // The files go first, since rmdir removes only an empty directory. Removing a file that a test
  // never wrote just fails, and the result is ignored.
  void TearDown() override {
    unlink(docPath.c_str());
    unlink(oneTimePath.c_str());
    rmdir(dir.c_str());
  }
  void WriteDoc(const Bytes& b) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next call opens it.
    std::ofstream(docPath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // A file that cannot be opened reads as empty, so an empty result does not prove that the file
  // exists.
  Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  Bytes dm = Bytes(kDevmodeFullSize, 0), ps = Bytes(kPrinterSettingsSize, 0), fax = Bytes(1442, 0);
  DMAINFO info{};
  std::string dir, docPath, oneTimePath;
};

TEST(DmRecordSizes, SizesByKind) {
  // Kinds 5 and 6 are the 742 bytes of a fax entry and the 1442 of its header, as in FaxRecord.
  // Kinds without a record give 0.
  const uint32_t expected[] = {0, 0, 308, 706, 20, 742, 1442, 0};
  for (uint32_t kind = 0; kind < 8; ++kind) EXPECT_EQ(DMA_QueryStructSize(kind), expected[kind]);
}

TEST_F(DmFiles, FaxAddressCount) {
  uint16_t count = 9;
  EXPECT_EQ(DMA_GetFaxAddressNum(fax.data(), &count), -10);  // no tag yet
  ASSERT_EQ(DMA_SetStringData(&info, 40961, "List", 4), 1);   // writes the tag
  ASSERT_EQ(DMA_SetFaxAddressNum(&info, 3, 0), 1);
  // The last argument chooses between setting the count, 0, and adding to it, 1: 3 is set and 4
  // added, which makes 7.
  ASSERT_EQ(DMA_SetFaxAddressNum(&info, 4, 1), 1);
  ASSERT_EQ(DMA_GetFaxAddressNum(fax.data(), &count), 1);
  EXPECT_EQ(count, 7);
  uint32_t stored = 0;
  // The count is kept twice, in the fax header and as item 380, and both have to agree.
  ASSERT_EQ(DMA_GetValue(&info, 380, &stored), 1);
  EXPECT_EQ(stored, 7u);
  // The sum is checked, not only the argument: 7 - 8 would be -1. The next call fails because
  // 65536 does not fit the 16-bit count, and neither refusal changes the stored 7.
  EXPECT_EQ(DMA_SetFaxAddressNum(&info, -8, 1), -10);
  EXPECT_EQ(DMA_SetFaxAddressNum(&info, 65536, 0), -10);
  ASSERT_EQ(DMA_GetFaxAddressNum(fax.data(), &count), 1);
  EXPECT_EQ(count, 7);
  info.faxHeader = nullptr;
  EXPECT_EQ(DMA_SetFaxAddressNum(&info, 1, 0), -10);
}

TEST_F(DmFiles, ExtractThenReplaceGivesTheRecordsBack) {
  const Bytes nd = DevmodeRecord(5552), ql = InfoRecord(100), fx = FaxRecord(2);
  DMA_DATA_SET set{nd.data(), static_cast<uint32_t>(nd.size()), ql.data(),
                   static_cast<uint32_t>(ql.size()), fx.data(), static_cast<uint32_t>(fx.size()),
                   {0, 0}};
  ASSERT_EQ(DMA_ExtractDocProp(&info, set), 1);
  EXPECT_EQ(ReadFile(docPath), Concat({nd, ql, fx}));

  DMA_RECORD_SET out{};
  // With no buffers the call only fills in the three sizes, which the caller uses to allocate.
  ASSERT_EQ(DMA_ReplaceDocProp(&info, &out), -5);
  EXPECT_EQ(out.devmodeSize, nd.size());
  EXPECT_EQ(out.infoSize, ql.size());
  EXPECT_EQ(out.faxListSize, fx.size());
  // The fax buffer is one byte short on purpose, while the first two are large enough.
  Bytes a(nd.size()), b(ql.size()), c(fx.size() - 1);
  out = DMA_RECORD_SET{a.data(), static_cast<uint32_t>(a.size()), b.data(),
                       static_cast<uint32_t>(b.size()), c.data(), static_cast<uint32_t>(c.size())};
  EXPECT_EQ(DMA_ReplaceDocProp(&info, &out), -5);
  EXPECT_EQ(a, Bytes(nd.size(), 0)) << "nothing is copied before every buffer fits";
  c.resize(fx.size());
  // The resize may have moved the storage, so the pointer has to be taken again along with the
  // size.
  out.faxList = c.data();
  out.faxListSize = static_cast<uint32_t>(c.size());
  ASSERT_EQ(DMA_ReplaceDocProp(&info, &out), 1);
  EXPECT_EQ(a, nd);
  EXPECT_EQ(b, ql);
  EXPECT_EQ(c, fx);

  // A replaced file keeps nothing of the longer one before it.
  set.third = nullptr;
  ASSERT_EQ(DMA_ExtractDocProp(&info, set), 1);
  EXPECT_EQ(ReadFile(docPath), Concat({nd, ql}));
  // The fax list may be left out, as just shown, but the info record may not.
  set.second = nullptr;
  EXPECT_EQ(DMA_ExtractDocProp(&info, set), -10);
}

TEST_F(DmFiles, OneTimeFileAndEmptyPaths) {
  const Bytes payload = Filled(300, 9);
  // The one-time file takes only the third pair of the set, and its bytes are written as they are,
  // with no tag or length added.
  DMA_DATA_SET set{nullptr, 0, nullptr, 0, payload.data(), 300, {0, 0}};
  ASSERT_EQ(DMA_ExtractOneTime(&info, set), 1);
  EXPECT_EQ(ReadFile(oneTimePath), payload);
  set.third = nullptr;
  EXPECT_EQ(DMA_ExtractOneTime(&info, set), -10);

  // The directory in this path does not exist, so the file cannot be created. The one-time file
  // reports that as -17, the document file as -13 for both writing and reading.
  ASSERT_EQ(DMA_SetStringData_StrLength(&info, 375, (dir + "/missing/x").c_str(), 0), 1);
  set.third = payload.data();
  EXPECT_EQ(DMA_ExtractOneTime(&info, set), -17);
  ASSERT_EQ(DMA_SetStringData_StrLength(&info, 374, (dir + "/missing/x").c_str(), 0), 1);
  DMA_DATA_SET doc{payload.data(), 1, payload.data(), 1, nullptr, 0, {0, 0}};
  EXPECT_EQ(DMA_ExtractDocProp(&info, doc), -13);
  DMA_RECORD_SET out{};
  EXPECT_EQ(DMA_ReplaceDocProp(&info, &out), -13);

  // An empty path does nothing and succeeds.
  ASSERT_EQ(DMA_SetStringData_StrLength(&info, 374, "", 0), 1);
  ASSERT_EQ(DMA_SetStringData_StrLength(&info, 375, "", 0), 1);
  EXPECT_EQ(DMA_ExtractDocProp(&info, doc), 1);
  EXPECT_EQ(DMA_ExtractOneTime(&info, set), 1);
  EXPECT_EQ(DMA_ReplaceDocProp(&info, &out), 1);
}

TEST_F(DmFiles, CraftedFiles) {
  const Bytes nd = DevmodeRecord(40), ql = InfoRecord(8), fx = FaxRecord(3);
  Bytes wrongValue = nd;
  // Flips the lowest bit of the value after the tag, which turns 21048 into 21049.
  wrongValue[16] ^= 1;
  Bytes wrongInfoTag = Concat({nd, ql});
  wrongInfoTag[nd.size()] = 'X';
  // Too few bytes for a header count as no record, while a started record must be whole. Less than
  // 20 bytes at the start or after the device mode is ignored, and so is less than 1442 after the
  // info record. With 22 bytes the first record counts as started, but its 24-byte header is cut,
  // so the answer is -16.
  struct Case {
    const char* what;
    Bytes file;
    int32_t result;
    size_t records;  // on success: how many came back
  } cases[] = {
      {"empty", {}, 1, 0},
      {"19 bytes", Bytes(nd.begin(), nd.begin() + 19), 1, 0},
      {"22 bytes", Bytes(nd.begin(), nd.begin() + 22), -16, 0},
      {"24 bytes, wrong tag", Concat({Tag("NDEV002"), Bytes(8, 0)}), -16, 0},
      {"wrong value", wrongValue, -16, 0},
      {"device mode past the end", Bytes(nd.begin(), nd.end() - 1), -16, 0},
      {"device mode alone", nd, 1, 1},
      {"19 bytes after the device mode", Concat({nd, Bytes(19, 0xAA)}), 1, 1},
      {"second tag wrong", wrongInfoTag, -16, 0},
      {"short fax header ignored", Concat({nd, ql, Bytes(fx.begin(), fx.begin() + 1441)}), 1, 2},
      {"fax list one byte short", Concat({nd, ql, Bytes(fx.begin(), fx.end() - 1)}), -16, 0},
      {"three records", Concat({nd, ql, fx}), 1, 3},
      {"three records and more", Concat({nd, ql, fx, Bytes(5, 1)}), 1, 3},
  };
  for (const Case& c : cases) {
    WriteDoc(c.file);
    // The fill shows which buffers were written: a record that is absent or refused has to leave
    // its buffer at EE.
    Bytes a(nd.size(), 0xEE), b(ql.size(), 0xEE), f(fx.size(), 0xEE);
    DMA_RECORD_SET out{a.data(), static_cast<uint32_t>(a.size()), b.data(),
                       static_cast<uint32_t>(b.size()), f.data(), static_cast<uint32_t>(f.size())};
    ASSERT_EQ(DMA_ReplaceDocProp(&info, &out), c.result) << c.what;
    // A result of 1 does not mean a record came back: for the empty file the size still reads 64,
    // and only the untouched buffer tells.
    EXPECT_EQ(out.devmodeSize, nd.size()) << c.what << ": sizes stay as given";
    EXPECT_EQ(a, c.records >= 1 ? nd : Bytes(nd.size(), 0xEE)) << c.what;
    EXPECT_EQ(b, c.records >= 2 ? ql : Bytes(ql.size(), 0xEE)) << c.what;
    EXPECT_EQ(f, c.records >= 3 ? fx : Bytes(fx.size(), 0xEE)) << c.what;
  }
}

// Every prefix of a valid file: the records that fit whole come back, a
// record cut inside is refused.  The copies go into buffers given exactly
// the sizes reported, each with a guard byte behind it, so that a write
// past a buffer shows, and under the sanitizers a read past the file.
TEST_F(DmFiles, TruncationSweep) {
  const Bytes nd = DevmodeRecord(64), ql = InfoRecord(20), fx = FaxRecord(1);
  const Bytes whole = Concat({nd, ql, fx});
  // The records are 88, 40 and 2184 bytes, so they end at 88, 128 and 2312.
  const size_t endNd = nd.size(), endQl = endNd + ql.size(), endFx = whole.size();
  for (size_t n = 0; n <= whole.size(); ++n) {
    WriteDoc(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    DMA_RECORD_SET out{};
    const int32_t r = DMA_ReplaceDocProp(&info, &out);
    // The two required buffers are missing, so a file that checks out
    // answers with the sizes of its records.
    int32_t expected = -5;
    uint32_t nds = 0, qls = 0, fxs = 0;
    // Refused lengths are those that cut a started record: 20 to 87, 108 to 127 and 1570 to 2311.
    // In between, 88 to 107 gives one record and 128 to 1569 gives two.
    if (n >= 20 &&
        (n < endNd || (n >= endNd + 20 && n < endQl) || (n >= endQl + 1442 && n < endFx))) {
      expected = -16;
    } else if (n >= endNd) {
      nds = static_cast<uint32_t>(endNd);
      // Lengths inside the info record were sorted out above, so 108 or more means at least 128
      // here and the record is whole.
      if (n >= endNd + 20) qls = static_cast<uint32_t>(ql.size());
      if (n >= endQl + 1442) fxs = static_cast<uint32_t>(fx.size());
    }
    ASSERT_EQ(r, expected) << n;
    if (r != -5) continue;
    EXPECT_EQ(out.devmodeSize, nds) << n;
    EXPECT_EQ(out.infoSize, qls) << n;
    EXPECT_EQ(out.faxListSize, fxs) << n;
    // One byte more than each size, so that even an empty buffer is one.
    Bytes a(nds + 1, 0xEE), b(qls + 1, 0xEE), f(fxs + 1, 0xEE);
    // The first two buffers must be given even for a size of 0, since a null one turns the call
    // into a size query. The fax pointer may be null when no list is there.
    DMA_RECORD_SET exact{a.data(), nds, b.data(), qls, fxs != 0 ? f.data() : nullptr, fxs};
    ASSERT_EQ(DMA_ReplaceDocProp(&info, &exact), 1) << n;
    EXPECT_EQ(Bytes(a.begin(), a.end() - 1), Bytes(whole.begin(), whole.begin() + nds)) << n;
    EXPECT_EQ(Bytes(b.begin(), b.end() - 1), Bytes(whole.begin() + nds, whole.begin() + nds + qls)) << n;
    EXPECT_EQ(Bytes(f.begin(), f.end() - 1), Bytes(whole.begin() + nds + qls, whole.begin() + nds + qls + fxs))
        << n;
    EXPECT_EQ(a.back(), 0xEE) << n;
    EXPECT_EQ(b.back(), 0xEE) << n;
    EXPECT_EQ(f.back(), 0xEE) << n;
  }
}

}  // namespace
