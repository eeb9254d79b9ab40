// Device IDs and their status blocks: records built field by field,
// encoded by coreutils base64, read back as status values.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "langmon/LM_DeviceId.h"
#include "langmon/tests/doubles/BarePort.h"

namespace {

// The 60-byte record as the printer writes it: big-endian fields.
struct Block {
  uint8_t b[60] = {};
  Block& u8(size_t at, uint8_t v) {
    b[at] = v;
    return *this;
  }
  Block& u16(size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
    return *this;
  }
  Block& u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    return *this;
  }
};

// coreutils base64 of the record, with two characters outside the
// alphabet put between groups: the 82 characters of an "STS:" field.
std::string Encode(const Block& blk) {
  char path[] = "/tmp/lmsts_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, blk.b, sizeof blk.b), 60);
  close(fd);
  std::string out;
  FILE* p = popen((std::string("base64 -w0 ") + path).c_str(), "r");
  char buf[256];
  size_t n = 0;
  while (p != nullptr && (n = fread(buf, 1, sizeof buf, p)) != 0) out.append(buf, n);
  if (p != nullptr) pclose(p);
  unlink(path);
  EXPECT_EQ(out.size(), 80u);
  out.insert(40, "\r");
  out.insert(0, " ");
  return out;
}

std::string DeviceId(const std::string& sts) { return "MFG:Koval;MDL:Lumitone K2260N;CMD:PJL,ZRWQ-C,ZOKT;STS:" + sts + ";"; }

template <typename T>
T ValueOf(lmtest::BarePort& p, const char* name, size_t at = 0) {
  LmValueRow* r = p.Row(name);
  T v{};
  if (r != nullptr && r->value != nullptr && LmValueSize(r) >= at + sizeof v)
    std::memcpy(&v, static_cast<uint8_t*>(r->value) + at, sizeof v);
  return v;
}

std::vector<uint8_t> Bytes(lmtest::BarePort& p, const char* name) {
  LmValueRow* r = p.Row(name);
  if (r == nullptr || r->value == nullptr) return {};
  const auto* v = static_cast<const uint8_t*>(r->value);
  return std::vector<uint8_t>(v, v + LmValueSize(r));
}

// Every row's bytes and dirty mark.
std::vector<std::vector<uint8_t>> Snapshot(lmtest::BarePort& p) {
  std::vector<std::vector<uint8_t>> s;
  for (auto* r = static_cast<LmValueRow*>(p.port->values); r->name != nullptr; ++r) {
    s.push_back(Bytes(p, r->name));
    s.back().push_back(static_cast<uint8_t>(r->dirty));
  }
  return s;
}

struct Case {
  const char* what;
  Block block;
  uint32_t fw;
  uint32_t status[3];
  uint32_t icon;
  uint8_t toner[4];
  uint8_t supplies[4];
  uint32_t binCount;
  uint32_t trayCount;
};

