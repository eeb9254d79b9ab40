// The anti-copy watermark jobs of a document: after the document's own
// output, the outside watermark library makes complete job files from it,
// one per watermark job, which go into the spool unchanged.  A session
// opens the library's handle through the settings model's adapter, hands
// it the job's settings and texts, and copies each job the library writes.
//
// With more than one watermark job every job (the first too) becomes a
// spooler job of its own, committed only when its copy is complete; a
// single job goes into the document's own output.  Each job may carry a
// job identity: the interface driver's record of the job in blob C, or,
// without blob C, one announced to the document monitor for every job but
// the first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/pdev/PDEV_Record.h"
#include "settings/loaders/DMN_Loader.h"
#include "settings/qlw/QLW_Adapter.h"

// Job files are copied this many bytes at a time.
constexpr uint32_t kWmCopyPiece = 32768;

// The watermark handle for the PDEV's printer and model (the text of DDMID
// 259), or null when the watermark does not apply to the printer, its text
// is missing or the library gives no handle.  Released with
// qlw_ReleaseHandle.
QLW_HANDLE_BLOCK* wm_OpenSession(GFXPDEV* pdev);
// Applies the PDEV's watermark record (blob A, four 32-bit values) and
// checks that the library makes as many jobs as the PDEV expects (the
// second value of escape 0x5030); opens the job's settings from the device
// mode, has the library check them for conflicts, stores the record as the
// driver settings and sends the job-information record of the job's four
// texts (computer, document, user and printer name) as the identity block
// of escape 0x502C holds them, or as they are now when the interface sent
// none.  0, or -1 at the first refusal.
int wm_Prepare(GFXPDEV* pdev, QLW_HANDLE_BLOCK* handle);
// Has the library write watermark jobs 1 to count of the document's output
// file source, each into one temporary file of the driver's private
// directory, and copies each into its output.  The first failing job stops
// the loop; jobs before it stay committed.  The temporary file is removed
// on every path.  0, or -1.
int wm_CopyJobs(QLW_HANDLE_BLOCK* handle, int32_t count, const char16_t* source, GFXPDEV* pdev);
// The identity of watermark job index (from 0): the identity of blob C's
// record numbered index + 1 (*session null, not to be freed; none when blob
// C holds no such record), a new 64-byte block announced to the document
// monitor when there is no blob C (*session set; the caller frees the block
// with GlobalFree after wm_ReleaseIdentity), or null for none.
const uint8_t* wm_JobIdentity(GFXPDEV* pdev, uint32_t index, DMN_Session* session);
// Ends an announced identity: completed tells the document monitor the job
// went out, otherwise it is cancelled.  The slot is cleared.  0 (also for
// an empty slot), or -1 when the monitor did not confirm.
int wm_ReleaseIdentity(DMN_Session* session, int completed);
