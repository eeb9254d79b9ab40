// The item lists of the record kinds: which setting sits where in a record
// the caller keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/value/DMA_Value.h"

struct DMA_KIND_ITEM {
  DDMID id;
  uint16_t type;
  uint32_t position, size;
};

inline constexpr DMA_KIND_ITEM kKind2Items[] = {
    {297, 6, 0, 66},   {299, 6, 66, 130}, {301, 5, 196, 4}, {300, 8, 200, 1}, {1287, 1, 204, 4},
    {302, 8, 208, 1},  {303, 3, 210, 2},  {1288, 1, 212, 4}, {304, 9, 216, 92}};
inline constexpr DMA_KIND_ITEM kKind3Items[] = {
    {1819, 6, 0, 82}, {1820, 6, 82, 82}, {1821, 6, 164, 418}, {1822, 6, 582, 62},
    {1823, 6, 644, 62}};
// The number at 0, then the margin record at 4 converted to these items.
inline constexpr DMA_KIND_ITEM kKind4Items[] = {
    {1827, 5, 4, 4}, {1828, 5, 8, 4}, {1826, 5, 12, 4}, {1825, 5, 16, 4}};
inline constexpr DMA_KIND_ITEM kKind5Items[] = {
    {1794, 3, 0, 2},    {1795, 6, 2, 258},   {1796, 3, 260, 2},   {1797, 6, 262, 82},
    {1798, 6, 344, 166}, {1810, 3, 510, 2},  {1811, 3, 512, 2},   {1812, 3, 514, 2},
    {1813, 6, 516, 18}, {1814, 3, 534, 2},   {1815, 3, 536, 2},   {1816, 6, 538, 120},
    {1817, 6, 658, 42}, {1818, 6, 700, 42}};

// The list of kind 2 to 5; NULL for any other kind.
inline const DMA_KIND_ITEM* dma_KindItems(uint32_t kind, size_t* count) {
  switch (kind) {
    case 2: *count = sizeof(kKind2Items) / sizeof(kKind2Items[0]); return kKind2Items;
    case 3: *count = sizeof(kKind3Items) / sizeof(kKind3Items[0]); return kKind3Items;
    case 4: *count = sizeof(kKind4Items) / sizeof(kKind4Items[0]); return kKind4Items;
    case 5: *count = sizeof(kKind5Items) / sizeof(kKind5Items[0]); return kKind5Items;
    default: *count = 0; return nullptr;
  }
}
