// The colour object, its preparation and the conversion of working colours
// (blue, green, red) into device bytes (black, yellow, magenta, cyan) or one
// gray byte.  All per-pixel work is integer.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Library/Decomposer/Renderer/CST_Object.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/sys/ES_Sys.h"

namespace {

constexpr int kGridSide = 17;
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
// The curves start after 8 leading bytes and the grid after three curves of 256, at byte 776. The
// 17 * 17 * 17 grid points of 4 bytes bring the table to 20428 bytes.
constexpr size_t kTableCurves = 8;
constexpr size_t kTableGrid = kTableCurves + 3 * 256;
// A table's bytes, to its last grid point.
constexpr size_t kTableBytes = kTableGrid + 4 * kGridSide * kGridSide * kGridSide;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

uint32_t Flags(const CST_Object* c, int kind) { return c->params.flags[kind]; }

// An out-of-range kind is treated as kind 0, which keeps the per-kind array indexes in bounds.
int Kind(int32_t kind) { return kind >= 0 && kind < CST_KINDS ? kind : 0; }

// The weights add up to 256, so a neutral colour keeps its value exactly. The bytes are blue,
// green, red.
int GrayOf(const uint8_t* p) { return (77 * p[2] + 151 * p[1] + 28 * p[0]) >> 8; }

uint8_t ApplyGain(const CST_Gain& g, int v) {
  // The factor 257 widens the byte to 16 bits and the gain keeps 14 fraction bits, so shifting by
  // 22 returns to byte scale. A gain of 65536 leaves each byte unchanged: 200 gives 200.78, cut to
  // 200.
  const int64_t scaled = (static_cast<int64_t>(v) * 257 * (g.gain >> 2)) >> 22;
  return static_cast<uint8_t>(Clamp(static_cast<int>(g.offset / 65536 + scaled), 0, 255));
}

// Takes blue, green, red through the input table, then the matrix or the near-white cube, to
// 12-bit linear values that index the output encoding.
void WhitePointTransform(const CST_WhitePoint& w, uint8_t* p) {
  const int32_t v[3] = {w.input[p[2]], w.input[p[1]], w.input[p[0]]};  // red, green, blue
  const uint8_t* enc = CST_OutputEncoding();
  int32_t out[3];
  // Under a corrected temperature, colours with all three channels in the top sixteenth are
  // interpolated between the prepared corners, which leads smoothly up to the pinned white. Other
  // colours take the matrix.
  if (w.correction != 0 && v[0] >= 0xF000 && v[1] >= 0xF000 && v[2] >= 0xF000) {
    int order[3] = {0, 1, 2};
    const int32_t f[3] = {v[0] & 0xFFF, v[1] & 0xFFF, v[2] & 0xFFF};
    std::sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
    const int c1 = 1 << order[0], c2 = c1 | (1 << order[1]);
    // Tetrahedral weights, adding up to 4096. Fractions 3000, 1000, 2000 for red, green, blue sort
    // to red, blue, green; the weights are 1096, 1000, 1000, 1000 on corners 0, 1, 5 and 7.
    const int32_t wt[4] = {4096 - f[order[0]], f[order[0]] - f[order[1]],
                           f[order[1]] - f[order[2]], f[order[2]]};
    const int corners[4] = {0, c1, c2, 7};
    for (int i = 0; i < 3; ++i) {
      int64_t s = 0;
      for (int n = 0; n < 4; ++n) s += static_cast<int64_t>(wt[n]) * w.corner[corners[n]][i];
      out[i] = static_cast<int32_t>(s >> 16);
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      const int64_t s = static_cast<int64_t>(w.m[i][0] >> 2) * v[0] +
                        static_cast<int64_t>(w.m[i][1] >> 2) * v[1] +
                        static_cast<int64_t>(w.m[i][2] >> 2) * v[2];
      // 14 fraction bits from the matrix and 16 input bits make 30; the shift leaves the 12 bits
      // of the encoding index.
      out[i] = static_cast<int32_t>(s >> 18);
    }
  }
  // The matrix has negative entries and white can come out as 4096, so each index is clamped to
  // the 4096-entry table.
  p[2] = enc[Clamp(out[0], 0, 4095)];
  p[1] = enc[Clamp(out[1], 0, 4095)];
  p[0] = enc[Clamp(out[2], 0, 4095)];
}

uint32_t GridPoint(const uint8_t* table, int index) {
  const uint8_t* q = table + kTableGrid + 4 * static_cast<size_t>(index);
  // Assembled byte by byte, so the word is the same on either byte order; the fourth stored byte
  // ends up on top, where PutDevice expects black.
  return q[0] | (q[1] << 8) | (q[2] << 16) | (static_cast<uint32_t>(q[3]) << 24);
}

void PutDevice(uint32_t point, uint8_t* p) {
  p[0] = static_cast<uint8_t>(point >> 24);
  p[1] = static_cast<uint8_t>(point >> 16);
  p[2] = static_cast<uint8_t>(point >> 8);
  p[3] = static_cast<uint8_t>(point);
}

// Takes the common part of the three inks out as black. Blue 200, green 100, red 50 give yellow
// 55, magenta 155, cyan 205, so black is 55 and the rest 0, 100, 150. The pixel needs room for
// four bytes, as the result is one longer than the input.
void SimpleBlack(uint8_t* p) {
  const int c = 255 - p[2], m = 255 - p[1], y = 255 - p[0];
  const int k = std::min(c, std::min(m, y));
  p[0] = static_cast<uint8_t>(k);
  p[1] = static_cast<uint8_t>(y - k);
  p[2] = static_cast<uint8_t>(m - k);
  p[3] = static_cast<uint8_t>(c - k);
}

// Runs the three bytes through the table's input curves, then interpolates in the grid between
// four corners of the cell. Red steps by 1, green by 17 and blue by 289 grid points.
void TableConvert(const uint8_t* table, uint8_t* p) {
  const uint8_t* curve = table + kTableCurves;
  const int b = curve[p[0]], g = curve[256 + p[1]], r = curve[512 + p[2]];
  constexpr int R = 1, G = kGridSide, B = kGridSide * kGridSide;
  if (b == 255 && g == 255 && r == 255) return PutDevice(GridPoint(table, 16 * (R + G + B)), p);
  if (b == 0 && g == 0 && r == 0) return PutDevice(GridPoint(table, 0), p);
  auto cell = [](int v, int& f) {
    // 255 counts as the far end of cell 15, a fraction of 16, so that the last grid point is
    // reached in full; a plain split into 15 and 15 would stop short of it. Other values split
    // simply: 100 is cell 6, fraction 4.
    if (v == 255) {
      f = 16;
      return 15;
    }
    f = v & 15;
    return v >> 4;
  };
  int fr, fg, fb;
  const int base = cell(r, fr) * R + cell(g, fg) * G + cell(b, fb) * B;
  int corner[4];
  int wt[4];
  auto set = [&](int o1, int o2, int w0, int w1, int w2, int w3) {
    corner[0] = base, corner[1] = base + o1, corner[2] = base + o2, corner[3] = base + R + G + B;
    wt[0] = w0, wt[1] = w1, wt[2] = w2, wt[3] = w3;
  };
  // The path from the base to the opposite corner steps first along the channel with the largest
  // fraction, then the middle one, then the smallest. Fractions of 10, 6 and 2 for blue, green and
  // red give weights 6, 4, 4 and 2, which add up to 16.
  if (fb >= fg) {
    if (fg >= fr) set(B, B + G, 16 - fb, fb - fg, fg - fr, fr);
    else if (fr > fb) set(R, R + B, 16 - fr, fr - fb, fb - fg, fg);
    else set(B, B + R, 16 - fb, fb - fr, fr - fg, fg);
  } else {
    if (fr >= fg) set(R, R + G, 16 - fr, fr - fg, fg - fb, fb);
    else if (fb > fr) set(G, G + B, 16 - fg, fg - fb, fb - fr, fr);
    else set(G, G + R, 16 - fg, fg - fr, fr - fb, fb);
  }
  uint32_t pts[4];
  for (int n = 0; n < 4; ++n) pts[n] = GridPoint(table, corner[n]);
  for (int byte = 0; byte < 4; ++byte) {
    const int shift = 24 - 8 * byte;
    int s = 0;
    for (int n = 0; n < 4; ++n) s += wt[n] * static_cast<int>((pts[n] >> shift) & 0xFF);
    // With weights totalling 16 the sum shifted by 4 cannot exceed 255, so no clamp is needed.
    p[byte] = static_cast<uint8_t>(s >> 4);
  }
}

// Tells whether a pixel takes the black-only path: a device mode, a kind other than 2, one of the
// two black flags set, and three equal bytes.
bool Neutral(const CST_Object* c, int kind, uint32_t f, const uint8_t* p) {
  const int mode = c->params.outputMode;
  return mode != 0 && mode != 1 && kind != 2 && (f & (CST_NEUTRAL_BLACK | CST_BLACK_ONLY)) != 0 &&
         p[0] == p[1] && p[1] == p[2];
}

// Steps of a neutral colour in the device modes: black only.
void NeutralPixel(const CST_Object* c, int kind, uint32_t f, uint8_t* p, bool gainAlways) {
  // At this point bytes still mean brightness, so black only turns everything but 255 into 0,
  // which the inversion at the end makes full ink.
  if ((f & CST_NEUTRAL_BLACK) != 0) {
    p[0] = static_cast<uint8_t>(GrayOf(p));
    if ((f & CST_BLACK_ONLY) != 0 && p[0] != 255) p[0] = 0;
  } else {
    // Black only without the neutral flag: the common value stands as it is.
    if (p[0] != 255) p[0] = 0;
  }
  p[1] = p[2] = p[3] = 0;
  // ConvertPixel applies the gain here only when the input stages are on; ConvertRow passes
  // gainAlways and needs just the gain flag.
  if ((f & CST_GAIN) != 0 && (gainAlways || (f & CST_INPUT) != 0)) p[0] = ApplyGain(c->gain[kind], p[0]);
  if ((c->params.control & CST_CONTROL_WORKING) != 0) return;
  // Inverts brightness into an ink amount; curve 4 is the gray curve of the kind.
  p[0] = (f & CST_NO_CURVES) != 0 ? static_cast<uint8_t>(255 - p[0]) : c->curves[kind][4][255 - p[0]];
}

// Only the first byte carries the result. Mode 4 delivers inverted values and the other gray mode
// upright ones, with the gray curve read at the matching index.
void GrayPixel(const CST_Object* c, int kind, uint32_t f, uint8_t* p) {
  const int mode = c->params.outputMode;
  if ((f & CST_INPUT) != 0 && (f & CST_WHITE_POINT) != 0) WhitePointTransform(c->whitePoint[kind], p);
  p[0] = static_cast<uint8_t>(GrayOf(p));
  if ((f & CST_INPUT) != 0 && (f & CST_GAIN) != 0) p[0] = ApplyGain(c->gain[kind], p[0]);
  if ((f & CST_BLACK_ONLY) != 0 && p[0] != 255) p[0] = 0;
  if ((c->params.control & CST_CONTROL_WORKING) != 0) return;
  if ((f & CST_NO_CURVES) != 0) {
    if (mode == 4) p[0] = static_cast<uint8_t>(255 - p[0]);
  } else {
    p[0] = mode == 4 ? c->curves[kind][4][255 - p[0]] : c->curves[kind][4][p[0]];
  }
}

// The colour path; profile is the block to apply (or NULL).
void ColourPixel(const CST_Object* c, int kind, uint32_t f, uint8_t* p,
                 const CST_ProfileBlock* profile) {
  // The stages run in a fixed order, white point, gain, profile, each on the bytes the one before
  // left. Without the input flag all three are skipped, the profile included.
  if ((f & CST_INPUT) != 0) {
    if ((f & CST_WHITE_POINT) != 0) WhitePointTransform(c->whitePoint[kind], p);
    if ((f & CST_GAIN) != 0)
      for (int i = 0; i < 3; ++i) p[i] = ApplyGain(c->gain[kind], p[i]);
    if (profile != nullptr) CST_ProfileTransform(profile, p);
  }
  const int mode = c->params.outputMode;
  // Working output stops here, still as blue, green, red, and leaves the fourth byte as it was.
  if (mode == 0 || mode == 1 || (c->params.control & CST_CONTROL_WORKING) != 0) return;
  // A kind whose table never came (nothing was prepared) falls back to the
  // simple black generation rather than reading through NULL.
  if ((f & CST_SIMPLE_BLACK) != 0 || c->table[kind] == nullptr) SimpleBlack(p);
  else TableConvert(c->table[kind], p);
  if ((f & CST_NO_CURVES) == 0)
    for (int i = 0; i < 4; ++i) p[i] = c->curves[kind][i][p[i]];
}

bool GrayMode(const CST_Object* c) { return c->params.outputMode == 4 || c->params.outputMode == 5; }

void LoadCurves(CST_Object* c, const uint8_t* outputCurves, int kind, const uint8_t* gray) {
  // One copy of 1024 bytes fills the four device curves, which lie one after another in the array;
  // the gray curve follows separately.
  std::memcpy(c->curves[kind][0], outputCurves, 1024);
  std::memcpy(c->curves[kind][4], gray, 256);
}

}  // namespace

