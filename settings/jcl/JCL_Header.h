// The job-control header: the universal exit, the comment lines with the
// date, time and document name, and one PJL line per applicable command
// record of the driver data file, built as one byte string per job.  The
// rendering driver sizes it first, builds it, then patches the side-2 and
// booklet fields whose offsets the build reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes/WinTypes.h"
#include "settings/ddd/DDD_File.h"
#include "settings/value/DMA_Value.h"

// Results of the header build and its helpers (negative: the build ends).
constexpr int32_t JCL_ERR_RECORD = -110;
constexpr int32_t JCL_ERR_NO_KEYWORD = -120;
constexpr int32_t JCL_ERR_NO_VALUE_TEXT = -130;
constexpr int32_t JCL_ERR_NO_SIZE = -140;
constexpr int32_t JCL_ERR_OPERATOR = -160;
constexpr int32_t JCL_ERR_COMPARE_TYPE = -170;
constexpr int32_t JCL_ERR_TEXT_OPERATOR = -175;
constexpr int32_t JCL_ERR_BAD_ID = -210;
constexpr int32_t JCL_ERR_VALUE_TYPE = -220;
constexpr int32_t JCL_ERR_VALUE_SIZE = -230;
constexpr int32_t JCL_ERR_RANGE = -240;  // a value outside what the model describes
constexpr int32_t JCL_ERR_COPY = -310;  // also: the output has no room left
constexpr int32_t JCL_ERR_MEASURE = -320;
constexpr int32_t JCL_ERR_CONVERT = -340;
constexpr int32_t JCL_ERR_READ = -410;
constexpr int32_t JCL_ERR_TYPE_MISMATCH = -420;
constexpr int32_t JCL_ERR_CONNECTOR = -450;
constexpr int32_t JCL_ERR_HELPER = -510;
constexpr int32_t JCL_ERR_NO_VALUE = -610;
constexpr int32_t JCL_ERR_NAME_SOURCE = -620;

// The fax destinations one header addresses: entries first to last of the
// list (a GlobalAlloc'ed "DFAX001" block).
struct JCL_FAX_SELECTION {
  uint16_t first;
  uint16_t last;
  const void* list;
};

constexpr size_t kJclIdentityBytes = 64;
constexpr size_t kJclUserNameChars = 64;

// Filled by the caller for one header.
struct JCL_JOB_CONTEXT {
  DRV_DEVMODE* devmode;
  DRV_PRINTER_SETTINGS* settings;
  uint32_t monitorFlag;                 // 1: the document monitor is installed
  char identity[kJclIdentityBytes];     // ANSI, from the job identity
  const char16_t* documentName;
  uint32_t helperLines;                 // non-zero: the string library's lines
  const JCL_FAX_SELECTION* fax;         // null: no fax commands
  HANDLE printer;                       // for form lookups
  uint16_t bookletValue;                // 0: reserve a blank field
  uint32_t bookletOffset;               // out
  uint16_t side2Value;
  uint32_t side2Offset;                 // out
  // The job's user, terminated; empty: the current user's name.
  char16_t userName[kJclUserNameChars];
  uint16_t paperCode;                   // the paper of the job's first page
};

// Header code set, process-wide: undecided reads as ANSI (0) and becomes
// ANSI; the builder moves it to UTF-8 (1), never back.
constexpr int kJclCodeSetAnsi = 0;
constexpr int kJclCodeSetUtf8 = 1;
int jcl_GetCodeSet();
// Back to undecided (tests).
void jcl_ResetCodeSet();
// The version probe the builder asks (tests replace it; null restores
// sys_GetOSVersionClass).
using JCL_OsClassProbe = int (*)(uint16_t* versionClass);
void jcl_SetOsClassProbe(JCL_OsClassProbe probe);

// Upper bound of the header length, or JCL_ERR_NO_SIZE.
int32_t jcl_GetHeaderSize(DDD_FILE* mainFile, DDD_FILE* linked);
// Builds the header into out (capacity bytes; the text is NUL-terminated
// within it): its length, or a negative code.  A header that would not fit
// fails with JCL_ERR_COPY and nothing is written past capacity.
int32_t jcl_BuildHeader(DDD_FILE* mainFile, DDD_FILE* linked, JCL_JOB_CONTEXT* context, char* out,
                        size_t capacity);

// Compares operand OP value of one type: 1 true, 0 false, or a negative
// code.  Operators: 2 not equal, 3 greater, 4 at least, 5 less, 6 at most,
// 1, 7, 8, 10, 11, 12 equal.  Texts are UTF-16 pointers.
int32_t jcl_CompareValue(const void* operand, uint8_t op, uint16_t operandType, uint16_t valueType,
                         uint32_t valueSize, const void* value);

// 1 when the text, in the ANSI code page, holds only allowed characters
// and is not blank (flags bit 0 also accepts a blank text).  Ranges are
// inclusive pairs, ending with a 0 pair; double-byte ranges are 16-bit
// lead-trail values.
struct JCL_BYTE_RANGE {
  uint16_t low, high;
};
int jcl_IsPrintableText(const char16_t* text, const JCL_BYTE_RANGE* singles, const JCL_BYTE_RANGE* doubles,
                        const uint8_t* refusedSingles, const uint16_t* refusedDoubles, uint32_t flags);
