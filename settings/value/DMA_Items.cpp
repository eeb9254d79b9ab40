// The item table of the value core: which identifier lives where.
//
// Each range's items are written as runs (first identifier, last, type,
// reported type, offset, stride, maximum) and expanded at compile time into
// the zero-terminated DMA_ITEM arrays the lookup scans.
#include <array>
#include <cstddef>

#include "settings/value/DMA_Value.h"

namespace {

// Turns an identifier into a storage place and answers questions about types and flag bits.
// Compact runs are expanded at compile time into item arrays, and kDmaRanges ties each array to
// its block and identifier span. dma_LookupItem picks the range, scans that range's array up to
// the zero identifier, and adds the item's offset to the block the caller passed in.
// dma_GetTypeSize gives it the size of the stored type, while dma_GetFlagMask works from its own
// small table of flag words. The tables are constant, so lookups share no changeable state.
struct Run {
  uint16_t first, last, type, rep;
  uint32_t offset, stride, max;
};

// The letters fill both the type and the reported-type column of a run, where 0 in the second
// means that none is set. The run {264, 264, B, U, 300, 0, 0} therefore stores one byte at offset
// 300 but is reported as an unsigned short.
constexpr uint16_t F = DMA_TYPE_FLAG, S = DMA_TYPE_SHORT, U = DMA_TYPE_USHORT,
                   L = DMA_TYPE_LONG, UL = DMA_TYPE_ULONG, T = DMA_TYPE_STRING,
                   B = DMA_TYPE_BYTE, LF = DMA_TYPE_LOGFONT, FL = DMA_TYPE_FONTLONG;

template <size_t M>
constexpr size_t Count(const Run (&runs)[M]) {
  size_t n = 0;
  // Both ends belong to the run, hence the added 1: {2, 5, ...} counts 4 and {1, 1, ...} counts 1.
  // The runs of kPublic add up to 25.
  for (const Run& r : runs) n += r.last - r.first + 1u;
  return n;
}

// Writes out one item per identifier in the order of the runs. They need not be sorted, since the
// lookup scans from the start; kRange1 lists 319 before 309. Within a run the offset grows by the
// stride: in {274, 285, S, 0, 328, 2, 0} identifier 280 lands at 328 + 6 * 2 = 340. With stride 0
// the whole run shares one offset, as the flags 4097-4128 share the word at 8.
template <size_t N, size_t M>
constexpr std::array<DMA_ITEM, N + 1> Expand(const Run (&runs)[M]) {
  // Has one element more than there are items. That last one is not assigned, stays zero from the
  // initialisation, and so ends the lookup's scan.
  std::array<DMA_ITEM, N + 1> out{};
  size_t k = 0;
  for (const Run& r : runs)
    for (uint32_t id = r.first; id <= r.last; ++id)
      out[k++] = DMA_ITEM{static_cast<uint16_t>(id), r.type, r.rep,
                          r.offset + (id - r.first) * r.stride, r.max};
  return out;
}

// Names the runs twice because the count has to be a template argument, known at compile time,
// while the runs themselves go in as a function argument. The runs must therefore be constexpr.
#define DMA_EXPAND(runs) Expand<Count(runs)>(runs)

// Block 0, public part.
constexpr Run kPublic[] = {
    {1, 1, T, 0, 0, 0, 64},     {2, 5, U, 0, 64, 2, 0},    {6, 6, UL, 0, 72, 0, 0},
    {7, 13, S, 0, 76, 2, 0},    {14, 14, UL, 0, 90, 0, 0}, {15, 16, S, 0, 92, 2, 0},
    {17, 18, S, 0, 98, 2, 0},   {19, 19, T, 0, 102, 0, 64}, {20, 20, S, 0, 90, 0, 0},
    {21, 21, S, 0, 96, 0, 0},   {22, 25, UL, 0, 188, 4, 0},
};

// Block 0, private part A, identifiers 257-303.
constexpr Run kRange0[] = {
    {257, 258, U, 0, 220, 2, 0}, {259, 259, T, 0, 224, 0, 64}, {260, 261, UL, 0, 288, 4, 0},
    {262, 263, U, 0, 296, 2, 0}, {264, 264, B, U, 300, 0, 0},  {265, 266, U, 0, 302, 2, 0},
    {267, 267, B, U, 308, 0, 0}, {268, 269, U, 0, 310, 2, 0},  {270, 270, B, U, 316, 0, 0},
    {271, 271, U, 0, 318, 0, 0}, {272, 272, B, U, 321, 0, 0},  {273, 273, UL, 0, 324, 0, 0},
    {274, 285, S, 0, 328, 2, 0}, {286, 288, B, U, 372, 1, 0},  {291, 295, B, U, 375, 1, 0},
    {296, 296, U, 0, 380, 0, 0}, {297, 298, T, 0, 382, 0, 66}, {299, 299, T, 0, 448, 0, 130},
    {300, 300, B, U, 578, 0, 0}, {301, 301, UL, 0, 580, 0, 0}, {302, 302, B, U, 584, 0, 0},
    {303, 303, U, 0, 586, 0, 0},
};

// 304-351: font 1 and its neighbours.
constexpr Run kRange1[] = {
    {304, 304, LF, 0, 588, 0, 92}, {306, 306, FL, 0, 588, 0, 0}, {319, 319, FL, 0, 592, 0, 0},
    {309, 309, FL, 0, 596, 0, 0},  {311, 311, FL, 0, 596, 0, 0}, {310, 310, FL, 0, 600, 0, 0},
    {307, 307, FL, 0, 604, 0, 0},  {308, 308, B, 0, 608, 0, 0},  {312, 318, B, 0, 609, 1, 0},
    {305, 305, T, 0, 616, 0, 64},  {320, 323, B, U, 680, 1, 0},  {324, 324, U, 0, 684, 0, 0},
    {325, 325, B, U, 686, 0, 0},   {326, 327, U, 0, 688, 2, 0},  {328, 328, B, U, 692, 0, 0},
    {329, 329, T, 0, 693, 0, 49},  {330, 332, B, U, 742, 1, 0},  {333, 333, U, 0, 746, 0, 0},
    {334, 336, B, U, 748, 1, 0},   {338, 338, T, 0, 752, 0, 18}, {339, 339, B, U, 770, 0, 0},
    {340, 340, T, 0, 772, 0, 18},  {341, 343, B, U, 790, 1, 0},  {344, 344, U, 0, 794, 0, 0},
    {345, 345, B, U, 796, 0, 0},   {346, 346, B, 0, 797, 0, 0},  {348, 351, U, 0, 798, 2, 0},
};

// 352-399: font 2, long texts and the first packed lanes.
constexpr Run kRange2[] = {
    {352, 356, U, 0, 806, 2, 0},   {357, 357, LF, 0, 816, 0, 92}, {359, 359, FL, 0, 816, 0, 0},
    {372, 372, FL, 0, 820, 0, 0},  {362, 362, FL, 0, 824, 0, 0},  {364, 364, FL, 0, 824, 0, 0},
    {363, 363, FL, 0, 828, 0, 0},  {360, 360, FL, 0, 832, 0, 0},  {361, 361, B, 0, 836, 0, 0},
    {365, 371, B, 0, 837, 1, 0},   {358, 358, T, 0, 844, 0, 64},  {373, 373, UL, 0, 908, 0, 0},
    {374, 375, T, 0, 930, 258, 258}, {376, 377, B, U, 1446, 1, 0}, {379, 379, B, U, 1448, 0, 0},
    {380, 380, U, 0, 1450, 0, 0},  {381, 383, B, U, 1452, 1, 0},  {384, 385, U, 0, 1456, 2, 0},
    {386, 387, B, U, 1460, 1, 0},  {388, 389, U, 0, 306, 8, 0},   {390, 390, B, U, 320, 0, 0},
    {391, 391, B, U, 352, 0, 0},   {392, 394, UL, 0, 356, 0, 0},  {395, 397, UL, 0, 360, 0, 0},
    {398, 399, UL, 0, 364, 0, 0},
};

// 400-447.
constexpr Run kRange3[] = {
    {400, 400, UL, 0, 364, 0, 0}, {401, 403, UL, 0, 368, 0, 0}, {404, 406, B, U, 912, 1, 0},
    {407, 410, U, 0, 916, 2, 0},  {412, 413, B, U, 924, 1, 0},  {411, 411, U, 0, 926, 0, 0},
    {414, 414, U, 0, 928, 0, 0},  {435, 436, T, 0, 1462, 10, 10}, {437, 447, B, 0, 1482, 1, 0},
};

// 448-471.
constexpr Run kRange4[] = {
    {448, 450, B, 0, 1493, 1, 0}, {451, 452, B, 0, 1500, 1, 0}, {453, 453, U, 0, 1502, 0, 0},
    {456, 456, B, U, 1504, 0, 0}, {457, 457, B, 0, 1505, 0, 0}, {454, 455, B, 0, 1506, 1, 0},
    {458, 459, B, 0, 1508, 1, 0}, {460, 461, S, 0, 1510, 2, 0}, {462, 462, UL, 0, 1516, 0, 0},
    {463, 466, B, 0, 1524, 8, 0}, {467, 467, B, 0, 1549, 0, 0}, {468, 470, U, 0, 1556, 2, 0},
    {471, 471, B, 0, 1568, 0, 0},
};

// 1281-1376: three flag words of private part A.
constexpr Run kRange5[] = {
    {1281, 1283, F, 0, 288, 0, 0},    {1284, 1284, F, UL, 288, 0, 0},
    {1285, 1295, F, 0, 288, 0, 0},    {1296, 1302, F, B, 288, 0, 0},
    {1303, 1312, F, 0, 288, 0, 0},    {1313, 1321, F, 0, 292, 0, 0},
    {1322, 1322, F, U, 292, 0, 0},    {1323, 1331, F, 0, 292, 0, 0},
    {1332, 1332, F, U, 292, 0, 0},    {1333, 1344, F, 0, 292, 0, 0},
    {1345, 1376, F, 0, 1516, 0, 0},
};

// 1793-1887: private part B (offsets from its start).
constexpr Run kRange6[] = {
    {1793, 1794, U, 0, 0, 2, 0},      {1795, 1795, T, 0, 4, 0, 258},   {1796, 1796, U, 0, 262, 0, 0},
    {1797, 1797, T, 0, 264, 0, 82},   {1798, 1798, T, 0, 346, 0, 166}, {1799, 1799, T, 0, 512, 0, 522},
    {1800, 1804, U, 0, 1034, 2, 0},   {1805, 1805, T, 0, 1044, 0, 10}, {1806, 1806, T, 0, 1054, 0, 58},
    {1807, 1812, U, 0, 1112, 2, 0},   {1813, 1813, T, 0, 1124, 0, 10}, {1814, 1815, U, 0, 1134, 2, 0},
    {1816, 1816, T, 0, 1138, 0, 120}, {1817, 1818, T, 0, 1258, 42, 42}, {1819, 1820, T, 0, 1342, 82, 82},
    {1821, 1821, T, 0, 1506, 0, 418}, {1822, 1823, T, 0, 1924, 62, 62}, {1824, 1824, U, 0, 2048, 0, 0},
    {1825, 1828, L, 0, 2052, 4, 0},   {1829, 1829, T, 0, 2072, 0, 256}, {1830, 1830, T, 0, 2328, 0, 258},
    {1831, 1831, T, 0, 2586, 0, 50},  {1832, 1833, T, 0, 2636, 258, 258}, {1834, 1853, U, 0, 3152, 2, 0},
    {1854, 1854, T, 0, 3196, 0, 2},   {1855, 1855, UL, 0, 3200, 0, 0}, {1856, 1856, U, 0, 3204, 0, 0},
    {1857, 1857, T, 0, 3206, 0, 522}, {1858, 1858, T, 0, 3732, 0, 58}, {1859, 1860, U, 0, 3790, 2, 0},
    {1861, 1862, B, 0, 3800, 8, 0},   {1863, 1864, S, 0, 3816, 2, 0},  {1865, 1865, T, 0, 3824, 0, 58},
    {1866, 1867, U, 0, 3888, 2, 0},   {1868, 1868, T, 0, 3892, 0, 62}, {1882, 1887, U, 0, 3960, 2, 0},
};

// 4097-4368: two flag words and single settings of the printer-settings block.
constexpr Run kRange7[] = {
    {4097, 4128, F, 0, 8, 0, 0},    {4129, 4160, F, 0, 4444, 0, 0}, {4353, 4355, B, 0, 3048, 1, 0},
    {4356, 4358, B, 0, 4428, 1, 0}, {4359, 4359, B, 0, 4436, 0, 0}, {4360, 4360, B, 0, 4448, 0, 0},
    {4361, 4361, B, 0, 4449, 0, 0}, {4362, 4362, B, 0, 4460, 0, 0}, {4363, 4363, B, 0, 3032, 0, 0},
    {4364, 4364, U, 0, 3040, 0, 0}, {4365, 4365, U, 0, 888, 0, 0},  {4366, 4366, U, 0, 4736, 0, 0},
    {4367, 4367, B, 0, 4738, 0, 0}, {4368, 4368, B, 0, 5304, 0, 0},
};

// 4609-4640: the third flag word of the printer-settings block.
constexpr Run kRange8[] = {{4609, 4640, F, 0, 2988, 0, 0}};

// 5121-5207.
constexpr Run kRange9[] = {
    {5127, 5127, U, 0, 16, 0, 0},    {5121, 5121, T, 0, 18, 0, 66},   {5123, 5123, U, 0, 884, 0, 0},
    {5126, 5126, U, 0, 890, 0, 0},   {5130, 5130, T, 0, 1098, 0, 10}, {5131, 5132, U, 0, 1108, 2, 0},
    {5134, 5135, U, 0, 1120, 2, 0},  {5136, 5136, U, 0, 1132, 0, 0},  {5129, 5129, T, 0, 1134, 0, 50},
    {5137, 5137, U, 0, 1188, 0, 0},  {5138, 5138, B, 0, 1196, 0, 0},  {5141, 5141, T, 0, 1208, 0, 12},
    {5142, 5142, U, 0, 1220, 0, 0},  {5143, 5143, T, 0, 1222, 0, 12}, {5144, 5145, U, 0, 1234, 2, 0},
    {5146, 5146, U, 0, 1244, 0, 0},  {5147, 5147, T, 0, 1246, 0, 258}, {5148, 5148, T, 0, 1508, 0, 26},
    {5149, 5149, B, 0, 1534, 0, 0},  {5150, 5150, T, 0, 1536, 0, 66}, {5152, 5152, T, 0, 2992, 0, 26},
    {5153, 5153, B, 0, 3024, 0, 0},  {5155, 5157, U, 0, 3034, 2, 0},  {5159, 5161, T, 0, 3052, 34, 34},
    {5162, 5163, B, 0, 3836, 8, 0},  {5164, 5165, B, 0, 3845, 1, 0},  {5166, 5167, T, 0, 3848, 66, 66},
    {5168, 5173, F, 0, 3980, 4, 0},  {5174, 5174, T, 0, 4004, 0, 66}, {5175, 5175, T, 0, 4070, 0, 34},
    {5176, 5176, T, 0, 4104, 0, 66}, {5177, 5177, B, 0, 4170, 0, 0},  {5178, 5178, U, 0, 4172, 0, 0},
    {5179, 5180, T, 0, 4174, 50, 50}, {5181, 5182, T, 0, 4274, 34, 34}, {5183, 5183, B, 0, 4342, 0, 0},
    {5184, 5184, T, 0, 4344, 0, 50}, {5185, 5185, T, 0, 4394, 0, 34}, {5186, 5186, F, 0, 4452, 0, 0},
    {5187, 5198, U, 0, 4462, 2, 0},  {5199, 5201, F, 0, 4560, 4, 0},  {5202, 5202, B, 0, 4572, 0, 0},
    {5203, 5203, F, 0, 4728, 0, 0},  {5204, 5204, B, 0, 4739, 0, 0},  {5205, 5205, B, 0, 5397, 0, 0},
    {5206, 5206, B, 0, 5398, 0, 0},  {5207, 5207, T, 0, 5400, 0, 26},
};

// Runs for the records of the arrays of block 2 (record stride first).
template <uint16_t Base, uint32_t At>
constexpr std::array<Run, 5> RecordFields() {
  // Field k of record i is identifier Base + 15k + i at At + 10i + 2k.
  std::array<Run, 5> r{};
  // Each pass makes one run that covers the same field in 15 records, so its stride is the record
  // size of 10 bytes. With Base 6145 and At 1608, identifier 6162 is 6145 + 15 * 1 + 2: run 1
  // starts at identifier 6160 and offset 1610, and two strides further gives 1630.
  for (uint16_t k = 0; k < 5; ++k)
    r[k] = Run{static_cast<uint16_t>(Base + 15 * k), static_cast<uint16_t>(Base + 15 * k + 14), U, 0,
               At + 2u * k, 10, 0};
  return r;
}

// Takes identifiers 6145-6219 and bytes 1608-1757, ending right where the user-defined papers at
// 1758 begin, so larger or additional records would run into them.
constexpr std::array<Run, 5> kRecords1 = RecordFields<6145, 1608>();
// Continues at 6220, the first identifier after kRecords1, and ends at 6294, just before the run
// that starts at 6295.
constexpr std::array<Run, 5> kRecords2 = RecordFields<6220, 4574>();

// 5633-8214.
constexpr Run kRange10[] = {
    {5648, 5648, F, 0, 880, 0, 0},  {5649, 5649, U, 0, 886, 0, 0},   {5633, 5642, U, 0, 896, 2, 0},
    {5643, 5647, T, 0, 916, 30, 30}, {5650, 5650, F, 0, 1072, 0, 0}, {5651, 5651, U, 0, 1112, 0, 0},
    {5653, 5654, U, 0, 1204, 2, 0}, {5652, 5652, B, 0, 1602, 0, 0},
    // Twenty user-defined papers {width, length, name}: ten at 1758, ten at 3156.
    {5889, 5898, U, 0, 1758, 68, 0}, {5899, 5908, U, 0, 3156, 68, 0},
    {5909, 5918, U, 0, 1760, 68, 0}, {5919, 5928, U, 0, 3158, 68, 0},
    {5929, 5938, T, 0, 1762, 68, 64}, {5939, 5948, T, 0, 3160, 68, 64},
    kRecords1[0], kRecords1[1], kRecords1[2], kRecords1[3], kRecords1[4],
    kRecords2[0], kRecords2[1], kRecords2[2], kRecords2[3], kRecords2[4],
    {6295, 6324, U, 0, 4744, 2, 0}, {6401, 6410, T, 0, 2484, 50, 50}, {6411, 6420, T, 0, 4804, 50, 50},
    {8201, 8201, F, 0, 892, 0, 0},  {8202, 8202, U, 0, 0, 0, 0},     {8203, 8203, U, 0, 4, 0, 0},
    {8204, 8204, U, 0, 2, 0, 0},    {8205, 8205, UL, 0, 1124, 0, 0}, {8206, 8206, F, 0, 12, 0, 0},
    {8207, 8207, UL, 0, 1504, 0, 0}, {8208, 8208, U, 0, 2438, 0, 0}, {8209, 8209, T, 0, 2440, 0, 44},
    {8210, 8210, U, 0, 2984, 0, 0}, {8211, 8211, B, 0, 3154, 0, 0},  {8212, 8212, T, 0, 4492, 0, 66},
    {8213, 8213, T, 0, 5312, 0, 84}, {8214, 8214, B, 0, 5396, 0, 0},
};

// The expanded arrays have static storage, so the pointers kDmaRanges takes from them stay valid
// for the life of the program. This one has 26 elements: identifiers 1-25 and the closing zero.
constexpr auto kItemsPublic = DMA_EXPAND(kPublic);
constexpr auto kItems0 = DMA_EXPAND(kRange0);
constexpr auto kItems1 = DMA_EXPAND(kRange1);
constexpr auto kItems2 = DMA_EXPAND(kRange2);
constexpr auto kItems3 = DMA_EXPAND(kRange3);
constexpr auto kItems4 = DMA_EXPAND(kRange4);
// These 96 identifiers resolve to just three words, at 288, 292 and 1516; the bit within the word
// comes from dma_GetFlagMask, not from the item.
constexpr auto kItems5 = DMA_EXPAND(kRange5);
constexpr auto kItems6 = DMA_EXPAND(kRange6);
constexpr auto kItems7 = DMA_EXPAND(kRange7);
constexpr auto kItems8 = DMA_EXPAND(kRange8);
constexpr auto kItems9 = DMA_EXPAND(kRange9);
constexpr auto kItems10 = DMA_EXPAND(kRange10);

#undef DMA_EXPAND

// One 32-bit word of flags: its first and last identifier, and the identifier that bit numbering
// starts from. Words can share a base when their starts differ by a multiple of 32, as 1281, 1313
// and 1345 do. The spans must match those IsFlagId tests in DMA_Value.cpp, or a flag is recognised
// there and finds no mask here.
struct FlagWord {
  uint16_t first, last, base;
};
// The flag words; the mask of N is 1 << ((N - base) mod 32), base being the
// first identifier of the word's range.
constexpr FlagWord kFlagWords[] = {
    {1281, 1312, 1281}, {1313, 1344, 1281}, {1345, 1376, 1281},
    {4097, 4128, 4097}, {4129, 4160, 4097}, {4609, 4640, 4609},
};

}  // namespace