// A preparation's derived data.  The engine tables come from the job's
// resource callback: kept by their bytes as well as their addresses, since
// a block refilled in place is another table (about 20 KB a kind, compared
// once a page).
struct CST_Kept {
  CST_WhitePoint whitePoint[CST_KINDS];
  CST_Gain gain[CST_KINDS + 1];
  uint8_t curves[CST_KINDS][5][256];
  const uint8_t* table[CST_KINDS];
  uint8_t tableBytes[CST_KINDS][kTableBytes];
  // Starts false from the zeroed allocation, so the first preparation never matches.
  bool valid;
};

namespace {

// True when the preparation just made converts every colour as the kept
// one did; otherwise the new one is kept.  `usable`: the preparation
// succeeded and reads nothing the kept data leaves out (a profile).
bool SameAsKept(CST_Object* c, bool usable) {
  // Without the kept block nothing can be compared, so each preparation counts as changed.
  CST_Kept* k = c->kept;
  if (k == nullptr) return false;
  // Dropping the kept data makes the next usable preparation count as new, even if it equals the
  // one before the unusable one.
  if (!usable) {
    k->valid = false;
    return false;
  }
  // The flags and modes are not compared here, because CST_SetParameter already drops the
  // conversions when a parameter changes. The table addresses come first: once they match, a null
  // in the new set is null in the kept one too.
  bool same = k->valid && std::memcmp(k->whitePoint, c->whitePoint, sizeof k->whitePoint) == 0 &&
              std::memcmp(k->gain, c->gain, sizeof k->gain) == 0 &&
              std::memcmp(k->curves, c->curves, sizeof k->curves) == 0 &&
              std::memcmp(k->table, c->table, sizeof k->table) == 0;
  for (int kind = 0; same && kind < CST_KINDS; ++kind)
    same = c->table[kind] == nullptr || std::memcmp(k->tableBytes[kind], c->table[kind], kTableBytes) == 0;
  if (same) return true;
  std::memcpy(k->whitePoint, c->whitePoint, sizeof k->whitePoint);
  std::memcpy(k->gain, c->gain, sizeof k->gain);
  std::memcpy(k->curves, c->curves, sizeof k->curves);
  std::memcpy(k->table, c->table, sizeof k->table);
  for (int kind = 0; kind < CST_KINDS; ++kind)
    if (c->table[kind] != nullptr) std::memcpy(k->tableBytes[kind], c->table[kind], kTableBytes);
  k->valid = true;
  return false;
}

}  // namespace

