// The smoothing stage over arbitrary sizes, orientations and pixels: the
// source rows and the destination have exactly the sizes their fields
// give, so a read or write beyond them is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/Decomposer/Imager/IMG_Smooth.h"
#include "platform/tests/TestFolder.h"
#include "rast/sys/IMG_Sys.h"

namespace {

constexpr int32_t kOrientations[8] = {0, 9, 18, 27, 100, 109, 118, 127};

// The regions are declared before sys, so they exist when the constructor hands their addresses to
// the pool, and they must live as long as it does.
struct Pool {
  std::vector<uint8_t> dl = std::vector<uint8_t>(8u << 20), rb = std::vector<uint8_t>(1u << 17);
  IMG_Sys* sys = nullptr;
  Pool() {
    void* addresses[2] = {dl.data(), rb.data()};
    const std::size_t sizes[2] = {dl.size(), rb.size()};
    sys = IMG_Sys_Create(addresses, sizes, 2, TST_FolderSlash().c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The fifth byte is the first pixel byte, so size - 4 is at least 1 in the remainder below.
  if (size < 5) return 0;
  static Pool pool;
  const int32_t orientation = kOrientations[data[0] & 7];
  const bool grey = (data[0] & 8) != 0;
  const int c = grey ? 1 : 3;
  const int w = 1 + data[1] % 200, h = 1 + data[2] % 48, pad = data[3] % 5;
  const int rowBytes = w * c + pad;
  std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * h);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = data[4 + i % (size - 4)];
  // The remainder folds 109 onto 9 and 127 onto 27; these four swap width and height.
  const bool swap = orientation % 100 == 9 || orientation % 100 == 27;
  const int ow = swap ? h : w, oh = swap ? w : h;
  // The output doubles both sides. With w = 10, h = 4, three channels and a swap, ow is 4 and oh
  // 10: 20 rows of 24 bytes make 480, and the work buffer holds one such row.
  std::vector<uint8_t> out(static_cast<size_t>(4) * ow * oh * c), work(static_cast<size_t>(2) * ow * c);
  IMG_SmoothRequest r{};
  r.pool = pool.sys;
  r.grey = grey;
  r.width = static_cast<uint16_t>(w);
  r.rowBytes = static_cast<uint16_t>(rowBytes);
  r.height = static_cast<uint16_t>(h);
  r.pixels = pixels.data();
  r.orientation = orientation;
  r.outWidth = static_cast<uint16_t>(2 * ow);
  r.outRowBytes = static_cast<uint16_t>(2 * ow * c);
  r.outHeight = static_cast<uint16_t>(2 * oh);
  r.workBuffer = work.data();
  // A refused request ends the input before any pixel is processed.
  if (IMG_Smooth_PrepareScaling(&r) != 0) return 0;
  r.outBuffer = out.data();
  IMG_Smooth_ProcessImage(&r);
  return 0;
}
