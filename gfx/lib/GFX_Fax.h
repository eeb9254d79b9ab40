// The rendering driver's view of the fax destination list: one destination
// with the list's texts, and its two printed texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/resmod/ResModule.h"

// The destination record: the entry's first 740 bytes, then (at 742) the
// list header's subject (82 bytes) and comment (1342 bytes).
constexpr size_t kGfxFaxEntryBody = 740;
constexpr size_t kGfxFaxSubjectAt = 742, kGfxFaxSubjectBytes = 82;
constexpr size_t kGfxFaxCommentAt = 824, kGfxFaxCommentBytes = 1342;
constexpr size_t kGfxFaxDestinationSize = kGfxFaxCommentAt + kGfxFaxCommentBytes;

// Destination index (0-based) of the "DFAX001" block faxList into record:
// 1, or 0 (record zeroed) for a missing argument or an index the block
// does not hold.
int pdb_GetFaxDestination(const void* faxList, uint32_t index, uint8_t record[kGfxFaxDestinationSize]);

// The destination's name and display text, each at most 31 bytes and
// terminated in 32, for a job of count destinations; formats from string
// entries 7-11 of module.  1, or 0 (both zeroed) for a missing argument or
// a text the code page cannot hold.
int jcl_FormatFaxDestName(const RSM_Module* module, const uint8_t* entry, uint32_t count, char name[32],
                          char text[32]);
