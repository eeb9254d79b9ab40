// The records of a document-property file and the check of their bounds.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kDocPropDevmodeValue = 21048;
constexpr size_t kFaxListHeaderSize = 1442;
constexpr size_t kFaxEntrySize = 742;

// Sizes of the NDEV001, QLWINFO and DFAX001 records found, 0 for absent
// ones; each record follows the one before it.
struct DMA_DOCPROP_LAYOUT {
  uint64_t devmode, info, faxList;
};

// 1 with the layout, or -16 when a record's header fits but its tag, value
// or length does not.  A file below 20 bytes holds no record; one of 20 to
// 23 bytes is too short for the record it must begin with.
int32_t dma_CheckDocPropFile(const uint8_t* data, size_t size, DMA_DOCPROP_LAYOUT* layout);
