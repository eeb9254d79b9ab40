// The device context's private heap: blocks of one PDEV that all go when
// the heap is destroyed, the PDEV itself among them.
#pragma once

#include <cstddef>

struct PDEV_HEAP;

// A growable heap; initialBytes is only a hint.  Null when memory is short.
PDEV_HEAP* pdh_Create(size_t initialBytes);
// A zeroed block, null when memory is short or the heap is missing.
void* pdh_Alloc(PDEV_HEAP* heap, size_t bytes);
// Frees a block of this heap; false for a block the heap does not hold.
bool pdh_Free(PDEV_HEAP* heap, void* block);
// Frees every block still held and the heap.
void pdh_Destroy(PDEV_HEAP* heap);
// Blocks held (tests).
size_t pdh_BlockCount(const PDEV_HEAP* heap);
