// Compression of image bands before their image command is emitted: the
// band's pixel data are replaced in place by JPEG or predictive-coded
// bytes when the document's image store asks for it and the coding pays.
#pragma once

#include <cstdint>

#include "gfx/tmp/TMP_Store.h"

// Format codes of image data.
constexpr uint8_t kImcFormatGrey = 3;          // one byte a pixel
constexpr uint8_t kImcFormatRgb = 4;           // three bytes a pixel
constexpr uint8_t kImcFormatJpeg = 5;          // set only by the JPEG method
constexpr uint8_t kImcFormatGreyIndexed = 10;  // palette of one grey byte an entry
constexpr uint8_t kImcFormatIndexed = 11;      // palette of three bytes an entry

// Method codes, and the requested modes of the image store that name them.
constexpr uint8_t kImcMethodNone = 1;
constexpr uint8_t kImcMethodJpeg = 4;
constexpr uint8_t kImcMethodWriterFirst = 6;
constexpr uint8_t kImcMethodWriterSecond = 7;
constexpr uint8_t kImcMethodPredictive = 8;

// Results of one method.
constexpr uint16_t kImcCoded = 0;
constexpr uint16_t kImcNoCoder = 2;          // coder not made, or the writer refused
constexpr uint16_t kImcNotSmaller = 3;       // no gain, or the output did not fit
constexpr uint16_t kImcNoRowMemory = 4;
constexpr uint16_t kImcScratchFailed = 5;    // scratch file not opened, positioned or written
constexpr uint16_t kImcMissingArgument = 16;
constexpr uint16_t kImcShortReadBack = 0x1005;  // the data are partly overwritten

// Results of imc_CompressImage.
constexpr uint16_t kImcResultCoded = 0;
constexpr uint16_t kImcResultUncoded = 1;
constexpr uint16_t kImcResultFailed = 4096;

// The smallest band worth coding.
constexpr uint32_t kImcMinimumBytes = 1024;

// An image writer's one-bit coding: four operations, each taking the
// writer's context first and returning 0 on success, anything else on
// failure.  The driver itself carries none.
struct IMCWRITER {
  int (*begin)(void* context, int variant, uint16_t width, uint16_t rows, uint16_t rowBytes);
  int (*code)(void* context, const uint8_t* data, uint32_t size, uint32_t* codedLength);
  int (*copy)(void* context, uint8_t* data, uint32_t codedLength);
  int (*end)(void* context);
  void* context;
};

// Filled by the caller for one band.
struct IMCREQUEST {
  uint32_t kind;        // 1: the command carries a source image; else never coded
  uint8_t depth;        // bits per pixel: 24, or 1, 4, 8 for indexed and grey data
  uint16_t width;       // pixels per row
  uint16_t rows;
  uint8_t* method;      // out: method code; the caller presets 1
  uint8_t mode;         // the image store's requested mode: 1, 4, 6, 7 or 8
  uint8_t* format;      // in/out
  uint32_t* size;       // in: bytes of the data; out: coded length
  TMPSTORE* store;      // the image store's scratch file
  uint8_t ropKind;      // 2: a three-operand raster operation
  uint32_t ropCode;
  const uint8_t* palette;
  int16_t paletteDepth;
  int16_t paletteEntries;
  uint16_t paletteBytes;
  const IMCWRITER* writer;  // null in this driver
};

// 0: the data, size and method (and for JPEG the format) describe coded
// data; 1: the band is sent as it is, with method 1; 4096: the data can no
// longer be trusted and the image is abandoned.
uint16_t imc_CompressImage(IMCREQUEST* request, uint8_t* data);

// The method the band gets: 1, 4, 6, 7 or 8.
void imc_ChooseMethod(const IMCREQUEST* request, const uint8_t* data, uint8_t* method);
// Runs the method: 0, 1 or 4096 as imc_CompressImage.
uint16_t imc_Compress(IMCREQUEST* request, uint8_t* data, uint8_t method);

// The methods, each giving one of the results above.
uint16_t imc_CompressJpeg(IMCREQUEST* request, uint8_t* data);
uint16_t imc_CompressPredictive(IMCREQUEST* request, uint8_t* data);
uint16_t imc_CopyRaw(IMCREQUEST* request, uint8_t* data, uint8_t method);

// The predictive method on the path given: its output buffer in memory,
// or the scratch file with two rows of memory.  imc_CompressPredictive
// takes the file path only when the output buffer cannot be had.
enum class ImcPath { Memory, File };
uint16_t imc_CompressPredictiveOn(IMCREQUEST* request, uint8_t* data, ImcPath path);
