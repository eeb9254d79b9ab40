// Links inside the page manager's pool records (span and queue nodes, clip
// save records, display-list records, blocks, row tables and raster
// entries) are 32-bit offsets from the services context, which lies at the
// start of the display-list area every such record comes from.  Keeping
// them at 32 bits keeps the records at their compact sizes, so a block
// holds as many records as it was laid out for.  0 stands for NULL: the
// context itself is never the target of a link.
#pragma once

#include <cstdint>

struct IMG_Sys;

inline uint32_t PM_RefOf(const IMG_Sys* base, const void* p) {
  if (p == nullptr) return 0;
  return static_cast<uint32_t>(static_cast<const uint8_t*>(p) -
                               reinterpret_cast<const uint8_t*>(base));
}

template <typename T>
T* PM_PtrOf(const IMG_Sys* base, uint32_t ref) {
  if (ref == 0) return nullptr;
  return reinterpret_cast<T*>(const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(base)) + ref);
}
