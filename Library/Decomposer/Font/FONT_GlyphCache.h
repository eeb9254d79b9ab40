// The job's glyph cache: rasterised glyphs kept in one block that the cache
// manages itself (a hash table, a fixed array of entries and a first-fit
// heap), found again by font, size, weight, rotation and code.  Links
// inside the block are 32-bit offsets from its start.
#pragma once

#include <cstddef>
#include <cstdint>

struct IMG_Sys;

// A glyph between rasterisers, cache and page manager.
struct FONT_GlyphImage {
  float yOffset;
  float xOffset;
  uint16_t rows;
  uint16_t width;
  uint16_t bytesPerRow;  // kind 1
  uint8_t packed;        // kind 0: 1
  uint16_t rowEntries;   // kind 0: rows rounded up to even
  uint16_t spanCount;    // kind 0
  const uint8_t* bitmap;        // kind 1
  const uint16_t* rowCounts;    // kind 0
  const uint16_t* spans;        // kind 0: (x0, x1) pairs, x1 inclusive
  int32_t kind;  // 0 packed, 1 bitmap, -1 none
};

constexpr int32_t FONT_GlyphPacked = 0;
constexpr int32_t FONT_GlyphBitmap = 1;
constexpr int32_t FONT_GlyphNone = -1;

// The 36 compared key bytes and, beside them, the face name they name.
struct FONT_GlyphKey {
  uint8_t bytes[36];
  const uint8_t* faceName;
};
constexpr std::size_t FONT_KeyFaceSize = 29;

// Code-font key bytes.
FONT_GlyphKey FONT_CodeFontKey(int32_t rotation, int32_t weight, int32_t width, int32_t height,
                               uint8_t italic, uint8_t fontFlags, uint8_t pitchAndFamily,
                               uint8_t charSet, uint16_t code, const uint8_t* faceName,
                               uint8_t faceNameSize);

struct FONT_GlyphCache;

constexpr std::size_t FONT_CacheBlockSize = 819200;
constexpr std::size_t FONT_CacheMinBlock = 512000;
constexpr uint32_t FONT_FaceSlots = 256;
constexpr uint32_t FONT_FaceNameBytes = 64;
constexpr uint32_t FONT_MaxStoredBytes = 15360;

FONT_GlyphCache* FONT_GlyphCache_Create(IMG_Sys* services, void* block, std::size_t blockSize);
void FONT_GlyphCache_Destroy(FONT_GlyphCache* cache);
int FONT_GlyphCache_Lookup(FONT_GlyphCache* cache, const FONT_GlyphKey* key, FONT_GlyphImage* out);
int FONT_GlyphCache_Insert(FONT_GlyphCache* cache, const FONT_GlyphKey* key,
                           const FONT_GlyphImage* image, FONT_GlyphImage* out);
// Changes whenever an insert may have changed what a lookup finds or
// where its memory lies: a lookup's answer stays good while this is the same.
// Never 0 for a cache (0 for none), and never the same for two caches.
uint64_t FONT_GlyphCache_Generation(const FONT_GlyphCache* cache);
// Packs a bitmap record into spans from the services pool; the out
// pointers stay null when the bitmap is empty or packing would not be
// smaller.  The caller frees out->rowCounts with IMG_Sys_Free.
int FONT_PackSpans(IMG_Sys* services, const FONT_GlyphImage* bitmap, FONT_GlyphImage* out);

// Live entries (for tests and the register).
uint32_t FONT_GlyphCache_Entries(const FONT_GlyphCache* cache);
