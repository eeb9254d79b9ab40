// The private heap as a set of zeroed blocks.
#include "gfx/pdev/PDEV_Heap.h"

#include <cstdlib>
#include <new>
#include <unordered_set>

// The set holds exactly the blocks handed out and not yet freed, so pdh_Free can refuse a pointer
// it does not find and pdh_Destroy can free whatever is left.
struct PDEV_HEAP {
  std::unordered_set<void*> blocks;
};

PDEV_HEAP* pdh_Create(size_t initialBytes) {
  auto* heap = new (std::nothrow) PDEV_HEAP;
  if (heap == nullptr) return nullptr;
  try {
    // Reserves table entries only, not block memory: 8192 gives room for 9 pointers.
    heap->blocks.reserve(initialBytes / 1024 + 1);
  } catch (const std::bad_alloc&) {
    delete heap;
    return nullptr;
  }
  return heap;
}

void* pdh_Alloc(PDEV_HEAP* heap, size_t bytes) {
  if (heap == nullptr) return nullptr;
  // calloc may answer null for zero bytes, so one byte is asked for and null keeps meaning
  // failure.
  void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  try {
    heap->blocks.insert(block);
  } catch (const std::bad_alloc&) {
    std::free(block);
    return nullptr;
  }
  return block;
}

bool pdh_Free(PDEV_HEAP* heap, void* block) {
  if (heap == nullptr || block == nullptr || heap->blocks.erase(block) == 0) return false;
  std::free(block);
  return true;
}

void pdh_Destroy(PDEV_HEAP* heap) {
  if (heap == nullptr) return;
  for (void* block : heap->blocks) std::free(block);
  delete heap;
}

size_t pdh_BlockCount(const PDEV_HEAP* heap) { return heap == nullptr ? 0 : heap->blocks.size(); }
