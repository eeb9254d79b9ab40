// Reader of the printer's job stream (page records of format 0x6200).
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
};

struct Job {
  bool ok = false;
  std::string error;                  // where reading stopped, when not ok
  bool hasJobStart = false;
  std::map<uint8_t, Value> jobAttributes;
  bool hasJobEnd = false;
  std::vector<Page> pages;
};

Job ParseJobStream(const uint8_t* data, size_t size);
inline Job ParseJobStream(const std::vector<uint8_t>& bytes) {
  return ParseJobStream(bytes.data(), bytes.size());
}

// A few lines per page: number, size, planes, compression, stream sizes.
std::string Summary(const Job& job);

}  // namespace jobview
