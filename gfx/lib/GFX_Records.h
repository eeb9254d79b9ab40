// Readers of the model's records that only the rendering driver uses.
#pragma once

#include <cstdint>

#include "settings/ddd/DDD_Record.h"

// The u16 `value` of a kind-5 paper list: 0, or 1 for another kind or a
// missing argument.
uint16_t ddd_GetKind5Word(const DDD_RECORD* record, uint16_t* out);
// The `flag` byte of a kind-5 or kind-6 paper list; 1 as above, and while
// the process's data-file level is below 512 (those files carry no flag).
uint16_t ddd_GetKind5or6Flag(const DDD_RECORD* record, uint8_t* out);
// The paper word (`value2`) of a paper record; 0xFFFF stands for none.
uint16_t ddd_GetPaperWord(const DDD_RECORD* record, uint16_t* out);
// A paper record's `value3` and its two extra extent blocks.  From a file
// below level 512, which has neither, 0 with the byte 0 and null blocks.
uint16_t ddd_GetPaperExtras(const DDD_RECORD* record, uint8_t* value, const DDD_EXTENT** blockA,
                            const DDD_EXTENT** blockB);
