// Stand-in engine resource library: parameter blocks and numbers by kind and
// id, from a resource folder of binary files beside the library, else from
// built-in defaults.  See README.md.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#define RES_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kNumbers = 100;
constexpr int32_t kPlaneTable = 101;
constexpr int32_t kColour = 103;
constexpr int32_t kOutputCurves = 4000;
constexpr int32_t kGrayCurveBase = 4500;
constexpr uint32_t kDefaultBudgetMB = 128;
// The pipeline's budget id is the sink specification's paper code, 64 when
// the paper has none; every 16-bit id carries the budget.
constexpr int32_t kBudgetIds = 0x10000;
constexpr int32_t kPlaneTables = 16;      // ids 0..15 of kind 101
constexpr int32_t kGrayCurves = 256;      // ids 4500..4755 of kind 103
constexpr int kGrid = 17;
constexpr int32_t kScreen = 102;
constexpr int32_t kTrapping = 104;
constexpr int32_t kEdge = 105;
constexpr int32_t kDigitalFilter = 106;
constexpr int32_t kFilterBlocks = 16;     // ids 0..15 of kinds 104 to 106
constexpr int32_t kScreenBase = 3000;     // kind 102 ids 3000..3015

using Block = std::vector<uint8_t>;

// The folder "<library file name>.d/" beside the library.
std::string resourceFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&resourceFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  return std::string(info.dli_fname) + ".d/";
}

bool readFile(const std::string& path, Block& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  Block data;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (ok) out = std::move(data);
  return ok;
}

// Four identity output curves (256 bytes each).
Block outputCurves() {
  Block b(1024);
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 256; ++v) b[static_cast<size_t>(c * 256 + v)] = static_cast<uint8_t>(v);
  return b;
}

Block grayCurve() {
  Block b(256);
  for (int v = 0; v < 256; ++v) b[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
  return b;
}

// 8 bytes, input curves for blue, green and red (identity), then 17^3 grid
// points (red fastest) of a plain RGB to KCMY conversion with full grey
// component replacement: the common part of the three inks goes to black.
Block planeTable() {
  Block b(8 + 3 * 256 + kGrid * kGrid * kGrid * 4, 0);
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) b[static_cast<size_t>(8 + c * 256 + v)] = static_cast<uint8_t>(v);
  auto level = [](int i) { return i >= 16 ? 255 : i * 16; };
  size_t at = 8 + 3 * 256;
  for (int bl = 0; bl < kGrid; ++bl)
    for (int g = 0; g < kGrid; ++g)
      for (int r = 0; r < kGrid; ++r) {
        int cy = 255 - level(r), ma = 255 - level(g), ye = 255 - level(bl);
        int k = cy < ma ? cy : ma;
        if (ye < k) k = ye;
        uint32_t point = (uint32_t(k) << 24) | (uint32_t(ye - k) << 16) | (uint32_t(ma - k) << 8) |
                         uint32_t(cy - k);
        size_t p = at + 4 * static_cast<size_t>(r + kGrid * g + kGrid * kGrid * bl);
        b[p] = static_cast<uint8_t>(point);
        b[p + 1] = static_cast<uint8_t>(point >> 8);
        b[p + 2] = static_cast<uint8_t>(point >> 16);
        b[p + 3] = static_cast<uint8_t>(point >> 24);
      }
  return b;
}

void put32(Block& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Trapping that changes (almost) no pixel: only pure black (255) counts as
// dark and only a window pixel without black as light; only empty channels
// may be filled, only full ones bring colour, and the ink limit of 255
// leaves no room beside full black, so a filled channel goes back to 0.
// Rich black is off, the window 3 x 3.  See README.md for the one change.
Block trappingBlock() {
  Block b(28, 0);
  b[8] = 255;   // darkK
  b[9] = 0;     // lightK
  b[10] = 0;    // colourLow
  b[11] = 255;  // colourHigh
  b[12] = 255;  // averageMin
  put32(b, 16, 255);
  return b;
}

// Edge enhancement with every test off, an identity tone table and the
// largest ink sum as its limit.
Block edgeBlock() {
  Block b(1068, 0);
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 4; ++c) b[static_cast<size_t>(40 + 4 * v + c)] = static_cast<uint8_t>(v);
  put32(b, 1064, 1020);
  return b;
}

// A digital filter that passes every channel: centre coefficient 1 (4096),
// the others 0.
Block digitalFilterBlock() {
  Block b(4 + 8 * 4, 0);
  for (int c = 0; c < 4; ++c) {
    b[static_cast<size_t>(4 + 8 * c)] = 0x00;
    b[static_cast<size_t>(5 + 8 * c)] = 0x10;
  }
  return b;
}

// An 8 x 8 ordered-dither screen without shift: thresholds 2 to 254 in the
// recursive Bayer order, so value 0 sets no bit and 255 every bit.
Block screenBlock() {
  constexpr int kCell = 8;
  Block b(12 + kCell * kCell, 0);
  b[0] = kCell;
  b[2] = kCell;
  for (int y = 0; y < kCell; ++y)
    for (int x = 0; x < kCell; ++x) {
      int rank = 0;
      for (int bit = 0, xx = x, yy = y; bit < 3; ++bit, xx >>= 1, yy >>= 1)
        rank = (rank << 2) | ((((xx ^ yy) & 1) << 1) | (yy & 1));
      // The finest 2 x 2 level decides the most significant rank bits.
      b[static_cast<size_t>(12 + y * kCell + x)] = static_cast<uint8_t>(4 * rank + 2);
    }
  return b;
}

