// Allocation of the geometry's objects from the owner's current pool.
#pragma once

#include <cstddef>

#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "rast/sys/IMG_Sys.h"

// Takes blocks from the owner's services and returns them there; without owner or services,
// allocation yields null and freeing does nothing, and no constructor or destructor runs.
template <typename T>
T* IMG_Geom_Alloc(IMG_JobContext* owner, std::size_t bytes = sizeof(T)) {
  if (owner == nullptr || owner->services == nullptr) return nullptr;
  return static_cast<T*>(IMG_Sys_Alloc(owner->services, bytes));
}

inline void IMG_Geom_Free(IMG_JobContext* owner, void* block) {
  if (owner != nullptr && owner->services != nullptr && block != nullptr)
    IMG_Sys_Free(owner->services, block);
}
