// Pictures as the tests compare them: a resource bitmap decoded from the
// module format's description (not through the drawing code), and the
// bitmaps of a picture table read back at 32 bits.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/resmod/ResModule.h"
#include "ui/pages/PIC_Bitmaps.h"

// One image: its size and 0x00RRGGBB pixels, top row first.
struct PIC_TestImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool operator==(const PIC_TestImage& o) const {
    return width == o.width && height == o.height && pixels == o.pixels;
  }
};

// Uncompressed rows at 8, 16 (5-5-5), 24 and 32 bits, as krsbuild writes them.
inline PIC_TestImage PIC_DecodeResource(const RSM_Bitmap& b) {
  PIC_TestImage image;
  image.width = b.width;
  image.height = b.height < 0 ? -b.height : b.height;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = b.bits + size_t(b.height < 0 ? y : image.height - 1 - y) * b.stride;
    for (int x = 0; x < image.width; ++x) {
      uint32_t c = 0;
      if (b.bitCount == 8) {
        c = b.colours[row[x]];
      } else if (b.bitCount == 16) {
        const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
        const auto widen = [](uint32_t five) { return (five * 255 + 15) / 31; };
        c = widen(v >> 10 & 31) << 16 | widen(v >> 5 & 31) << 8 | widen(v & 31);
      } else {
        const uint8_t* p = row + x * (b.bitCount / 8);
        c = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
      image.pixels.push_back(c);
    }
  }
  return image;
}

inline PIC_TestImage PIC_BitmapImage(HBITMAP bitmap) {
  PIC_TestImage image;
  BITMAP b{};
  if (GetObjectW(bitmap, sizeof b, &b) != int(sizeof b)) return image;
  image.width = b.bmWidth;
  image.height = b.bmHeight;
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info{{40, b.bmWidth, -b.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
  image.pixels.assign(size_t(b.bmWidth) * b.bmHeight, 0);
  GetDIBits(0, bitmap, 0, UINT(b.bmHeight), image.pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
            DIB_RGB_COLORS);
  for (uint32_t& p : image.pixels) p &= 0xFFFFFF;
  return image;
}

inline std::vector<PIC_TestImage> PIC_TableImages(const void* table) {
  std::vector<PIC_TestImage> images;
  for (auto* e = static_cast<const BITMAPENTRY*>(table); e != nullptr && e->bitmap != 0; ++e)
    images.push_back(PIC_BitmapImage(e->bitmap));
  return images;
}

// The images of a table a loader handed out; the table and the palette
// are freed.
inline std::vector<PIC_TestImage> PIC_TakeTableImages(void* table, HPALETTE palette) {
  std::vector<PIC_TestImage> images = PIC_TableImages(table);
  PIC_FreeBitmapTable(static_cast<BITMAPENTRY*>(table));
  if (palette != 0) DeleteObject(palette);
  return images;
}

inline std::vector<PIC_TestImage> PIC_ResourceImages(const RSM_Module* module, const std::vector<int32_t>& ids) {
  std::vector<PIC_TestImage> images;
  for (int32_t id : ids) {
    RSM_Bitmap b;
    if (RSM_GetBitmap(module, UINT(id), &b)) images.push_back(PIC_DecodeResource(b));
  }
  return images;
}