// The new object has identity curves, neutral gains and no tables, so it can convert before any
// preparation, with simple black in place of the tables. Null is returned when parameters,
// services or the object's memory are missing.
CST_Object* CST_Create(const QR_ColorParams* params, ES_Sys* sys, DCP_Job* job) {
  if (params == nullptr || sys == nullptr) return nullptr;
  auto* c = static_cast<CST_Object*>(ES_Sys_Alloc(sys, sizeof(CST_Object)));
  if (c == nullptr) return nullptr;
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  std::memcpy(&c->params, params, sizeof c->params);
  for (int k = 0; k < CST_KINDS; ++k) {
    for (int i = 0; i < 5; ++i)
      for (int v = 0; v < 256; ++v) c->curves[k][i][v] = static_cast<uint8_t>(v);
    CST_WhitePointRecord record{6500, 10};
    CST_BuildWhitePoint(&record, &c->whitePoint[k]);
    c->gain[k] = {65536, 0};
  }
  c->gain[CST_KINDS] = {65536, 0};
  c->sys = sys;
  c->job = job;
  c->self = c;
  // Zeroed entries count as empty, since a real key has its top bit set. This block and the next
  // come from calloc and are optional: if either is null, conversion still works without that
  // shortcut.
  c->rowCache = static_cast<CST_RowCacheEntry*>(std::calloc(size_t{1} << CST_ROW_CACHE_BITS, sizeof(CST_RowCacheEntry)));
  c->kept = static_cast<CST_Kept*>(std::calloc(1, sizeof(CST_Kept)));
  return c;
}

