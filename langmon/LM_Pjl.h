// The PJL job wrapper: the scanner of a job stream's start, and the
// monitor's own header and trailer around a monitored job.
#pragma once

#include <cstddef>

#include "langmon/LM_Port.h"

constexpr char kLmUel[] = "\x1B%-12345X";
constexpr size_t kLmUelLength = 9;

struct LmPjlOptions {
  DWORD statusLines;
  DWORD jobLine;
  DWORD nameLine;
  char identifier[kLmIdChars + 1];
  DWORD userLine;
  DWORD countsGiven;
  int32_t quantity;
  int32_t copies;
};

// Options with the fixed "no counts" members every caller passes.
LmPjlOptions LmPjlOptionsFor(DWORD statusLines, DWORD jobLine, DWORD nameLine, const char* identifier);

// Scans the start of a job stream (0 without work when its language is
// already known, else 1).  An empty "@JCID=" attribute in data is blanked
// in place.  Nothing past data + count is read.
int LmScanJobStream(LmPort* port, uint8_t* data, DWORD count);
// Header and trailer texts into dst (room bytes with the terminator);
// their length, or 0 (nothing written) when an argument is missing, no
// line is selected or the text does not fit.
size_t LmPjlBuildJobHeader(char* dst, size_t room, const LmPjlOptions* options, const LmPort* port);
size_t LmPjlBuildJobTrailer(char* dst, size_t room, const LmPjlOptions* options, const LmPort* port);
// Room a trailer with this identifier needs, terminator included.
size_t LmPjlTrailerRoom(const char* identifier);
void LmResetStreamState(LmPort* port);