// The first range that contains the identifier decides, and its array alone is scanned, so an item
// must lie within its row's bounds to be found. The spans do not overlap. Identifiers between
// them, such as 26-256, give DMA_ERR_RANGE, while a gap inside a span, such as 289, gives
// DMA_ERR_PARAM. The header's extern declaration is what gives this const array external linkage.
const DMA_ID_RANGE kDmaRanges[] = {
    {DMA_BLOCK_DEVMODE, 257, 303, kItems0.data()},
    {DMA_BLOCK_DEVMODE, 304, 351, kItems1.data()},
    {DMA_BLOCK_DEVMODE, 352, 399, kItems2.data()},
    {DMA_BLOCK_DEVMODE, 400, 447, kItems3.data()},
    {DMA_BLOCK_DEVMODE, 448, 471, kItems4.data()},
    {DMA_BLOCK_DEVMODE, 1281, 1376, kItems5.data()},
    {DMA_BLOCK_PRIVATE_B, 1793, 1887, kItems6.data()},
    {DMA_BLOCK_SETTINGS, 4097, 4368, kItems7.data()},
    {DMA_BLOCK_SETTINGS, 4609, 4640, kItems8.data()},
    {DMA_BLOCK_SETTINGS, 5121, 5207, kItems9.data()},
    {DMA_BLOCK_SETTINGS, 5633, 8214, kItems10.data()},
    {DMA_BLOCK_DEVMODE, 1, 25, kItemsPublic.data()},
    {0, 0, 0, nullptr},
};