int CST_SetParameter(CST_Object* colour, const QR_ColorParams* params) {
  if (colour == nullptr || params == nullptr) return -1;
  // Every page sets its parameters: the same again keeps what was
  // converted under them.
  if (std::memcmp(&colour->params, params, sizeof colour->params) == 0) return 0;
  // Preparation corrects unsupported values in this copy, for example brightness 120 to 100. A
  // caller that keeps passing the uncorrected value therefore never matches the comparison and has
  // its conversions dropped each time.
  std::memcpy(&colour->params, params, sizeof colour->params);
  CST_ForgetConversions(colour);
  return 0;
}

int CST_Destroy(CST_Object* colour) {
  if (colour != nullptr) {
    // The two calloc blocks go first, as their addresses are stored in the object, which itself
    // returns to the services it came from.
    std::free(colour->rowCache);
    std::free(colour->kept);
    ES_Sys_Free(colour->sys, colour);
  }
  return 0;
}

void CST_SetDefaults(QR_ColorParams* params) {
  if (params != nullptr) SIF_ES_ColorDefaults(params);
}

// Clears the cache only if a row was converted since the last clearing, so repeated calls cost
// little. The object must not be null.
void CST_ForgetConversions(CST_Object* colour) {
  if (colour->rowCache != nullptr && colour->rowCacheFilled)
    std::memset(colour->rowCache, 0, sizeof(CST_RowCacheEntry) << CST_ROW_CACHE_BITS);
  colour->rowCacheFilled = false;
}

