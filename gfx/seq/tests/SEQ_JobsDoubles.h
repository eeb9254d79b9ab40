// Doubles of the lifecycle, sequencing, imposition, page set-up and job
// header routines that the special output jobs call.  Each writes a
// bracketed line naming what it was asked into the PDEV's output, so that
// a spooler job read back shows what went into it and in which order, and
// each can be told to fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/pdev/PDEV_Record.h"

struct SEQSETUP {
  uint8_t colour, tray, code;
  float width, length;
  uint16_t layoutPaper;  // the layout's paper while the page is set up
  uint32_t state;        // the document state word at the set-up
};

constexpr int32_t kSeqNoFailure = -2;

struct SEQDOUBLES {
  int32_t failBeginAt = -1;  // job_BeginOutputJob fails for this index
  int32_t failPagesAt = -1;  // seq_PlayCopies fails within this job
  int32_t failSetUpAt = kSeqNoFailure;  // pg_SetUp fails within this job (-1: outside any)
  int32_t failDestinationAt = -1;
  int32_t currentJob = -1;
  int32_t aborts = 0;
  int32_t identityReleases = 0;
  std::vector<uint16_t> endedStoredPages;
  std::vector<SEQSETUP> setUps;
  PAPERREC basePaper{};     // doc_ReadBasePaper
  PAPERREC devmodePaper{};  // imp_FillPaper
};

// The doubles' script and record, reset by the test.
SEQDOUBLES& seq_Doubles();
// The recipient name doc_GetDestination gives destination n.
std::u16string seq_DoubleRecipient(uint32_t n);
