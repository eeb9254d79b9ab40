// Reader of the printer's job stream: the page records of format 0x6200,
// and the variants of the older formats 8 (bi-level lines) and 9 (one page
// record of one stream) and of the bi-level format 0x6201 (JBIG chunks).
//
// Written from the record grammar alone: a record is an operator byte
// followed by attributes (an id byte, a type byte and a value); an embedded
// data attribute carries a sized length and that many bytes.  The reader
// checks the order of the records and the lengths they announce, and splits
// every page's data into its parameter block, plane sizes and code streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace jobview {

// One attribute value: up to two numbers (pairs), as read.
struct Value {
  uint8_t type = 0;
  uint32_t a = 0;
  uint32_t b = 0;
};

struct Page {
  std::map<uint8_t, Value> setup;     // page set-up attributes by id
  uint32_t number = 0;                // attribute 0x99
  uint32_t width = 0, height = 0;     // attribute 0x9A
  uint32_t compression = 0;           // 0x9C: 1 ALLA2, 4 LRLE2
  uint32_t pixelForm = 0;             // 0x9D
  uint32_t planes = 0;                // 0x9F
  uint32_t bits = 0;                  // 0xA0
  uint32_t dataIndex = 0;             // 0xA3 of the page data
  uint32_t dataLength = 0;            // L of the page data
  uint8_t lengthType = 0;             // the sized length's type byte
  std::vector<uint32_t> block;        // ALLA2 parameter block (8 words), else empty
  std::vector<uint32_t> planeSizes;   // every stream's size, the implied last one included
  std::vector<std::vector<uint8_t>> streams;
  // Formats 8 and 0x6201: the data records of the page in order (lines of
  // format 8, JBIG chunks of 0x6201) with their lengths' type bytes, and
  // the blank-line runs of format 8 as (lines before the run, run length).
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> recordLengthTypes;
  std::vector<std::pair<uint32_t, uint32_t>> blankRuns;
  uint32_t lines = 0;        // format 8: lines of the page, blank ones included
  int32_t setEnd = -1;       // format 0x6201: the page end's set mark
};

// Which record variant the stream holds, and (format 8 with the
// pass-through codec, whose lines carry no record) the bytes of a line.
struct Options {
  int32_t format = 0x6200;
  uint32_t lineBytes = 0;
};

struct Job {
  bool ok = false;
  std::string error;                  // where reading stopped, when not ok
  bool hasJobStart = false;
  std::map<uint8_t, Value> jobAttributes;
  bool hasJobEnd = false;
  std::vector<Page> pages;
  // The job-control text the driver wraps the job in: the lines after the
  // opening universal exit and those after the closing one.
  std::vector<std::string> controlHeader;
  std::vector<std::string> controlTrailer;
};

Job ParseJobStream(const uint8_t* data, size_t size, const Options& options = Options());
inline Job ParseJobStream(const std::vector<uint8_t>& bytes, const Options& options = Options()) {
  return ParseJobStream(bytes.data(), bytes.size(), options);
}

// Where the job-control header ends: past the opening universal exit and
// the lines after it, the first byte of what follows them; 0 when the
// bytes do not open with a header of whole text lines.
size_t ControlHeaderEnd(const uint8_t* data, size_t size);

// A few lines per page: number, size, planes, compression, stream sizes.
std::string Summary(const Job& job);

}  // namespace jobview