namespace {

// CST_Prepare's building of the derived data.
int PrepareDerived(CST_Object* c) {
  // A reference, so the corrections made by the builders below land in the object's own
  // parameters.
  QR_ColorParams& p = c->params;
  if ((p.control & CST_CONTROL_NOTHING) == CST_CONTROL_NOTHING) return 0;
  for (int k = 0; k < CST_KINDS; ++k)
    if (CST_BuildWhitePoint(&p.whitePoint[k], &c->whitePoint[k]) != 0) return -1;
  for (int k = 0; k < CST_KINDS; ++k) {
    if (CST_BuildGain(&p.adjust[k], &c->gain[k]) != 0) {
      SIF_ES_ClearToneAdjust(&p.adjust[k]);
      CST_BuildGain(&p.adjust[k], &c->gain[k]);
    }
  }
  c->gain[CST_KINDS] = {65536, 0};

  auto all = [&](uint32_t flag) {
    // A step is left out only when all three kinds carry its flag; one kind that needs curves has
    // them loaded for every kind.
    return (p.flags[0] & flag) != 0 && (p.flags[1] & flag) != 0 && (p.flags[2] & flag) != 0;
  };
  if (!all(CST_NO_CURVES)) {
    const auto* output = static_cast<const uint8_t*>(SIF_ES_GetColorResource(c->job, 0, 0));
    if (output == nullptr) return -1;
    for (int k = 0; k < CST_KINDS; ++k) {
      // The second byte of the resource word numbers the gray curve and the lowest byte the plane
      // table: 0x0203 means gray curve 2 and table 3.
      const int grayNumber = (p.resources[k] >> 8) & 0xFF;
      const auto* gray = static_cast<const uint8_t*>(SIF_ES_GetColorResource(c->job, grayNumber, 1));
      if (gray == nullptr) return -1;
      // Fresh copies are loaded before the tone step below composes onto them, so preparing page
      // after page does not apply the tone twice.
      LoadCurves(c, output, k, gray);
    }
    if (!all(CST_NO_TONE) && CST_BuildToneCurves(c) != 0) return -1;
  }
  int result = 0;
  // A failed profile load does not stop the preparation: the tables are still fetched and the
  // result is returned at the end.
  if (((p.flags[0] | p.flags[1] | p.flags[2]) & (CST_PROFILE1 | CST_PROFILE2)) != 0)
    result = CST_LoadProfiles(c);
  for (int k = 0; k < CST_KINDS; ++k) {
    // Cleared first, so a kind that uses simple black holds no table left from an earlier
    // preparation.
    c->table[k] = nullptr;
    if ((p.flags[k] & CST_SIMPLE_BLACK) != 0) continue;
    c->table[k] = static_cast<const uint8_t*>(SIF_ES_GetPlaneTable(c->job, p.resources[k] & 0xFF));
    if (c->table[k] == nullptr) return -1;
  }
  return result;
}

}  // namespace

