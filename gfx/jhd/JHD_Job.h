// The job-control text around each output job: the header before the
// first page (built from the model's command records, with the job
// announced to the document monitor when it asks for that, or taken
// ready-made from the interface's header table and patched), the trailer
// after the last, each as a counted block {text length + 8, text length,
// text} kept in the raster-library context and handed to the command layer.
#pragma once

#include <cstddef>
#include <cstdint>

struct GFXPDEV;
struct QR_ByteBlock;

// Trailer and patch writers of the model's text: a length (bytes written,
// or the room a caller allocates) or JCL_ERR_COPY when out has no room.
int32_t jcl_GetUelSize();
int32_t jcl_PutTrailerUel(char* out, size_t capacity);
int32_t jcl_GetTrailerEndSize();
int32_t jcl_PutTrailerEnd(char* out, size_t capacity);
int32_t jcl_GetTrailerSize();
int32_t jcl_PutTrailer(char* out, size_t capacity);
// The side-two start and booklet subset lines written over the space a
// header reserved at offset (text of length bytes): the bytes written, or
// JCL_ERR_COPY when the line would not lie inside the text.
int32_t jcl_PatchSideTwoStart(char* text, size_t length, size_t offset, uint32_t value);
int32_t jcl_PatchBookletSubset(char* text, size_t length, size_t offset, uint32_t value, int pjl);

// One entry of a received header table, checked against the record.
struct JHDENTRY {
  const char* text;
  uint32_t length;
  uint32_t bookletOffset;
  uint32_t sideTwoOffset;
};
// 0, or -1 when the record is too short for its count and entry size, the
// index is not below the count or the entry's text leaves its entry.
int jhd_HeaderEntry(const uint8_t* table, size_t size, uint32_t index, JHDENTRY* entry);

// Header (flag 1) or trailer (flag 0) of the output job: 0 or -1.  The
// header comes from the table when one is given, else from the model.
int job_BuildHeaderFrom(GFXPDEV* pdev, int header, uint32_t index, const uint8_t* table, size_t tableSize);
int job_BuildHeader(GFXPDEV* pdev, int header, uint32_t index);
// Opens one output job: 0 or the first non-zero result.
int job_BeginOutputJob(GFXPDEV* pdev, uint32_t index);
// Sets the job keys, hands over the trailer and ends the job: 0 or -1.
int job_EndOutputJob(GFXPDEV* pdev);
// The pattern resolution of the job's pages: 0 or -1.
int job_SetPatternResolution(GFXPDEV* pdev);
// The resolution rule itself (settings 14, 386 and 348).
int32_t job_PatternResolution(int32_t dm14, int32_t dm386, int32_t dm348);
// The first-pass page count of manual two-sided printing, by a pass of the
// sequencing that counts instead of printing: 0 or -1.
int job_CountManualDuplexPages(GFXPDEV* pdev);
// The page the second pass starts with, as the header names it: the first
// pass's count + 1, or kJhdNoSideTwo once the paper changed in the job (the
// rest of it then printed one-sided).
constexpr uint32_t kJhdNoSideTwo = 0xFFFF;
uint32_t job_SideTwoStart(GFXPDEV* pdev);
// The paper the built header names: that of the job's first page, or the
// job's own paper when the page takes the user-defined size (267).
uint16_t job_HeaderPaperCode(GFXPDEV* pdev);
// Completes the document monitor's registration of the job when one is
// held: 0, or -1 when the monitor did not confirm it.  The registration is
// forgotten either way, so it is completed once.
int job_ReleaseJobIdentity(GFXPDEV* pdev);

// Log comments: flag 1 starts the job clock, flag 4 adds the local time,
// the document name and the port; the text goes to the drawing
// translation's comment operation in pieces of at most 255 bytes.  The
// number of pieces, or -1.
constexpr int kJobLogClock = 1;
constexpr int kJobLogStamp = 4;
constexpr size_t kJobLogPiece = 255;
int job_WriteLogComment(GFXPDEV* pdev, const char16_t* text, int flags);
void job_StartLogClock(GFXPDEV* pdev);

// The header table the interface sent (null and 0 until the escapes keep one).
const uint8_t* esc_HeaderTable(GFXPDEV* pdev, size_t* size);
