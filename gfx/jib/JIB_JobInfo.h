// The job-information lines of a job's trailer: the job keys and one
// record per printed page, kept for the whole document and written as PJL
// comment lines in pieces that fit the trailer builder's scratch buffer.
#pragma once

#include <cstddef>
#include <cstdint>

struct GFXPDEV;

constexpr size_t kJibWriteLimit = 513;
constexpr int kJibKeys = 25;
constexpr int kJibFlags = 32;  // keys 1-25, then the page items 26-32
constexpr uint32_t kJibChunkRecords = 1600;  // 64000 bytes a chunk
constexpr uint32_t kJibGrowth = 10;

struct JIBPAGE {
  int32_t mode;
  int32_t colors;
  int32_t tray;
  int32_t duplex;
  int32_t orientation;
  int32_t position;
  char size[16];
};
static_assert(sizeof(JIBPAGE) == 40, "page records are 40 bytes");

// What the block cannot read from the device context: the colour count
// of the page's colour scan, which the play of a stored page sets from the
// page's descriptor before its set-up (0 while no scan counted them).
// The paper, tray, binding, pages per sheet and the page and sheet counters
// are read where the layout and the sequencing keep them, as they stand
// when the page is set up or the output job ends.
struct JIBFEED {
  int32_t colorCount;
};

struct JIBCHUNK {
  JIBPAGE* records;
  uint32_t count;
  uint32_t capacity;
};

struct JOBINFO {
  JIBCHUNK* chunks;
  uint32_t chunkCount;
  uint32_t recordCount;
  uint32_t pdlIndex;
  char version[65];
  int32_t keys[kJibKeys + 1];  // values of keys 4-21, by key number
  int32_t bookletThreshold;    // key 11's second value
  char lineEnd[2];
  uint32_t lineEndLength;
  uint8_t present[kJibFlags + 1];  // by key or item number
  int32_t currentKey;   // 0 before the first write
  uint32_t currentPage;  // from 1
  uint32_t pagesAtWrite;
  JIBFEED feed;
};

// The tray number the block reports for a tray code.
uint32_t jib_TrayNumber(int32_t trayCode);

// Creates the state when the PDEV has none and selects the LF line end:
// 0 or -1.
int jib_Reset(GFXPDEV* pdev);
void jib_Destroy(GFXPDEV* pdev);
// The state of the PDEV, null before jib_Reset.
JOBINFO* jib_Get(GFXPDEV* pdev);
// The job keys from the job settings, the fax record, the page layout
// record and the sheet state's counters.
void jib_SetJobKeys(GFXPDEV* pdev);
// One record for the page being set up: 0 or -1 (no state, no memory; the
// list is then as it was).
int jib_AddPageInfo(GFXPDEV* pdev, int userDefinedSize);
// The next whole lines, at most 513 bytes, into buffer: the bytes written,
// *more 1 while lines remain and 0 once the block is complete; -1 without
// state, buffer or flag.
int jib_WriteBlock(GFXPDEV* pdev, char* buffer, int* more);
size_t jib_GetWriteLimit();
// The record at index (0-based), null outside the list.
const JIBPAGE* jib_PageAt(const JOBINFO* info, uint32_t index);