// Conversions cached from earlier pages survive only if the new preparation succeeded, used no
// profile and matches the kept one. Otherwise they are dropped, on failure too.
int CST_Prepare(CST_Object* c) {
  const int result = PrepareDerived(c);
  const QR_ColorParams& p = c->params;
  const bool usable = result == 0 && (p.control & CST_CONTROL_NOTHING) != CST_CONTROL_NOTHING &&
                      ((p.flags[0] | p.flags[1] | p.flags[2]) & (CST_PROFILE1 | CST_PROFILE2)) == 0;
  if (!SameAsKept(c, usable)) CST_ForgetConversions(c);
  return result;
}

// Without a colour object starting a job reports 0, while starting a page reports 1.
int CST_StartJob(CST_Object* colour) { return colour == nullptr ? 0 : CST_Prepare(colour); }
int CST_StartPage(CST_Object* colour) { return colour == nullptr ? 1 : CST_Prepare(colour); }

int CST_EndJob(CST_Object* colour) {
  if (colour != nullptr) CST_FreeProfiles(colour);
  return 0;
}

int CST_EndPage() { return 0; }

// Converts one pixel in place, without the cache. The pixel must have room for four bytes, since
// device modes write all four. The first profile serves single pixels; rows use the second.
int CST_ConvertPixel(CST_Object* c, uint8_t* p, int32_t kindIn) {
  if (c == nullptr || p == nullptr) return 1;
  const int kind = Kind(kindIn);
  const uint32_t f = Flags(c, kind);
  if (GrayMode(c)) {
    GrayPixel(c, kind, f, p);
  } else if (Neutral(c, kind, f, p)) {
    NeutralPixel(c, kind, f, p, false);
  } else {
    ColourPixel(c, kind, f, p, (f & CST_PROFILE1) != 0 ? c->profile[0] : nullptr);
  }
  return 0;
}