uint16_t dma_GetTypeSize(uint16_t type, uint32_t* size) {
  uint32_t n;
  switch (type) {
    case DMA_TYPE_FLAG:
    case DMA_TYPE_LONG:
    case DMA_TYPE_ULONG:
    // Texts and fonts count as 4 because a read hands back their 32-bit offset; the room in the
    // field is the item's maximum.
    case DMA_TYPE_STRING:
    case DMA_TYPE_LOGFONT:
    case DMA_TYPE_FONTLONG: n = 4; break;
    case DMA_TYPE_SHORT:
    case DMA_TYPE_USHORT: n = 2; break;
    case DMA_TYPE_BYTE: n = 1; break;
    // DMA_TYPE_NONE and unknown types end here, with *size left as it was.
    default: return 0;
  }
  if (size != nullptr) *size = n;
  return 1;
}

// Derives the bit from the distance to the word's base. For 1322 that is 1322 - 1281 = 41, and 41
// mod 32 = 9 gives 0x200. Items of type DMA_TYPE_FLAG outside these spans, such as 5168, get 0
// here and are read and written as whole 4-byte values.
uint16_t dma_GetFlagMask(DDMID id, uint32_t* mask) {
  for (const FlagWord& w : kFlagWords) {
    if (id >= w.first && id <= w.last) {
      // The one being shifted is unsigned and 32 bits wide because the last flag of a word, such
      // as 1312, needs bit 31.
      if (mask != nullptr) *mask = uint32_t{1} << ((id - w.base) % 32);
      return 1;
    }
  }
  return 0;
}

