// Display-list reader for the tests, from the record format's description:
// a 16-byte head (next, attribute, flags, two 16-bit words) and the kind's
// payload; span-run records decoded code by code.
#include "Library/Decomposer/PageManager/tests/PM_DLReader.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "Library/Decomposer/PageManager/PM_DLRecord.h"

namespace pmtest {
namespace {

// Copies the bytes instead of casting the pointer, so a field may sit at any address; the value
// comes out in the host's byte order.
template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// References are byte offsets from the start of the IMG_Sys, and 0 stands for no record, which is
// what ends a row's chain.
const uint8_t* At(const IMG_Sys* base, uint32_t ref) {
  return ref == 0 ? nullptr : reinterpret_cast<const uint8_t*>(base) + ref;
}

// One decoded step of a span run: delta moves the left edge from the previous span's left edge,
// width counts pixels, and step is 0 to stay on the row or 1 to go one row down.
struct Code {
  int delta;
  int width;
  int step;
};

// One code at p[pos]; advances pos.  false for a byte that starts no code.
bool ReadCode(const uint8_t* p, int& pos, int end, Code& c) {
  // The first byte alone selects the form. Short form, one byte: 0x2D gives delta 5 - 4 = 1, width
  // 2 and step 1.
  const int b = p[pos];
  if (b >= 0x10 && b < 0x80) {
    c = {(b & 7) - 4, b >> 4, (b >> 3) & 1};
    pos += 1;
    return true;
  }
  // Medium form, two bytes: 0x81 0x44 gives width 1, delta 68 - 64 = 4 and step 0. The check
  // against end keeps a code cut off by the payload from being read past it.
  if (b > 0x80 && b < 0xC0 && pos + 1 < end) {
    c = {(p[pos + 1] & 0x7F) - 64, b - 0x80, p[pos + 1] >> 7};
    pos += 2;
    return true;
  }
  // Long form, four bytes: 0xC0 0x0A 0xC0 0x64 gives width 10, delta 16484 - 16384 = 100 and step
  // 1.
  if (b >= 0xC0 && pos + 3 < end) {
    c = {(((p[pos + 2] & 0x7F) << 8) | p[pos + 3]) - 16384, ((b - 0xC0) << 8) | p[pos + 1],
         p[pos + 2] >> 7};
    pos += 4;
    return true;
  }
  return false;
}

}  // namespace

// Geometry comes first, so sorted spans read as a scan of the page; serial and reading order then
// settle the order of spans on the same pixels.
bool DLSpan::operator<(const DLSpan& o) const {
  return std::tie(row, x0, x1, serial, record) < std::tie(o.row, o.x0, o.x1, o.serial, o.record);
}

Bits DLPage::Pixels(int w, int h) const {
  Bits b(w, h);
  for (const DLSpan& s : spans) b.Run(s.row, s.x0, s.x1);
  return b;
}

std::vector<DLSpan> DLPage::OfSerial(uint32_t serial) const {
  std::vector<DLSpan> out;
  for (const DLSpan& s : spans) {
    if (s.serial == serial) out.push_back(s);
  }
  return out;
}

DLPage ReadDisplayList(const IMG_Sys* base, const PM_DLRowTable* table, int width, int height) {
  DLPage page;
  (void)width;  // records are read as written, off-page columns included
  const uint8_t* flags = At(base, table->rowFlags);
  const uint8_t* lists = At(base, table->rowLists);
  page.rowFlags.assign(flags, flags + height);
  for (int row = 0; row < height; ++row) {
    // Each row has one 32-bit reference to its first record. A record is listed only on the row
    // where it begins, though it may paint rows further down.
    uint32_t ref = Load<uint32_t>(lists + 4 * row);
    int guard = 0;
    // Caps a row at 999,999 records, so a chain that loops back on itself still ends.
    while (ref != 0 && ++guard < 1000000) {
      const uint8_t* r = At(base, ref);
      DLRecordInfo info;
      info.row = row;
      info.attribute = Load<uint32_t>(r + 4);
      info.flags = Load<uint32_t>(r + 8);
      // The low byte of flags packs three things: tag in bits 0 to 3, kind in bits 4 to 6,
      // attached in bit 7. The upper 24 bits are the serial.
      info.kind = static_cast<int>(info.flags & 0x70);
      const int w12 = Load<uint16_t>(r + 12);
      const int w14 = Load<uint16_t>(r + 14);
      // Taken before the record is stored at the end of the loop, so it equals the position the
      // record will get.
      const int index = static_cast<int>(page.records.size());
      auto emit = [&](int y, int a, int b) {
        // A span whose right end lies left of its left end paints nothing and is left out.
        if (b < a) return;
        page.spans.push_back(DLSpan{y, a, b, info.flags & 0xFFFFFF00u,
                                    static_cast<int>(info.flags & 0x0F), info.kind,
                                    (info.flags & 0x80) != 0, info.attribute, index});
      };
      const uint8_t* p = r + 16;
      if (info.kind == 0x00) {
        info.rows = w14;
        if (w12 != 0) page.error = "span record with rendered rows";
        for (int i = 0; i < w14; ++i) emit(row + i, Load<uint16_t>(p), Load<uint16_t>(p + 2));
      } else if (info.kind == 0x10) {
        info.rows = w14;
        // A 16.16 edge: each row is covered from the edge's column there to its column one row on,
        // in either direction. With x = 1.5 and dx = 1.0 the rows get 1..2, then 2..3.
        int32_t x = Load<int32_t>(p);
        const int32_t dx = Load<int32_t>(p + 4);
        for (int i = 0; i < w14; ++i) {
          const int a = x >> 16;
          const int b = (x + dx) >> 16;
          emit(row + i, std::min(a, b), std::max(a, b));
          x += dx;
        }
      } else if (info.kind == 0x20 || info.kind == 0x30) {
        info.rows = w14;
        int32_t xl = Load<int32_t>(p), xr = Load<int32_t>(p + 4);
        const int32_t dxl = Load<int32_t>(p + 8), dxr = Load<int32_t>(p + 12);
        // Rounds half up for kind 0x30, whose right end is exclusive: edges 10.25 and 20.5 become
        // 10 and 21, painting 10..20. Kind 0x20 floors both edges and includes the right one.
        auto c = [](int32_t v) {
          return static_cast<int>(static_cast<float>(v) / 65536.0f + 0.5f);
        };
        for (int i = 0; i < w14; ++i) {
          if (info.kind == 0x20) {
            emit(row + i, xl >> 16, xr >> 16);
          } else {
            emit(row + i, c(xl), c(xr) - 1);
          }
          xl += dxl;
          xr += dxr;
        }
      } else if (info.kind == 0x40) {
        info.payloadBytes = w12;
        if (w14 != 0) page.error = "span-run record with a reader position";
        info.payload.assign(p, p + w12);
        // The first span is stored as two absolute 16-bit columns; the codes after it, from byte
        // 4, are relative.
        int x0 = Load<uint16_t>(p);
        int y = row;
        emit(y, x0, Load<uint16_t>(p + 2));
        int pos = 4;
        while (pos < w12) {
          int extraRows = 0;
          if (p[pos] == 0x80) {
            if (pos + 1 >= w12) {
              page.error = "cut gap";
              break;
            }
            extraRows = p[pos + 1];
            pos += 2;
          }
          Code c{};
          if (!ReadCode(p, pos, w12, c)) {
            page.error = "bad code byte";
            break;
          }
          int times = 1;
          // A byte below 0x10 cannot start a code, so here it is a count, with the code's first
          // span included. 0x00 means that the count is in the next byte.
          if (pos < w12 && p[pos] < 0x10) {
            if (p[pos] == 0x00) {
              times = p[pos + 1];
              pos += 2;
            } else {
              times = p[pos];
              pos += 1;
            }
          }
          // The gap applies once, before the first span of the code; repeats move down by step
          // alone.
          y += extraRows;
          for (int t = 0; t < times; ++t) {
            y += c.step;
            x0 += c.delta;
            emit(y, x0, x0 + c.width - 1);
          }
        }
      } else {
        page.error = "unknown kind";
      }
      page.records.push_back(info);
      ref = Load<uint32_t>(r);
    }
  }
  std::sort(page.spans.begin(), page.spans.end());
  return page;
}

}  // namespace pmtest