// Converts a run of pixels through the same per-pixel functions, remembering results by kind and
// colour. It returns 1, with nothing written, for null arguments, fewer than three source channels
// or too few target channels: one for gray, three for working colours, four for device colours.
int CST_ConvertRow(CST_Object* c, const RND_PixelRun* source, const RND_PixelRun* target,
                   int32_t kindIn) {
  if (c == nullptr || source == nullptr || target == nullptr || source->channels < 3) return 1;
  const int kind = Kind(kindIn);
  const uint32_t f = Flags(c, kind);
  const int mode = c->params.outputMode;
  const bool working = mode == 0 || mode == 1 || (c->params.control & CST_CONTROL_WORKING) != 0;
  const int outChannels = GrayMode(c) ? 1 : (working ? 3 : 4);
  if (target->channels < outChannels) return 1;
  // The part of the neutral test that is the same for the whole row; only the comparison of the
  // three bytes remains for each pixel.
  const bool neutralPath = !GrayMode(c) && mode != 0 && mode != 1 && kind != 2 &&
                           (f & (CST_NEUTRAL_BLACK | CST_BLACK_ONLY)) != 0;
  const CST_ProfileBlock* profile =
      !neutralPath && (f & CST_PROFILE2) != 0 ? c->profile[1] : nullptr;
  const bool gray = GrayMode(c);
  // Set before any entry is written, so that the next CST_ForgetConversions really clears the
  // cache.
  c->rowCacheFilled = c->rowCache != nullptr;
  const uint8_t* in[3] = {source->channel[0], source->channel[1], source->channel[2]};
  uint8_t* out[4] = {};
  for (int ch = 0; ch < outChannels; ++ch) out[ch] = target->channel[ch];
  const std::ptrdiff_t inStride = source->stride, outStride = target->stride;
  // Device bytes side by side, in whatever order: one store a pixel, of
  // the bytes laid out as the target has them.
  uint8_t* word = out[0];
  int place[4] = {0, 1, 2, 3};
  bool packed = outChannels == 4 && outStride == 4;
  if (packed) {
    // The lowest of the four addresses is where each pixel's word begins, so the offsets below
    // cannot be negative.
    word = std::min({out[0], out[1], out[2], out[3]});
    int seen = 0;
    for (int ch = 0; ch < 4; ++ch) {
      const std::ptrdiff_t at = out[ch] - word;
      packed = at <= 3;
      if (!packed) break;
      place[ch] = static_cast<int>(at);
      seen |= 1 << place[ch];
    }
    // All four offsets must occur. Offsets 0, 1, 1, 3 give 0xB instead of 0xF, and such a target
    // goes through the bytewise stores.
    packed = packed && seen == 0xF;
    if (!packed) place[0] = 0, place[1] = 1, place[2] = 2, place[3] = 3;
  }
  // The converted bytes are laid into one word held in a register: bytes
  // stored one at a time and read back as a word would stall every store
  // that follows a new colour.
  int shift[4];
  // Bit position at which a device byte must stand in the word to reach its offset in memory.
  // Offset 3 means a shift of 24 on little-endian machines and 0 on big-endian ones.
  for (int ch = 0; ch < 4; ++ch) shift[ch] = 8 * (kLittleEndian ? place[ch] : 3 - place[ch]);
  uint32_t laid = 0;
  // Device bytes side by side with a cache at hand: every pixel asks the
  // cache, which is cheaper than a test for a repeated neighbour that a
  // photograph's pixels keep failing at random.
  if (packed && c->rowCache != nullptr) {
    CST_RowCacheEntry* cache = c->rowCache;
    const bool inOrder = place[0] == 0 && place[1] == 1 && place[2] == 2 && place[3] == 3;
    // The top bit keeps a key from being 0, the mark of an empty entry, and the kind keeps equal
    // colours of different kinds apart. Kind 1 with bytes 0x10, 0x20, 0x30 has the key 0x81102030.
    const uint32_t kindBits = 0x80000000u | static_cast<uint32_t>(kind) << 24;
    // The loop once for each way of laying the bytes, so that a pixel
    // does not test the layout or read its shifts again: the printer's
    // order (the first byte in place, the other three reversed) is two
    // masks and a rotation of the cached word.
    auto convert = [&](auto lay) {
      const uint8_t* b0 = in[0];
      const uint8_t* b1 = in[1];
      const uint8_t* b2 = in[2];
      uint8_t* to = word;
      for (int32_t i = 0; i < source->count; ++i, b0 += inStride, b1 += inStride, b2 += inStride, to += outStride) {
        const uint32_t key = kindBits | uint32_t{*b0} << 16 | uint32_t{*b1} << 8 | *b2;
        // Multiplicative hashing: the product wraps at 32 bits and its top bits choose the entry.
        // Each key has a single place, so a colliding colour simply overwrites the older one.
        CST_RowCacheEntry& e = cache[(key * 2654435761u) >> (32 - CST_ROW_CACHE_BITS)];
        if (e.key != key) {
          uint8_t p[4] = {*b0, *b1, *b2, 0};
          if (gray) GrayPixel(c, kind, f, p);
          else if (neutralPath && p[0] == p[1] && p[1] == p[2]) NeutralPixel(c, kind, f, p, true);
          else ColourPixel(c, kind, f, p, profile);
          e.key = key;
          std::memcpy(e.out, p, 4);
        }
        uint32_t w;
        // Copied with memcpy because neither the cached bytes nor the target need be aligned for a
        // 32-bit access.
        std::memcpy(&w, e.out, 4);
        const uint32_t v = lay(w, e.out);
        std::memcpy(to, &v, 4);
      }
    };
    if (inOrder) {
      // The word is read from memory and written back unchanged, so this case holds for either
      // byte order.
      convert([](uint32_t w, const uint8_t*) { return w; });
    } else if (kLittleEndian && place[0] == 0 && place[1] == 3 && place[2] == 2 && place[3] == 1) {
      convert([](uint32_t w, const uint8_t*) {
        // Bytes 0 and 2 stay and bytes 1 and 3 change places: 0x44332211 becomes 0x22334411.
        const uint32_t odd = w & 0xFF00FF00u;
        return (w & 0x00FF00FFu) | odd << 16 | odd >> 16;
      });
    } else {
      convert([&](uint32_t, const uint8_t* o) {
        return uint32_t{o[0]} << shift[0] | uint32_t{o[1]} << shift[1] | uint32_t{o[2]} << shift[2] |
               uint32_t{o[3]} << shift[3];
      });
    }
    return 0;
  }
  // Most pixels of a picture repeat their left neighbour: its conversion is
  // kept at hand before the cache is asked.
  uint32_t lastKey = 0;
  uint8_t last[4] = {};
  for (int32_t i = 0; i < source->count; ++i) {
    // The index is widened before it is multiplied, so long rows with large strides do not
    // overflow 32 bits.
    const std::ptrdiff_t si = static_cast<std::ptrdiff_t>(i) * inStride;
    const std::ptrdiff_t ti = static_cast<std::ptrdiff_t>(i) * outStride;
    const uint32_t key = 0x80000000u | static_cast<uint32_t>(kind) << 24 | uint32_t{in[0][si]} << 16 |
                         uint32_t{in[1][si]} << 8 | in[2][si];
    if (key != lastKey) {
      // Without a cache this empty entry stands in for one: it never matches, so the colour is
      // converted, and the result is copied out before the entry ends.
      CST_RowCacheEntry none{};
      CST_RowCacheEntry& e =
          c->rowCache != nullptr ? c->rowCache[(key * 2654435761u) >> (32 - CST_ROW_CACHE_BITS)] : none;
      if (e.key != key) {
        uint8_t p[4] = {in[0][si], in[1][si], in[2][si], 0};
        if (gray) GrayPixel(c, kind, f, p);
        else if (neutralPath && p[0] == p[1] && p[1] == p[2]) NeutralPixel(c, kind, f, p, true);
        else ColourPixel(c, kind, f, p, profile);
        e.key = key;
        std::memcpy(e.out, p, 4);
      }
      std::memcpy(last, e.out, 4);
      // The word is laid out again only when the colour changes; repeated pixels just store it.
      if (packed)
        laid = uint32_t{last[0]} << shift[0] | uint32_t{last[1]} << shift[1] | uint32_t{last[2]} << shift[2] |
               uint32_t{last[3]} << shift[3];
      lastKey = key;
    }
    if (packed) {
      std::memcpy(word + ti, &laid, 4);
    } else if (outChannels == 4) {
      out[0][ti] = last[0];
      out[1][ti] = last[1];
      out[2][ti] = last[2];
      out[3][ti] = last[3];
    } else {
      // Gray output writes one channel here, working colours three.
      for (int ch = 0; ch < outChannels; ++ch) out[ch][ti] = last[ch];
    }
  }
  return 0;
}
