// Test images for the Square21 coder tests, runs of the stand-alone coder,
// and the readers that check what it wrote: the independent ALLA test reader
// (Codec/ALLA/tests) and the page-file decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLATestReader.h"

// Every pixel type of the stand-alone coder.
extern const int32_t kAllTypes[11];
// Feature words that reach every form: plain, MMX, SSE, both bits.
extern const uint32_t kAllForms[4];

int32_t SourceBytes(int32_t type);

enum class ImageStyle { Noise, Palette, Gradient, Blank };

// height rows of width source pixels.  Tag bytes (types 9, 10, 31, 55) hold
// only values the readers can give back: 0 or 0xFF for 31 and 55, low bits
// for 9 and 10 (highTags: any value).
std::vector<std::vector<uint8_t>> MakeImage(uint32_t seed, int32_t type, int width, int height,
                                            ImageStyle style, bool highTags = false);

struct CoderRun {
  std::vector<uint8_t> header;
  std::vector<uint8_t> stream;              // the code stream, header not included
  std::vector<size_t> handOuts;             // sizes of the hand-outs, header not included
  std::vector<std::vector<uint8_t>> coded;  // each line as the coder left it (stored pixels)
  int32_t finish = 0;
  int64_t capacity = 0;
};

// Codes an image with the stand-alone coder under a feature word.
CoderRun RunCoder(int32_t type, const std::vector<std::vector<uint8_t>>& image, int width,
                  int32_t tolerance, uint32_t features, const uint8_t* table = nullptr,
                  bool writeHeader = false, int32_t reach = 0);

// The coded values of a pixel (channels, then the tag), from a source pixel,
// a stored pixel, or a decoded one.
std::vector<int> FromSource(int32_t type, const uint8_t* src);
std::vector<int> FromStored(int32_t type, const uint8_t* stored);
std::vector<int> FromDecoded(int32_t type, const TestPixel& p);

// Decodes a stream with the test reader (reach 0: the type's default far
// run); false when it is refused or does not end where the stream ends.
bool ReadWithTestReader(int32_t type, const std::vector<uint8_t>& stream, int width, int height,
                        std::vector<TestLine>* lines, int reach = 0);
// Whether the page-file decoder has a format for the type, and its decoding.
bool PageDecoderReads(int32_t type);
bool ReadWithPageDecoder(int32_t type, const std::vector<uint8_t>& stream, int width, int height,
                         std::vector<TestLine>* lines);

// Empty when every decoded pixel has the wanted values, else the first miss.
std::string CompareToSource(int32_t type, const std::vector<std::vector<uint8_t>>& image,
                            const std::vector<TestLine>& lines);
std::string CompareToCoded(int32_t type, const std::vector<std::vector<uint8_t>>& coded,
                           const std::vector<TestLine>& lines);

// The bits of a byte string, first bit first.
std::string BitString(const std::vector<uint8_t>& bytes, size_t bits);
