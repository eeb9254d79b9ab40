// The engine's own records behind the public objects of GdiEngine.h, shared
// by the files of the engine stand-in and nobody else.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/GdiEngine.h"

struct GDI_Surface {
  SURFOBJ so{};  // first: a SURFOBJ* is the record's address
  std::unique_ptr<uint8_t[]> owned;
  FLONG hooks = 0;
};

struct GDI_Device {
  std::vector<DRVFN> table;
  DHPDEV pdev = nullptr;
};

struct GDI_Palette {
  ULONG mode = 0;
  std::vector<ULONG> colours;
  FLONG masks[3] = {0, 0, 0};
};

inline GDI_Surface* GDI_SurfaceOf(const SURFOBJ* so) {
  return so == nullptr ? nullptr : reinterpret_cast<GDI_Surface*>(const_cast<SURFOBJ*>(so));
}

struct GDI_SubPath {
  std::vector<POINTFIX> points;
  std::vector<uint8_t> bezier;  // per point: 1 when it belongs to a Bezier run
  bool closed = false;
};

// A record handed out as it was given (GDI_CreatePathFromRecords).
struct GDI_RawRecord {
  FLONG flags = 0;
  std::vector<POINTFIX> points;
};

struct GDI_Path {
  PATHOBJ pub{};
  std::vector<GDI_SubPath> subs;
  size_t enumSub = 0;
  size_t enumPoint = 0;
  std::vector<POINTFIX> record;
  std::vector<GDI_RawRecord> raw;  // when not empty, the enumeration gives these
  size_t rawNext = 0;
};

inline GDI_Path* GDI_PathOf(PATHOBJ* p) { return reinterpret_cast<GDI_Path*>(p); }

// A bitmap surface of the format, top-down, owned by the engine (NULL on a
// bad size); deleted with EngDeleteSurface.
SURFOBJ* GDI_NewBitmap(LONG width, LONG height, ULONG format);
// The mask of the bits a pixel of the format has.
ULONG GDI_FormatMask(ULONG format);