TEST(LmStatusBlock, RecordsGiveEveryDerivedValue) {
  const Case cases[] = {
      // 3338 maps to 19 through byte 58 = 1 (no toner; supplies stay 2).
      {"toner empty", Block().u32(0, 3338).u16(16, 0x5001).u16(30, 0x4000), 3338, {0, 0, 0x4000}, 1,
       {0x50, 0, 0, 0}, {2, 1, 1, 1}, 1, 1},
      // level 119 with state 3: supply code 6, toner 254.
      {"supply 119", Block().u32(0, 4355).u16(18, 0x7703).u16(30, 0x8000), 4355, {0, 0, 0x11}, 0,
       {0, 254, 0, 0}, {1, 6, 1, 1}, 1, 1},
      // no tray kind: an empty tray list.
      {"empty trays", Block().u32(0, 2816).u16(20, 0x7F00), 2816, {0, 0, 0x200000}, 1, {0, 0, 255, 0},
       {1, 1, 1, 1}, 0, 0},
      // 4101 is 40, which byte 24 = 1 turns into 54; an unlisted code keeps
      // its value and has no row.
      {"code 54", Block().u32(0, 4101).u8(24, 1).u16(30, 0xC000), 4101, {0x100, 0, 1}, 2, {0, 0, 0, 0},
       {1, 1, 1, 1}, 1, 1},
      {"unknown code", Block().u32(0, 60000).u16(30, 0x4000), 60000, {0, 0, 0}, 0, {0, 0, 0, 0}, {1, 1, 1, 1}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lmtest::BarePort p;
    LmParseDeviceId(DeviceId(Encode(c.block)).c_str(), p.port);
    EXPECT_EQ(ValueOf<uint32_t>(p, "FWStatus"), c.fw);
    for (int w = 0; w < 3; ++w) EXPECT_EQ(ValueOf<uint32_t>(p, "PrinterStatus", 4 * static_cast<size_t>(w)), c.status[w]);
    EXPECT_EQ(ValueOf<uint32_t>(p, "IconState"), c.icon);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ValueOf<uint8_t>(p, "TonerRemain", static_cast<size_t>(i)), c.toner[i]) << i;
      EXPECT_EQ(ValueOf<uint8_t>(p, "ErrSupplies", static_cast<size_t>(i)), c.supplies[i]) << i;
    }
    EXPECT_EQ(ValueOf<uint32_t>(p, "PrinterBinConfig"), c.binCount);
    EXPECT_EQ(p.port->trayCount, c.trayCount);
    EXPECT_STREQ(reinterpret_cast<const char*>(Bytes(p, "PrinterModel").data()), "QZ-T2260N");
    EXPECT_STREQ(p.port->sysName, "Lumitone K2260N");
    // ZOKT 0 and ZRWQ-C 5, ascending.
    EXPECT_EQ(Bytes(p, "EmulationInfo"), (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0}));
  }
}

TEST(LmStatusBlock, FieldsBeyondTheStatusCode) {
  lmtest::BarePort p;
  Block b;
  b.u32(0, 4098).u16(4, 0x12).u16(6, 0x34).u32(8, 0xABCDEF).u8(13, 4).u16(14, 0xF0);
  b.u16(16, 0x0020).u16(22, 0x0024).u16(28, 0x0046).u16(30, 0x4000);
  // source 1, media index 3 (code 6), size 2 (paper 9, direction 3)
  b.u16(48, static_cast<uint16_t>(1 << 13 | 3 << 7 | 2)).u32(52, 7).u8(56, 64).u8(57, 16);
  LmParseDeviceId(DeviceId(Encode(b)).c_str(), p.port);
  EXPECT_EQ(ValueOf<uint32_t>(p, "ErrHWError"), 0x120034u);
  EXPECT_EQ(ValueOf<uint32_t>(p, "ErrHWErrorDetail"), 0xABCDEFu);
  EXPECT_EQ(ValueOf<uint32_t>(p, "PrinterMemory"), 128u * 1024);
  EXPECT_EQ(ValueOf<uint32_t>(p, "ErrCoverOpen"), 0x0Fu);
  EXPECT_EQ(ValueOf<uint32_t>(p, "ErrPaperJam"), 7u);
  EXPECT_EQ(ValueOf<uint32_t>(p, "ErrPeriodicChange"), 0x00FF0203u);  // state 2, bit 2: code 3
  EXPECT_EQ(Bytes(p, "ErrNoPaper2"), (std::vector<uint8_t>{1, 0, 9, 0, 6, 0, 3, 0}));
  // the option flag of colours 0 and 3
  EXPECT_EQ(Bytes(p, "PrinterOptConfig"),
            (std::vector<uint8_t>{2, 0, 0, 0, 0x41, 0x1F, 0x41, 0x1F, 1, 0, 0, 0, 0x44, 0x1F, 0x44, 0x1F, 1, 0, 0, 0}));
  // code 22 with a tray without media flag and no job queued: idle, no paper
  EXPECT_EQ(p.port->noPaperIdle, 1u);
  EXPECT_EQ(p.port->freeBufferBytes, 64u * 16 * 1024);
  EXPECT_EQ(Bytes(p, "PrinterBinConfig"), (std::vector<uint8_t>{1, 0, 0, 0, 0xD1, 0x07, 0xD1, 0x07, 0xFF, 0xFF, 0, 0x0F, 0, 0, 0, 0}));
}

