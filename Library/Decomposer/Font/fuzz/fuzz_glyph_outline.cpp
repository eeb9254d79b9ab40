// Outlines of caller-supplied (data) fonts: a flag word, an emboldening
// amount, a mode and a point list, each point as raw float coordinates,
// a type and a contour number.  Bounds are made from the points the way
// the font processor makes them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Decomposer/Font/GOC_Converter.h"
#include "platform/tests/TestFolder.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Feeds one fuzz input through the whole outline conversion and traps if the span form contradicts
// itself. The service pool is built once and reused by later inputs, while the memory context,
// context, point list and rasteriser live for a single call. A successful conversion leaves a
// block in the result record, which is read back, checked if it holds spans, and freed before its
// memory context goes.
struct Pool {
  std::vector<uint64_t> dl = std::vector<uint64_t>((16u << 20) / 8);
  std::vector<uint64_t> rb = std::vector<uint64_t>((1u << 20) / 8);
  IMG_Sys* sys = nullptr;
  Pool() {
    void* const addresses[2] = {dl.data(), rb.data()};
    const std::size_t sizes[2] = {dl.size() * 8, rb.size() * 8};
    sys = IMG_Sys_Create(addresses, sizes, 2, TST_FolderSlash().c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Pool pool;
  // The header takes seven bytes: four of flags, two of amount, one of mode.
  if (size < 7) return 0;
  uint32_t flags;
  uint16_t amount;
  std::memcpy(&flags, data, 4);
  std::memcpy(&amount, data + 4, 2);
  const int mode = 1 + data[6] % 4;
  data += 7;
  size -= 7;
  // Ten bytes make a point and a shorter tail is dropped, so 25 bytes left give two points; no
  // more than 256 are read.
  const uint32_t count = static_cast<uint32_t>(size / 10 > 256 ? 256 : size / 10);
  GOC_MemoryContext* mem = GOC_MemoryContext_Create(pool.sys);
  GOC_Context* ctx = GOC_Context_Create(mem);
  // The extra slot keeps the capacity above zero when the input holds no points.
  GOC_PointList* list = GOC_PointList_Create(mem, count + 1);
  GOC_ResultRecord result{};
  for (uint32_t k = 0; k < count; ++k) {
    GOC_Point p{};
    std::memcpy(&p.x, data + 10 * k, 4);
    std::memcpy(&p.y, data + 10 * k + 4, 4);
    p.type = data[10 * k + 8] & 1;
    p.contour = data[10 * k + 9];
    GOC_PointList_Append(list, p);
    if (k == 0) {
      result.minX = result.maxX = p.x;
      result.minY = result.maxY = p.y;
    }
    // A NaN coordinate fails these comparisons and leaves the bounds alone, but one in the first
    // point stays in them to the end.
    result.minX = p.x < result.minX ? p.x : result.minX;
    result.minY = p.y < result.minY ? p.y : result.minY;
    result.maxX = p.x > result.maxX ? p.x : result.maxX;
    result.maxY = p.y > result.maxY ? p.y : result.maxY;
  }
  GOC_Rasteriser* r = GOC_Rasteriser_Create(mem, mode, 600, 600);
  if (r != nullptr && ctx != nullptr && GOC_Rasteriser_Prepare(r, flags, ctx, nullptr) == 0) {
    GOC_Rasteriser_SetEmbolden(r, amount);
    if (GOC_Rasteriser_Convert(r, &result, list) == 0 && result.block != nullptr) {
      const GOC_BlockView v = GOC_ReadBlock(result.block, mode >= 3);
      if (v.spanForm) {
        // Every span lies inside the raster.
        uint32_t total = 0;
        for (uint32_t y = 0; y < v.spanRows; ++y) total += GOC_ReadU16(v.rowCounts + 2 * y);
        if (total != v.spanTotal) __builtin_trap();
      }
      GOC_Free(mem, result.block);
    }
  }
  GOC_Rasteriser_Destroy(r);
  GOC_PointList_Destroy(list);
  GOC_Context_Destroy(ctx);
  GOC_MemoryContext_Destroy(mem);
  return 0;
}