// ---------------------------------------------------------------------------
// Square21 level blocks (kind 100, ids 1000 + page mode): four level records
// of 204 bytes, little-endian: line ratio, page ratio (floats), entry count,
// then eight entries of six words {tolerance, reach, mask, image mask,
// round mode, block lines}.

constexpr int32_t kSquare21Base = 1000;
constexpr int32_t kSquare21Ids = 16;
constexpr size_t kSquare21LevelBytes = 204;

struct Square21Entry {
  int32_t tolerance, reach, mask, imageMask, roundMode, blockLines;
};

void putWord(Block& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void putLevel(Block& b, int level, float lineRatio, float pageRatio,
              const std::vector<Square21Entry>& entries) {
  const size_t base = size_t(level) * kSquare21LevelBytes;
  uint32_t bits;
  std::memcpy(&bits, &lineRatio, 4);
  putWord(b, base, bits);
  std::memcpy(&bits, &pageRatio, 4);
  putWord(b, base + 4, bits);
  putWord(b, base + 8, uint32_t(entries.size()));
  for (size_t k = 0; k < entries.size(); ++k) {
    const Square21Entry& e = entries[k];
    const int32_t words[6] = {e.tolerance, e.reach, e.mask, e.imageMask, e.roundMode, e.blockLines};
    for (size_t w = 0; w < 6; ++w) putWord(b, base + 12 + 24 * k + 4 * w, uint32_t(words[w]));
  }
}

Block square21Levels() {
  // Every predictor, and whole spans continued from the line above.
  constexpr int32_t kAll = int32_t(0x8000001Eu);
  Block b(4 * kSquare21LevelBytes, 0);
  putLevel(b, 0, 1.0f, 1.5f, {{0, 1, kAll, kAll, 0, 1}});
  putLevel(b, 1, 1.0f, 1.5f, {{150, 1, kAll, kAll, 0, 1}, {300, 1, kAll, kAll, 0, 1},
                              {600, 1, kAll, kAll, 0, 1}});
  putLevel(b, 2, 1.0f, 1.5f, {{0, 1, kAll, kAll, 0, 1}, {300, 1, kAll, kAll, 0, 1},
                              {600, 1, kAll, kAll, 0, 1}, {1200, 1, kAll, kAll, 0, 1}});
  putLevel(b, 3, 1.0f, 1.5f, {{600, 1, kAll, kAll, 0, 2}, {1200, 1, kAll, kAll, 1, 2},
                              {2400, 1, kAll, kAll, 2, 4}});
  return b;
}

bool square21BuiltIn(int32_t kind, int32_t id, Block& out) {
  if (kind != kNumbers || id < kSquare21Base || id >= kSquare21Base + kSquare21Ids) return false;
  out = square21Levels();
  return true;
}

// ---------------------------------------------------------------------------

bool builtIn(int32_t kind, int32_t id, Block& out) {
  if (square21BuiltIn(kind, id, out)) return true;
  const bool filterId = id >= 0 && id < kFilterBlocks;
  if (kind == kTrapping && filterId) {
    out = trappingBlock();
    return true;
  }
  if (kind == kEdge && filterId) {
    out = edgeBlock();
    return true;
  }
  if (kind == kDigitalFilter && filterId) {
    out = digitalFilterBlock();
    return true;
  }
  if (kind == kScreen && id >= kScreenBase && id < kScreenBase + kFilterBlocks) {
    out = screenBlock();
    return true;
  }
  if (kind == kColour && id == kOutputCurves) {
    out = outputCurves();
    return true;
  }
  if (kind == kColour && id >= kGrayCurveBase && id < kGrayCurveBase + kGrayCurves) {
    out = grayCurve();
    return true;
  }
  if (kind == kPlaneTable && id >= 0 && id < kPlaneTables) {
    out = planeTable();
    return true;
  }
  return false;
}

// Blocks live until the library is unloaded, so the pointers handed out stay
// valid; a block is made (or read) once.
struct Cache {
  std::mutex lock;
  std::map<std::pair<int32_t, int32_t>, Block> blocks;
  std::map<std::pair<int32_t, int32_t>, bool> missing;
};

Cache& cache() {
  static Cache c;
  return c;
}

std::string fileName(int32_t kind, int32_t id) {
  return resourceFolder() + std::to_string(kind) + "_" + std::to_string(id) + ".bin";
}

}  // namespace

RES_EXPORT const void* RES_GetBuffer(int32_t kind, int32_t id) {
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  auto key = std::make_pair(kind, id);
  auto it = c.blocks.find(key);
  if (it != c.blocks.end()) return it->second.data();
  if (c.missing.count(key)) return nullptr;
  Block b;
  if ((readFile(fileName(kind, id), b) && !b.empty()) || builtIn(kind, id, b)) {
    return c.blocks.emplace(key, std::move(b)).first->second.data();
  }
  c.missing[key] = true;
  return nullptr;
}

RES_EXPORT uint32_t RES_GetNumber(int32_t kind, int32_t id) {
  Block b;
  // A number file holds the value as four little-endian bytes.
  if (readFile(fileName(kind, id), b) && b.size() >= 4)
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  if (kind == kNumbers && id >= 0 && id < kBudgetIds) return kDefaultBudgetMB;
  return 0;
}
