// The rendering driver's calls into the anti-copy watermark library, bound
// by its loader (settings/loaders/GSB_Loader.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/lib/GFX_Lib.h"
#include "settings/loaders/GSB_Loader.h"
#include "settings/qlw/QLW_Adapter.h"

// kQlwOk, kQlwBadArgument and kQlwNoHandle are the adapter's.
constexpr int kQlwConversion = -7;
constexpr int kQlwWrongMode = -9;
constexpr int kQlwTooLong = -11;
constexpr int kQlwRefused = -101;
constexpr int kQlwReleaseFailed = 3;
constexpr int kQlwNoEntry = 6;

// The four driver settings ("KELVO_SetQLWSettings"): 1, or -101.
int qlw_SetDriverSettings(GSB_Handle handle, const int32_t values[4]);
// A mark of two texts ("KELVO_AddMark", ANSI): -1 for a missing text or
// size, -10 without a handle, -7 for a text the code page cannot hold,
// -11 when a text with its terminator needs more than the size bytes the
// library takes, -101 when the library refuses; 1.
int qlw_AddMark(GSB_Handle handle, const char16_t* first, const char16_t* second, size_t size);
// The job-information record of texts, stamped with the job time taken
// under the job-stamp lock: 1, -1 for a missing record, -7 for a text the
// code page cannot hold.
int qlw_SetJobInfo(uint8_t record[kQlwJobInfoSize], const char16_t* texts[4]);
// Sends the record ("KELVO_SetJobInfo") in mode 1 only (-9): -1 for a
// missing record, -10 without a handle, -101 when refused; 1.
int qlw_SendJobInfo(GSB_Handle handle, int mode, const uint8_t record[kQlwJobInfoSize]);
// Has the library write watermark job number job (from 1) of the
// document's output file source into the file target ("KELVO_WriteJob",
// paths in UTF-8), with the job's 64-byte identity or none: 1, -1 for a
// missing path or a number below 1, -7 for a path that does not convert,
// -10 without a handle, -101 when the library refuses or has no such entry.
int qlw_WriteJob(GSB_Handle handle, int32_t job, const char16_t* source, const char16_t* target,
                 const uint8_t* identity);
// Releases the handle and the library: 1, 3 when the library refused, 6
// when it has no release entry (the library is freed all the same).
int qlw_Release(GSB_Handle handle);
