// A reader of the display list written from the record format alone (no
// code shared with the generator): it expands every record into the spans
// it paints on each row, with the record's identity, so tests compare what
// the renderer will see with what was drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"

struct IMG_Sys;
struct PM_DLRowTable;

namespace pmtest {

struct DLSpan {
  int row;
  int x0;
  int x1;
  uint32_t serial;  // flags & 0xFFFFFF00
  int tag;
  int kind;  // of the record that painted it
  bool attached;
  uint32_t attribute;
  int record;  // index of the record in reading order
  bool operator<(const DLSpan& o) const;
};

struct DLRecordInfo {
  int row;  // first row
  int kind;
  uint32_t flags;
  uint32_t attribute;
  int rows;         // kinds 0x00-0x30
  int payloadBytes; // kind 0x40
  std::vector<uint8_t> payload;
};

struct DLPage {
  std::vector<DLSpan> spans;  // sorted by row, then x0
  std::vector<DLRecordInfo> records;
  std::vector<uint8_t> rowFlags;
  std::string error;  // empty when every record read cleanly
  // The pixels painted, whatever the object.
  Bits Pixels(int w, int h) const;
  // Spans of one object serial.
  std::vector<DLSpan> OfSerial(uint32_t serial) const;
};

DLPage ReadDisplayList(const IMG_Sys* base, const PM_DLRowTable* table, int width, int height);

}  // namespace pmtest
