// The documents that do not end with the ordinary replay of their stored
// pages: a form registration (its one page sent as a job of its own and
// kept as a local form file), a fax sent as one spooler job per
// destination, each with the cover page the driver draws, and the
// anti-copy watermark jobs, which the outside watermark library makes from
// the document's output and the driver copies into the spool unchanged.
//
// Every path runs its steps in order and combines their results: a step
// that fails is never reported as success by a later one that works.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/bkl/SEQ_CoverWrite.h"
#include "gfx/pdev/PDEV_Record.h"

// The cover page is a monochrome page at this resolution (dots per inch).
constexpr int32_t kSeqCoverResolution = 600;
// Colour and tray bytes of the cover page's set-up: monochrome, the
// page's own tray.
constexpr uint8_t kSeqCoverColourByte = 1;
constexpr uint8_t kSeqCoverTrayByte = 0;
// The cover kinds: a cover file of the model copied raw, or a named form.
constexpr int32_t kSeqCoverKindFile = 1;
constexpr int32_t kSeqCoverKindForm = 2;

// Ends the form registration: the stored page in progress ended, the local
// form file opened unless escape 0x502B suppresses it, the form job
// played, the form file ended.  0 or -1.
int seq_FinishFormRegistration(GFXPDEV* pdev);
// Output job 0 (whose header names the form) with the first stored page
// played once, as recorded.  0 or -1.
int seq_PlayFormJob(GFXPDEV* pdev);

// One output job per fax destination: the first goes into the document's
// own output, every later one into a spooler job of its own, committed
// only while every step up to its end succeeded.  Each job's header
// carries the index pair (i, i) and, with a cover sheet, its own cover
// page.  All destinations are played; the result is combined.  0 or -1.
int seq_PlayFaxJobs(GFXPDEV* pdev);
// The cover record of destination i: the destination with the list's
// texts, the send and cover options of the device mode, the model's base
// paper.  0, or -1 when any part cannot be read (the record is zeroed
// first).
int seq_FillCoverRecord(GFXPDEV* pdev, uint32_t destination, SEQ_COVERRECORD* record);
// The cover page: a monochrome page at 600 dots per inch on the cover's
// paper, with the cover file or the named form and the cover texts written
// raw into it; the page layout is restored afterwards.  Any failure aborts
// the document.  0 or -1.
int seq_EmitFaxCover(GFXPDEV* pdev, const SEQ_COVERRECORD* record);
// Keeps the first page's paper record and size with the fax settings for
// the cover pages.  0 or -1.
int seq_SaveCoverPaper(GFXPDEV* pdev);

// The watermark jobs after the document's own output, when the PDEV holds
// the output file name the library reads and a watermark job count (the
// second value of escape 0x5030): the session opened and prepared, the
// jobs copied, the handle released.  0 (also when there is nothing to do),
// or -1 when any step fails, the release included.
int seq_PlayWatermarkJobs(GFXPDEV* pdev);

// The file of destinations handed over for a fax job (DDMID 375) is
// deleted at the end of the document, but the device mode that names it
// comes from outside the driver and may name any file.  Only a regular file
// (no link) of the current user, directly inside the user's private
// folder (SYSI_DriverTempFolder) and named as the interface names its
// temporary files ("QZF", one to four hexadecimal digits, ".tmp"), is
// deleted.  1 when the file was deleted, 0 when there is none or it is
// left, -1 without a PDEV.
int seq_DeleteFaxListFile(GFXPDEV* pdev);
// Whether a bare file name has the interface's temporary-file form.
bool seq_IsFaxListName(const std::string& name);
