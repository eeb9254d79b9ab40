// The print-job side of the spooler over printer handles of the settings
// store: a document started on a handle becomes a job whose bytes go to a
// spool file of its own, committed when the document ends and discarded
// when it is aborted.  Several handles on one printer run several jobs;
// each job keeps a log of its calls, byte counts and the answers of the
// message boxes shown while it ran.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes/WinTypes.h"

struct DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;  // not supported: must be NULL
  LPWSTR pDatatype;    // NULL or "RAW"
};

// The job id (never 0), or 0 with ERROR_INVALID_HANDLE, ERROR_INVALID_LEVEL,
// ERROR_INVALID_PARAMETER, ERROR_INVALID_DATATYPE, ERROR_BUSY (a document is
// already open on the handle) or ERROR_WRITE_FAULT (no spool file).
extern "C" DWORD StartDocPrinterW(HANDLE printer, DWORD level, BYTE* info);
extern "C" BOOL StartPagePrinter(HANDLE printer);
extern "C" BOOL EndPagePrinter(HANDLE printer);
extern "C" BOOL EndDocPrinter(HANDLE printer);
extern "C" BOOL AbortPrinter(HANDLE printer);

// Where spool files are made (created on use); empty: a private folder.
void SPL_SetSpoolDirectory(const std::string& dir);
// 0 unknown, 1 open, 2 committed, 3 discarded.
int SPL_JobState(DWORD job);
// The committed spool file of the job, or empty.
std::string SPL_JobFile(DWORD job);
std::vector<std::string> SPL_JobLines(DWORD job);
// The job open on the handle, or 0.
DWORD SPL_OpenJob(HANDLE printer);
// Every job started since the jobs were last forgotten, in the order they
// started (tests that count the jobs a document made).
std::vector<DWORD> SPL_Jobs();
// Forgets every job and removes the committed files (tests).
void SPL_ForgetJobs();

// For WritePrinter and the attached jobs: one line more in the log of the
// open job of a handle (false when none).
bool spl_DocLog(uint32_t printer, const std::string& line);
