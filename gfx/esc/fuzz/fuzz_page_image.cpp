// Escape 4210's page images as a cooperating application sends them: one
// transfer of consistent records, built from the input, in as many chunks
// as it asks, each record a heap block of exactly its size.  The input is
// a flag byte (bit 0 PNG, bit 1 an 8-bit PNG with its colour table, bits 2
// and 3 the quarter turns, bit 4 a target rectangle, bit 5 a scaled target,
// bit 6 one damaged byte, bit 7 the record's own size given), the width
// and height, the number of chunks, the colour table's entries, which byte
// of which chunk is damaged and how, then the image's bytes (which the
// printer decodes, not the driver), the colour table's first.  Beyond the
// sanitizers: a transfer of sound records is taken whole, every chunk
// answered with the transfer's one identifier and none left under way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/doc/DOC_Document.h"
#include "gfx/esc/ESC_Image.h"
#include "gfx/esc/fuzz/EscFuzzDevice.h"

namespace {

constexpr uint32_t kItemAt = 40, kRectAt = 72, kHeaderAt = 80, kTableAt = 120;

struct Image {
  uint8_t flags;
  uint16_t width, height;
  uint32_t tableEntries;
  const uint8_t* table;
  const uint8_t* data;
  uint32_t size;
};

std::vector<uint8_t> Record(const Image& m, uint32_t offset, uint32_t length, uint16_t id) {
  const uint32_t tableBytes = m.tableEntries * kEscPaletteEntryBytes;
  const uint32_t dataAt = kTableAt + tableBytes;
  std::vector<uint8_t> r(dataAt + length, 0);
  ESC_TRANSFER t{};
  t.recordSize = (m.flags & 0x80) ? static_cast<uint32_t>(r.size()) : 0;
  t.bitmapItemAt = kItemAt;
  t.totalSize = m.size;
  t.chunkOffset = offset;
  t.chunkLength = length;
  t.transferId = id;
  t.rotation = static_cast<uint16_t>(90 * ((m.flags >> 2) & 3));
  // Past the record: no rectangle.
  t.rectItemAt = (m.flags & 0x10) ? kRectAt : static_cast<uint32_t>(r.size()) + 8;
  esc_WriteTransfer(t, r.data());
  ESC_BITMAPITEM item{};
  item.x = static_cast<int16_t>(m.width % 97);
  item.y = static_cast<int16_t>(m.height % 89);
  if (m.flags & 0x20) {
    item.targetWidth = static_cast<uint16_t>(m.width / 2 + 1);
    item.targetHeight = static_cast<uint16_t>(m.height * 2);
  }
  item.width = m.width;
  item.height = m.height;
  item.dataAt = dataAt;
  item.headerAt = kHeaderAt;
  item.rop = kEscSrcCopy;
  esc_WriteBitmapItem(item, r.data() + kItemAt);
  if (m.flags & 0x10) esc_WriteTargetRect({5, 7, static_cast<int16_t>(m.width), static_cast<int16_t>(m.height)},
                                           r.data() + kRectAt);
  ESC_BITMAPHEADER h{};
  h.size = kEscBitmapHeaderBytes;
  h.width = m.width;
  h.height = m.height;
  h.planes = 1;
  const bool png = (m.flags & 1) != 0;
  h.compression = png ? kEscBiPng : kEscBiJpeg;
  h.bitCount = png && (m.flags & 2) ? 8 : 24;
  h.clrUsed = m.tableEntries;
  esc_WriteBitmapHeader(h, r.data() + kHeaderAt);
  if (tableBytes != 0) std::memcpy(r.data() + kTableAt, m.table, tableBytes);
  std::memcpy(r.data() + dataAt, m.data + offset, length);
  return r;
}

int32_t Send(GFXPDEV* pdev, const std::vector<uint8_t>& record) {
  // Exactly the record's bytes, so that a read past them is found.
  const std::unique_ptr<uint8_t[]> in(new uint8_t[record.size()]);
  std::memcpy(in.get(), record.data(), record.size());
  return esc_Private4210(pdev, ESCCALL{static_cast<uint32_t>(record.size()), in.get(), 0, nullptr});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 10;
  if (size < kHead + 1) return 0;
  Image m{};
  m.flags = data[0];
  m.width = static_cast<uint16_t>(1 + (data[1] | data[2] << 8) % 4096);
  m.height = static_cast<uint16_t>(1 + (data[3] | data[4] << 8) % 4096);
  size_t chunks = 1 + data[5] % 8;
  const bool indexed = (m.flags & 3) == 3;
  m.tableEntries = indexed ? 1 + data[6] % 255 : 0;
  const size_t tableBytes = m.tableEntries * kEscPaletteEntryBytes;
  if (size < kHead + tableBytes + 1) return 0;
  m.table = data + kHead;
  m.data = data + kHead + tableBytes;
  m.size = static_cast<uint32_t>(size - kHead - tableBytes);
  while (m.size / chunks >= kEscChunkLimit) ++chunks;
  if (chunks > m.size) chunks = m.size;
  const bool damaged = (m.flags & 0x40) != 0;
  const size_t damagedChunk = data[7] % chunks;

  const EscFuzzDevice device;
  GFXPDEV* pdev = device.pdev();
  if (pdev != nullptr) {
    escA4Layout(pdev->layout);
    pdev->privateEscapes->enabled = 1;
    pdev->doc.state = kDocPageFull;
    int32_t id = 0;
    for (size_t c = 0; c < chunks; ++c) {
      const uint32_t from = static_cast<uint32_t>(m.size * c / chunks);
      const uint32_t to = static_cast<uint32_t>(m.size * (c + 1) / chunks);
      std::vector<uint8_t> r = Record(m, from, to - from, static_cast<uint16_t>(c == 0 ? 0 : id));
      if (damaged && c == damagedChunk) r[(data[8] | data[9] << 8) % r.size()] ^= static_cast<uint8_t>(data[9] | 1);
      const int32_t got = Send(pdev, r);
      if (c == 0) id = got;
      if (!damaged && (got <= 0 || got != id)) __builtin_trap();
      escDoubles().calls.clear();
    }
    if (!damaged && pdev->privateEscapes->currentTransfer != 0) __builtin_trap();
  }
  return 0;
}