// Resolves in two steps, range and then item, and fills the outputs as it goes, so an error return
// can leave some of them written. Output pointers may be null. A null devmode or settings matters
// only when the item lives in that block.
uint16_t dma_LookupItem(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                        uint16_t* type, uint16_t* reportedType, uint32_t* typeSize,
                        uint32_t* maximum, uint32_t* offset, BYTE** address, uint16_t* block) {
  const DMA_ID_RANGE* range = nullptr;
  for (const DMA_ID_RANGE* r = kDmaRanges; r->items != nullptr; ++r) {
    if (id >= r->first && id <= r->last) {
      range = r;
      break;
    }
  }
  if (range == nullptr) return DMA_ERR_RANGE;
  // Set before the item search because dma_CoreGetValue hands the block on even when the rest of
  // the lookup fails.
  if (block != nullptr) *block = range->block;
  const DMA_ITEM* item = range->items;
  while (item->id != 0 && item->id != id) ++item;
  if (item->id == 0) return DMA_ERR_PARAM;
  if (type != nullptr) *type = item->type;
  if (reportedType != nullptr) *reportedType = item->reportedType;
  if (maximum != nullptr) *maximum = item->maximum;
  if (offset != nullptr) *offset = item->offset;
  BYTE* base = nullptr;
  switch (range->block) {
    case DMA_BLOCK_DEVMODE: base = devmode != nullptr ? devmode->bytes : nullptr; break;
    case DMA_BLOCK_PRIVATE_B:
      // Item offsets in part B count from its own start: 1796 has offset 262 and so sits at byte
      // 1576 + 262 = 1838 of the device mode.
      base = devmode != nullptr ? devmode->bytes + kDevmodePartBOffset : nullptr;
      break;
    default: base = settings != nullptr ? settings->bytes : nullptr; break;
  }
  if (base == nullptr) return DMA_ERR_PARAM;
  if (address != nullptr) *address = base + item->offset;
  uint32_t size = 0;
  if (dma_GetTypeSize(item->type, &size) == 0) return DMA_ERR_PARAM;
  if (typeSize != nullptr) *typeSize = size;
  return DMA_OK;
}
