// A reader of stored commands for the image tests, written from the page
// store's format description (two-letter opcodes, big-endian arguments,
// colours as a space byte and one or three bytes, the image and image-mask
// headers followed by their rows): the commands the drawing of images,
// fills and clips records, with every image's pixels rebuilt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StoredImage {
  float x = 0, y = 0;
  float matrix[6] = {};
  uint16_t width = 0, height = 0;
  int mask = 0;  // 1 none, 2 rows precede the data (Cq); Cp: always rows
  int polarity = 0;
  uint32_t maskSize = 0;
  int image = 0;  // 1 none, 2 data
  int colorSpace = 0;
  int colorDepth = 0, paletteEntries = 0;
  std::vector<uint8_t> palette;
  int order = 0, depth = 0, method = 0;
  uint32_t imageSize = 0;
  std::vector<uint8_t> maskRows, data;
};

struct StoredCommand {
  std::string op;              // the two opcode letters
  std::vector<int64_t> ints;   // integer arguments in order (colours: space, then value as 0xRRGGBB or grey)
  std::vector<float> reals;    // real arguments in order
  std::vector<uint8_t> bytes;  // pattern bytes
  StoredImage image;           // Cq and Cp
};

// The commands of the bytes; error says where reading stopped when it did.
std::vector<StoredCommand> ReadStoredCommands(const std::vector<uint8_t>& bytes, std::string* error);

// The device colour (0xRRGGBB, blue in the low byte) of every pixel of an
// uncompressed image, rows top first: colour triples are blue, green, red;
// indexed pixels, left-aligned in rows of (width x depth + 7) / 8 bytes,
// look up three-byte entries of the same order; grey spaces give the grey
// byte in all three places.  Empty when the image cannot be read so.
std::vector<uint32_t> StoredPixels(const StoredImage& image);
// Bit (x, y) of mask rows of (width + 7) / 8 bytes, most significant first.
bool StoredMaskBit(const std::vector<uint8_t>& rows, uint32_t width, uint32_t x, uint32_t y);

// The opcodes in order, for sequence checks.
std::vector<std::string> StoredOps(const std::vector<StoredCommand>& commands);
