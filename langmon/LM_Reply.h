// The PJL reply parser: replies the printer sends back, possibly cut
// anywhere, turned into the port's status values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "langmon/LM_Port.h"

constexpr int kLmReplyDone = 5;
constexpr int kLmReplyUnfinished = 6;
// LmParseReplies results.
constexpr int kLmParsedOne = 0;
constexpr int kLmParseMore = 1;
constexpr int kLmParseSkipping = 6;
// Held reply text beyond this is given up: a printer that never ends a
// reply must not make the spooler's process grow.
constexpr size_t kLmHeldReplyCap = 64 * 1024;
// Bit of the caller's flags word: a variables reply reached its end.
constexpr DWORD LM_REPLY_VARIABLES_DONE = 0x80000000;

// Job marks.
constexpr DWORD LM_MARK_QUEUED = 0x2;
constexpr DWORD LM_MARK_STARTED = 0x100;
constexpr DWORD LM_MARK_ENDED = 0x200;

struct LmReplyEntry;
struct LmReplyState {
  const LmReplyEntry* continuation;
  int lastResult;
  int skipping;
  DWORD inquire;
  char* heldText;
  int held;
  int repeat;
  uint8_t* jobRecord;
  DWORD jobRecordSize;
  DWORD jobMarks;
  DWORD further;
};

// The port's state, made on first use (null when memory runs out).
LmReplyState* LmReplyStateOf(LmPort* port);
void LmReplyStateFree(LmPort* port);
// Resets the parse state; full also drops the working job record.
void LmResetPrintingJobInfo(LmPort* port, LmReplyState* state, int full);

// text is NUL-terminated; *position is where parsing starts and, on 0,
// just past the reply's form feed.
int LmParseReplies(const char* text, size_t* position, LmPort* port, DWORD* flags, int flush);

// The job-reply steps that the job-table walk shares.
void LmReplyJobStart(LmPort* port);
void LmReplyJobEnd(LmPort* port);
void LmReplyJobCommit(LmPort* port, DWORD jobId);

// Utilities: positions past the line (0 when no line end follows), past
// the line and its tab-indented followers, and the leading decimal.
const char* LmSkipLine(const char* text);
const char* LmNextLine(const char* text);
const char* LmSkipToFormFeed(const char* text);
DWORD LmParseDecimalA(const char* text);
