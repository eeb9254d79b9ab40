// The ALLA2 and LRLE2 page formatters (formats 0x6100 and 0x6101): direct
// sinks without filters whose output is the bare code streams of each page.
//
// Every line goes straight into the ALLA2 or LRLE2 encoder, whose streams
// (one per plane) land in the job controller's temporary files; each stream
// starts with a small big-endian page header, and at page end the job
// writer sends the streams one after another.  No page records are
// written.  When the job goes to files, the job writer names each page's
// streams by the plane layout ("ala"; "_c.al2" ... ; "i", "0" .. "3").
//
//   ALLA2 page header (16 bytes): C2 C0 CF BA, width (32 bits), height (32
//   bits), 0 (16 bits), bits per pixel of the stream (16 bits).
//   LRLE2 page header (16 bytes): width, height, bytes per pixel of the
//   stream (8 for symbol separation, stream 0 only), 0; 32 bits each.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_Sys;
struct ES_LineStore;
struct ES_StreamGroup;
struct ES_StreamOutput;

constexpr const char* ES_EDGESINK2_ALLA_MODULE =
    "Library\\Decomposer\\EdgeSink2\\Formatter2\\src\\ES_EdgeSink2ALLA";
constexpr const char* ES_EDGESINK2_LRLE_MODULE =
    "Library\\Decomposer\\EdgeSink2\\Formatter2\\src\\ES_EdgeSink2LRLE";

constexpr uint8_t ES_ALLA2_PAGE_MAGIC[4] = {0xC2, 0xC0, 0xCF, 0xBA};
constexpr int32_t ES_PAGE_HEADER_BYTES = 16;

struct ES_EdgeSink2PageFormatter {
  ES_Sink base;                 // operation table first
  ES_Sys* services;
  ES_Codec* codec;
  ES_StreamGroup* groups[5];    // writer 0, reader 1, writer 2, reader 3, unused
  ES_StreamOutput* jobWriter;
  ES_LineStore* store;
  ES_SinkSpec spec;
  ES_MatchParams match[2];      // [0] for flag non-zero, [1] for 0
  int32_t pageCount;
  int32_t secondCounter;        // reset at job start, read by nothing
  int32_t pageModeFlag;
  int32_t selectedDepth;        // ES_NO_PAGE_MODE when no set is selected
  int32_t selectedTagMode;      // low byte of the tag word
  int32_t selectedTagOrder;     // top byte
  const int32_t* selectedFormat;
  const ES_MatchParams* selectedMatch;
  int32_t colour[4];
  int32_t width;
  int32_t height;
  int32_t bytesPerLine;
  int32_t formatCopy[4];
  bool lrle2;                   // format 0x6101
};

// Both NULL when the spec is refused, the codec cannot be made or the pool
// has no room; the codec takes a line-store reference of its own.
ES_EdgeSink2PageFormatter* ES_EdgeSink2ALLACreate(
    const ES_SinkSpec* spec, ES_LineStore* store, int32_t resolutionX, int32_t resolutionY,
    const ES_MatchParams* matchPair, ES_StreamGroup* const groups[5], ES_StreamOutput* jobWriter,
    const uint8_t* tagMap16, const uint8_t* byteMap256, ES_Sys* services);
ES_EdgeSink2PageFormatter* ES_EdgeSink2LRLECreate(
    const ES_SinkSpec* spec, ES_LineStore* store, int32_t resolutionX, int32_t resolutionY,
    const ES_MatchParams* matchPair, ES_StreamGroup* const groups[5], ES_StreamOutput* jobWriter,
    const uint8_t* tagMap16, const uint8_t* byteMap256, ES_Sys* services);

void ES_EdgeSink2ALLAInitOps(ES_EdgeSink2PageFormatter* f);
void ES_EdgeSink2LRLEInitOps(ES_EdgeSink2PageFormatter* f);

// 1 when usable, else 0 (logged): codec ALLA2 or LRLE2, 8 bits in both
// sets, tag modes 0, 8 or 255, colour types 0 to 4.
int ES_EdgeSink2ALLACheckSpec(const ES_SinkSpec* spec, ES_Sys* services);
int ES_EdgeSink2LRLECheckSpec(const ES_SinkSpec* spec, ES_Sys* services);

// Writes the page header into the page's streams: 0, 1 for a colour type
// the stream layout cannot carry, -1 for tag mode 255 or a failed write.
int ES_EdgeSink2ALLAWritePageHeader(ES_EdgeSink2PageFormatter* f);
int ES_EdgeSink2LRLEWritePageHeader(ES_EdgeSink2PageFormatter* f);