// The media code of the paper word goes through the media table; a code
// the table does not list, 0 among them, is the unknown media 15.
TEST(LmStatusBlock, MediaCodesOutsideTheTableAreUnknown) {
  const struct {
    uint16_t index;
    uint8_t media;
  } cases[] = {{0, 15}, {1, 0}, {2, 2}, {3, 6}, {29, 51}, {37, 45}, {38, 15}, {63, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    lmtest::BarePort p;
    Block b;
    b.u32(0, 4098).u16(30, 0x4000).u16(48, static_cast<uint16_t>(c.index << 7 | 2));
    LmParseDeviceId(DeviceId(Encode(b)).c_str(), p.port);
    EXPECT_EQ(Bytes(p, "ErrNoPaper2"), (std::vector<uint8_t>{0xD1, 0x07, 9, 0, c.media, 0, 3, 0}));
  }
}

TEST(LmStatusBlock, BadFieldsChangeNothing) {
  const std::string good = Encode(Block().u32(0, 3338).u16(30, 0x4000));
  std::string broken = good;
  broken[10] = '*';  // a group cut by a character outside the alphabet
  const std::string fields[] = {good.substr(1), good + "A", broken, std::string(82, '!') + "A"};
  for (const std::string& f : fields) {
    lmtest::BarePort p;
    const auto before = Snapshot(p);
    LmParseDeviceId(("STS:" + f + ";").c_str(), p.port);
    EXPECT_EQ(Snapshot(p), before) << f.size();
  }
  // A field without its ";" ends the parse before it.
  lmtest::BarePort p;
  LmParseDeviceId(("MFG:Koval;STS:" + good).c_str(), p.port);
  EXPECT_EQ(Bytes(p, "FWStatus"), std::vector<uint8_t>{});
}

TEST(LmStatusBlock, NamesOnlyParseReadsModelKeyword) {
  lmtest::BarePort p;
  LmParseDeviceId("MFG:Koval;MODEL:Lumitone K2260W;", p.port);
  EXPECT_EQ(Bytes(p, "PrinterModel"), std::vector<uint8_t>{});
  LmParseDeviceIdNames("MFG:Koval;MODEL:Lumitone K2260W;", p.port);
  EXPECT_STREQ(reinterpret_cast<const char*>(Bytes(p, "PrinterModel").data()), "QZ-T2260W");
  // Names longer than their rows are cut to fit.
  LmParseDeviceIdNames(("MFG:" + std::string(300, 'x') + ";").c_str(), p.port);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(Bytes(p, "PrinterManufacturer").data())), 31u);
}

TEST(LmStatusBlock, OptionListKeepsOrderAndUniqueness) {
  lmtest::BarePort p;
  EXPECT_EQ(LmSetOptConfigFromInfo(1, 1, p.port), 1);  // absent: an empty list
  EXPECT_EQ(Bytes(p, "PrinterOptConfig"), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(LmSetOptConfigEntry(5, 5, 0, p.port), 1);
  EXPECT_EQ(LmSetOptConfigEntry(9, 9, 0, p.port), 1);
  EXPECT_EQ(LmSetOptConfigEntry(5, 5, 0, p.port), 0);
  EXPECT_EQ(LmSetOptConfigEntry(7, 7, 0, p.port), 1);
  std::vector<uint8_t> v = Bytes(p, "PrinterOptConfig");
  ASSERT_EQ(v.size(), 28u);
  EXPECT_EQ(v[0], 3);
  EXPECT_TRUE(LmHasOptConfig(7, 7, p.port));
  EXPECT_EQ(LmSetOptConfigFromInfo(7, 7, p.port), 1);
  EXPECT_FALSE(LmHasOptConfig(7, 7, p.port));
  EXPECT_EQ(Bytes(p, "PrinterOptConfig")[0], 2);
}

}  // namespace
