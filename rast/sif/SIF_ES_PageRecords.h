// Writers of the page-record stream of format 0x6200: job start, page
// set-up, page data head (with the ALLA2 parameter block and plane sizes),
// end of page and end of job.
//
// Every piece of a record (an operator, an attribute id, a type byte, a
// value) is one write of the job writer.  Each writer returns the sum of its
// pieces' results (0 or -1 each), so any non-zero sum means a piece failed;
// pieces after a failed one are still attempted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rast/controller/DCP_Job.h"

struct SIF_ES_EdgeSink2Marrow;
struct ES_StreamOutput;

// Operators.
constexpr uint8_t SIF_OP_JOB_START = 0x41;
constexpr uint8_t SIF_OP_JOB_END = 0x42;
constexpr uint8_t SIF_OP_PAGE_SETUP = 0x43;
constexpr uint8_t SIF_OP_SETUP_END = 0x51;
constexpr uint8_t SIF_OP_PAGE_DATA = 0x52;
constexpr uint8_t SIF_OP_PAGE_END = 0x53;
constexpr uint8_t SIF_OP_PAGE_END2 = 0x44;

// Value types.
constexpr uint8_t SIF_TYPE_U8 = 0xA1;
constexpr uint8_t SIF_TYPE_U16 = 0xA2;
constexpr uint8_t SIF_TYPE_U32 = 0xA4;
constexpr uint8_t SIF_TYPE_U16_PAIR = 0xC2;
constexpr uint8_t SIF_TYPE_S16_PAIR = 0xC3;
constexpr uint8_t SIF_TYPE_U32_PAIR = 0xC4;
constexpr uint8_t SIF_TYPE_DATA = 0xB1;

// Size of the ALLA2 parameter block.
constexpr int32_t SIF_ALLA2_BLOCK_BYTES = 32;

// Gives a page record the values the sink holds before the job's first page.
void SIF_ES_DefaultPageRecord(DCP_PageRecord* page);

// Fields of a page record by byte position (little-endian).
uint8_t SIF_ES_PageByte(const DCP_PageRecord& page, int offset);
uint16_t SIF_ES_PageU16(const DCP_PageRecord& page, int offset);
uint32_t SIF_ES_PageU32(const DCP_PageRecord& page, int offset);

// One job-writer write of the bytes: 0, or -1 when they were not all taken.
int SIF_ES_WriteBytes(ES_StreamOutput* writer, const void* bytes, uint32_t n);
int SIF_ES_WriteByte(SIF_ES_EdgeSink2Marrow* sink, uint8_t value);

int SIF_ES_WriteJobRecords(SIF_ES_EdgeSink2Marrow* sink);
int SIF_ES_WritePageSetup(SIF_ES_EdgeSink2Marrow* sink);
// 0x52, attribute 0xA3 = index, attribute 0xA4 = embedded data of length L.
int SIF_ES_WritePageHeader(SIF_ES_EdgeSink2Marrow* sink, uint8_t index, uint32_t length);
int SIF_ES_WriteALLA2Header(SIF_ES_EdgeSink2Marrow* sink, uint8_t index);
int SIF_ES_WritePlaneSizes(SIF_ES_EdgeSink2Marrow* sink, int32_t count, const int32_t* sizes);
int SIF_ES_WritePageTrailer(SIF_ES_EdgeSink2Marrow* sink);
int SIF_ES_WriteJobEnd(SIF_ES_EdgeSink2Marrow* sink);
