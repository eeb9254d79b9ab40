// The drawing state of a document and its cache of the last state sent, the
// state, clip, path, drawing and page operations, and the choice between a
// command's integer form (16-bit values, half the room in the page store)
// and its real form.
#include "gfx/drw/DRW_State.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/drw/DRW_Text.h"
#include "gfx/pdev/PDEV_Record.h"
#include "gfx/rec/REC_Emitters.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/osver/OsVersion.h"
#include "settings/sys/SYS_Util.h"

namespace {

// A state whose cache is missing counts as no state at all, so code that has passed this test may
// follow s->cache without a test of its own.
bool DrwUsable(const DRAWSTATE* s) { return s != nullptr && s->cache != nullptr; }

// Compares bit patterns, not values: 0.0 and -0.0 differ and are sent separately, while a NaN
// equals the same NaN and so does not defeat the cache.
bool DrwSameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Takes 64 bits so that any 32-bit coordinate arrives unchanged before it is tested against -32768
// to 32767.
bool DrwInt16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// A real that the integer form carries exactly.  Once in range the cast
// is what trunc gives, without trunc's own rounding steps (every glyph's
// place is tested).
bool DrwWhole16(float v) {
  // The range tests must come before the cast, since converting a float that int32_t cannot hold
  // is undefined; a NaN fails them too. 12.0 passes, 12.5 fails because the cast gives 12, and
  // -0.0 passes because it compares equal to 0.
  return v >= -32768.0f && v <= 32767.0f && v == static_cast<float>(static_cast<int32_t>(v));
}

// A 28.4 value on a whole pixel whose pixel fits 16 bits.
bool DrwWholeFix(FIX v) { return (v & 0xF) == 0 && v >= -0x80000 && v <= 0x7FFFF; }

// 28.4 fixed point has four fraction bits, so 24 becomes 1.5.
float DrwFixToReal(FIX v) { return static_cast<float>(v) / 16.0f; }
// Division drops the fraction towards zero, so the result is exact only for a value that has
// passed DrwWholeFix; callers test that first. 160 gives 10, and the limit -0x80000 gives -32768.
int32_t DrwFixToPixel(FIX v) { return v / 16; }

// Clearing the whole record leaves the data pointer null, which is what marks "no pattern cached",
// so a second call frees nothing twice.
void DrwFreePattern(STATECACHE& c) {
  if (c.pattern.data != nullptr) GlobalFree(c.pattern.data);
  c.pattern = DRWRASTERPATTERN{};
}

// drw_PackColor leaves the top byte clear, so 0xFFFFFFFF equals no packed colour and the next
// solid colour goes out whatever its target and type.
void DrwForgetSolid(STATECACHE& c) {
  c.solidTarget = 0;
  c.solidColourType = 0;
  c.solidColour = 0xFFFFFFFFu;
}

// Every field back to "nothing cached"; the enabled flag stays, and so do
// the pattern resolutions unless asked.
void DrwForgetAll(STATECACHE& c, bool resolutions) {
  // The pattern copy has to go before the record is overwritten below, or its only pointer would
  // be lost.
  DrwFreePattern(c);
  const int32_t enabled = c.enabled;
  const int16_t kept[2] = {c.patternResolution[0], c.patternResolution[1]};
  c = STATECACHE{};
  c.enabled = enabled;
  // Joins, caps and stroke adjustment are cached as bytes 0 to 255, so -1 in these wider fields
  // matches no request and the next one is sent.
  c.lineJoin = c.lineCap = c.adjustStroke = -1;
  c.miterLimit = -1.0f;
  DrwForgetSolid(c);
  c.lineTypeKind = kDrwLineNone;
  c.graphicsMode[0] = c.graphicsMode[1] = -1;
  if (!resolutions) {
    c.patternResolution[0] = kept[0];
    c.patternResolution[1] = kept[1];
  }
}

// The cache rule: an equal value while enabled costs nothing; a value is
// kept only once its command went out.
template <typename Same, typename Send, typename Store>
int DrwCached(DRAWSTATE* s, Same same, Send send, Store store) {
  if (!DrwUsable(s)) return -1;
  STATECACHE& c = *s->cache;
  // Only the comparison depends on the enabled flag. The store below runs with the cache off as
  // well, so when comparison is switched on again it works against the values really sent last.
  if (c.enabled != 0 && same(c)) return 0;
  if (send(s->command) != 0) return -1;
  store(c);
  return 0;
}

// In line: a glyph's command comes through here, and a closure handed to
// a call of its own cost more than the test.
template <typename Send>
[[gnu::always_inline]] inline int DrwSend(DRAWSTATE* s, Send send) {
  // Any non-zero emitter result becomes -1, the one failure value the operations return.
  return DrwUsable(s) ? (send(s->command) != 0 ? -1 : 0) : -1;
}

// Version 4 gives class 1, 5.0 gives class 2, and 5.1 or 6.0 gives class 3. The class means
// something only when ok comes back true, so the caller must look at ok first.
int32_t DrwOsClassFromVersion(bool* ok) {
  OSVERSIONINFOEXW v{};
  // GetVersionExW reads the structure's size from this field, so it must be set before the call.
  v.dwOSVersionInfoSize = kOsVersionInfoSize;
  *ok = GetVersionExW(&v) != 0;
  if (v.dwMajorVersion < 5) return kDrwOsNt4;
  return v.dwMajorVersion == 5 && v.dwMinorVersion == 0 ? kDrwOs2000 : kDrwOsLater;
}

// The caller must have limited count to kDrwMaxDashes, because the integer copy below has exactly
// that many places. Kinds other than dashes ignore the offset and the array.
int DrwSendLineType(CMDCTX* ctx, uint8_t kind, float offset, uint32_t count, const float* dashes) {
  if (kind != kDrwLineDashes) return rec_SetLineTypeI(ctx, kind, 0, 0, nullptr);
  // The command has one form for all its numbers, so a single fraction decides: offset 0 with
  // dashes 3 and 1.5 goes out entirely as reals, with 3 and 2 entirely as integers.
  bool whole = DrwWhole16(offset);
  for (uint32_t i = 0; i < count && whole; ++i) whole = DrwWhole16(dashes[i]);
  if (!whole) return rec_SetLineTypeR(ctx, kind, offset, static_cast<uint16_t>(count), dashes);
  std::array<int16_t, kDrwMaxDashes> ints{};
  for (uint32_t i = 0; i < count; ++i) ints[i] = static_cast<int16_t>(dashes[i]);
  return rec_SetLineTypeI(ctx, kind, static_cast<int16_t>(offset), static_cast<uint16_t>(count), ints.data());
}

// Rows of the screen pattern of solid brushes and text in the page mode.
constexpr uint8_t kDrwScreenRows[8] = {0xBB, 0xBB, 0xEE, 0xEE, 0xBB, 0xBB, 0xEE, 0xEE};

}  // namespace

// ---- the record -------------------------------------------------------------

DRAWSTATE* drw_CreateDrawState(GFXPDEV* pdev, int32_t osClass) {
  if (pdev == nullptr) return nullptr;
  // The class is settled before anything is allocated, so a failed version query has nothing to
  // free.
  if (osClass == kDrwOsFromSystem) {
    bool ok = false;
    osClass = DrwOsClassFromVersion(&ok);
    if (!ok) return nullptr;
  }
  // GPTR memory comes zeroed, which leaves the outlines pointer null until text output makes them.
  auto* s = static_cast<DRAWSTATE*>(GlobalAlloc(GPTR, sizeof(DRAWSTATE)));
  if (s == nullptr) return nullptr;
  // The zeroed cache matters as well: DrwForgetAll below frees the pattern copy if its pointer is
  // not null, so the pointer must not hold leftover memory.
  s->cache = static_cast<STATECACHE*>(GlobalAlloc(GPTR, sizeof(STATECACHE)));
  if (s->cache == nullptr) {
    GlobalFree(s);
    return nullptr;
  }
  s->layout[0] = s->layout[1] = 1;
  s->command = pdev->command;
  s->osClass = osClass;
  // Set before DrwForgetAll, which carries the flag over and never sets it.
  s->cache->enabled = 1;
  DrwForgetAll(*s->cache, true);
  return s;
}

// The pattern copy is reached only through the cache, and the cache only through the state, so
// they are freed from the inside out. The command context belongs to the PDEV and is left alone.
void drw_FreeDrawState(DRAWSTATE* state) {
  if (state == nullptr) return;
  drw_FreeOutlineRecords(state->outlines);
  if (state->cache != nullptr) {
    DrwFreePattern(*state->cache);
    GlobalFree(state->cache);
  }
  GlobalFree(state);
}

// Needs only the state, not its cache. The second word takes effect at the next
// drw_ResetDrawState; nothing is forgotten here.
int drw_SetLayoutFlags(DRAWSTATE* state, int32_t first, int32_t second) {
  if (state == nullptr) return -1;
  state->layout[0] = first;
  state->layout[1] = second;
  return 0;
}

// The returned setting can be passed back later to restore it. A missing state answers 0, the same
// as a cache that was off.
int drw_EnableStateCache(DRAWSTATE* state, int32_t enable) {
  if (!DrwUsable(state)) return 0;
  const int32_t previous = state->cache->enabled;
  state->cache->enabled = enable != 0 ? 1 : 0;
  return previous;
}

// Only the exact value 1 in the second layout word drops the pattern resolutions; any other value
// keeps them across the reset.
int drw_ResetDrawState(DRAWSTATE* state) {
  if (!DrwUsable(state)) return -1;
  DrwForgetAll(*state->cache, state->layout[1] == 1);
  return 0;
}

// Works whatever the layout words say, unlike the reset, and leaves the rest of the cache as it
// is.
int drw_ForgetPatternResolution(DRAWSTATE* state) {
  if (!DrwUsable(state)) return -1;
  state->cache->patternResolution[0] = state->cache->patternResolution[1] = 0;
  return 0;
}

// Bytes 0x12, 0x34, 0x56 give 0x123456, and grey 0x80 gives 0x808080. Every type other than grey
// reads three bytes, so the colour must have that many. A null colour gives 0, the same as black,
// which is why the colour setters refuse null before they call this.
uint32_t drw_PackColor(uint8_t colourType, const uint8_t* colour) {
  if (colour == nullptr) return 0;
  if (colourType == kDrwColourGrey) return colour[0] * 0x010101u;
  return uint32_t{colour[0]} << 16 | uint32_t{colour[1]} << 8 | colour[2];
}

// ---- state ------------------------------------------------------------------

int drw_SetAxis(DRAWSTATE* state, float a, float b, float c, float d, float tx, float ty) {
  // Gathered in the order of the cached axis, so that the comparison can go by index and the store
  // can be one copy.
  const float m[6] = {a, b, c, d, tx, ty};
  return DrwCached(
      state,
      [&](const STATECACHE& k) {
        for (int i = 0; i < 6; ++i)
          if (!DrwSameBits(k.axis[i], m[i])) return false;
        return true;
      },
      [&](CMDCTX* ctx) { return rec_SetAxis(ctx, a, b, c, d, tx, ty); },
      [&](STATECACHE& k) { std::memcpy(k.axis, m, sizeof m); });
}

// The next drw_SetAxis with the same six bit patterns then sends nothing while the cache is on, so
// the values noted must be the ones truly in force.
int drw_NoteAxis(DRAWSTATE* state, float a, float b, float c, float d, float tx, float ty) {
  if (!DrwUsable(state)) return -1;
  const float m[6] = {a, b, c, d, tx, ty};
  std::memcpy(state->cache->axis, m, sizeof m);
  return 0;
}

// Answers with the axis last sent or noted, which is six zeros after a reset.
int drw_GetAxis(DRAWSTATE* state, float axis[6]) {
  if (!DrwUsable(state) || axis == nullptr) return -1;
  std::memcpy(axis, state->cache->axis, sizeof state->cache->axis);
  return 0;
}

int drw_SetLineWidth(DRAWSTATE* state, float width) {
  return DrwCached(
      state, [&](const STATECACHE& k) { return DrwSameBits(k.lineWidth, width); },
      [&](CMDCTX* ctx) {
        // 3.0 goes out in the integer form and 2.5 in the real one; the cast is exact because
        // DrwWhole16 has passed.
        return DrwWhole16(width) ? rec_SetLineWidthI(ctx, static_cast<int16_t>(width)) : rec_SetLineWidthR(ctx, width);
      },
      [&](STATECACHE& k) { k.lineWidth = width; });
}

int drw_SetLineJoin(DRAWSTATE* state, int32_t code) {
  // The comparison uses the byte that goes out, not the code given, so codes 2 and 258 are the
  // same join and the second is not sent again.
  const uint8_t v = static_cast<uint8_t>(code);
  return DrwCached(
      state, [&](const STATECACHE& k) { return k.lineJoin == v; },
      [&](CMDCTX* ctx) { return rec_SetLineJoin(ctx, v); }, [&](STATECACHE& k) { k.lineJoin = v; });
}

int drw_SetLineCap(DRAWSTATE* state, int32_t code) {
  const uint8_t v = static_cast<uint8_t>(code);
  return DrwCached(
      state, [&](const STATECACHE& k) { return k.lineCap == v; },
      [&](CMDCTX* ctx) { return rec_SetLineCap(ctx, v); }, [&](STATECACHE& k) { k.lineCap = v; });
}

int drw_AdjustStroke(DRAWSTATE* state, int32_t code) {
  const uint8_t v = static_cast<uint8_t>(code);
  return DrwCached(
      state, [&](const STATECACHE& k) { return k.adjustStroke == v; },
      [&](CMDCTX* ctx) { return rec_AdjustStroke(ctx, v); }, [&](STATECACHE& k) { k.adjustStroke = v; });
}

int drw_SetMiterLimit(DRAWSTATE* state, float limit) {
  return DrwCached(
      state, [&](const STATECACHE& k) { return DrwSameBits(k.miterLimit, limit); },
      [&](CMDCTX* ctx) {
        // The integer form holds a signed byte here, not 16 bits: 10.0 fits, while 10.5 and 200.0
        // go out as reals. The range test also makes the cast valid.
        const bool whole = limit >= -128.0f && limit <= 127.0f && limit == std::trunc(limit);
        return whole ? rec_SetMiterLimitI(ctx, static_cast<int8_t>(limit)) : rec_SetMiterLimitR(ctx, limit);
      },
      [&](STATECACHE& k) { k.miterLimit = limit; });
}

int drw_SetLineTypeReal(DRAWSTATE* state, uint8_t kind, float offset, uint32_t count, const float* dashes) {
  if (!DrwUsable(state)) return -1;
  if (kind == kDrwLineDashes) {
    // This limit protects the fixed array in DrwSendLineType. An empty dash array may come with a
    // null pointer.
    if (count > kDrwMaxDashes || (count != 0 && dashes == nullptr)) return -1;
    // Whatever the dash command leaves behind, the next solid line must be
    // sent again.
    state->cache->lineTypeKind = kDrwLineNone;
    return DrwSendLineType(state->command, kind, offset, count, dashes) != 0 ? -1 : 0;
  }
  // Passes the caller's offset and dashes on to nobody: zeros go out instead, so the kind alone is
  // enough to compare.
  return DrwCached(
      state, [&](const STATECACHE& k) { return k.lineTypeKind == kind; },
      [&](CMDCTX* ctx) { return DrwSendLineType(ctx, kind, 0.0f, 0, nullptr); },
      [&](STATECACHE& k) { k.lineTypeKind = kind; });
}

int drw_SetLineTypeInt(DRAWSTATE* state, uint8_t kind, int32_t offset, uint32_t count, const int32_t* dashes) {
  if (kind != kDrwLineDashes) return drw_SetLineTypeReal(state, kind, 0.0f, 0, nullptr);
  // The count is tested here as well as in drw_SetLineTypeReal, because the array below is filled
  // before that call.
  if (count > kDrwMaxDashes || (count != 0 && dashes == nullptr)) return -1;
  std::array<float, kDrwMaxDashes> reals{};
  for (uint32_t i = 0; i < count; ++i) reals[i] = static_cast<float>(dashes[i]);
  // The detour through reals costs no precision for 16-bit values: DrwSendLineType finds them
  // whole and turns them back into the integer form.
  return drw_SetLineTypeReal(state, kind, static_cast<float>(offset), count, reals.data());
}

int drw_SetFillMode(DRAWSTATE* state, int16_t mode) {
  return DrwCached(
      state, [&](const STATECACHE& k) { return k.fillMode == mode; },
      [&](CMDCTX* ctx) { return rec_SetFillMode(ctx, static_cast<uint8_t>(mode)); },
      [&](STATECACHE& k) { k.fillMode = mode; });
}

int drw_SetDrawMode(DRAWSTATE* state, int16_t mode) {
  return DrwCached(
      state, [&](const STATECACHE& k) { return k.drawMode == mode; },
      [&](CMDCTX* ctx) { return rec_SetDrawMode(ctx, static_cast<uint8_t>(mode)); },
      [&](STATECACHE& k) { k.drawMode = mode; });
}

int drw_SetRopMode(DRAWSTATE* state, int16_t kind, int32_t code) {
  // Kind and code count as one value, since the same code means different operations under
  // different kinds; a change in either sends both.
  return DrwCached(
      state, [&](const STATECACHE& k) { return k.ropKind == kind && k.ropCode == code; },
      [&](CMDCTX* ctx) { return rec_SetRopMode(ctx, static_cast<uint8_t>(kind), static_cast<uint32_t>(code)); },
      [&](STATECACHE& k) {
        k.ropKind = kind;
        k.ropCode = code;
      });
}

// On failure neither output is written, so the caller must check the result before using them.
int drw_GetRopMode(DRAWSTATE* state, int16_t* kind, int32_t* code) {
  if (!DrwUsable(state) || kind == nullptr || code == nullptr) return -1;
  *kind = state->cache->ropKind;
  *code = state->cache->ropCode;
  return 0;
}

int drw_SetSolidColor(DRAWSTATE* state, uint8_t target, uint8_t colourType, const uint8_t* colour) {
  // Tested ahead of DrwCached because the colour is packed first and the send step below uses the
  // cache directly.
  if (!DrwUsable(state) || colour == nullptr) return -1;
  const uint32_t packed = drw_PackColor(colourType, colour);
  return DrwCached(
      state,
      [&](const STATECACHE& k) {
        return k.solidTarget == target && k.solidColourType == colourType && k.solidColour == packed;
      },
      [&](CMDCTX* ctx) {
        // Done in the send step, so a repeated solid colour that costs nothing also leaves the
        // raster pattern cached. Once a new colour is on its way the pattern is dropped, and an
        // equal raster pattern asked for later goes out again.
        DrwFreePattern(*state->cache);
        return rec_SetSolidColor(ctx, target, colourType, packed);
      },
      [&](STATECACHE& k) {
        k.solidTarget = target;
        k.solidColourType = colourType;
        k.solidColour = packed;
      });
}

int drw_SetPatternColor(DRAWSTATE* state, uint8_t target, uint8_t colourType, uint8_t transparency,
                        const uint8_t* colour) {
  // A null colour would pack to 0 and pass for black, so it is refused here.
  if (!DrwUsable(state) || colour == nullptr) return -1;
  const uint32_t packed = drw_PackColor(colourType, colour);
  return DrwCached(
      state,
      [&](const STATECACHE& k) {
        return k.backgroundTarget == target && k.backgroundColourType == colourType &&
               k.backgroundTransparency == transparency && k.backgroundColour == packed;
      },
      [&](CMDCTX* ctx) { return rec_SetPatternBackground(ctx, target, colourType, transparency, packed); },
      [&](STATECACHE& k) {
        k.backgroundTarget = target;
        k.backgroundColourType = colourType;
        k.backgroundTransparency = transparency;
        k.backgroundColour = packed;
      });
}

int drw_SetHatchPattern(DRAWSTATE* state, int32_t x, int32_t y, uint8_t target, uint8_t colourType, uint8_t style,
                        const uint8_t* colour) {
  if (!DrwUsable(state) || colour == nullptr) return -1;
  // Both are forgotten before the command goes out, so even after a failure the next solid colour
  // or raster pattern is sent and not taken as still in force.
  DrwForgetSolid(*state->cache);
  DrwFreePattern(*state->cache);
  const uint32_t packed = drw_PackColor(colourType, colour);
  // Polarity 0: the hatch lines take the foreground colour, as the set bits
  // of a mask pattern do with its polarity.
  const uint8_t option = static_cast<uint8_t>(style & 0x0F);
  return DrwSend(state, [&](CMDCTX* ctx) {
    // The origin is sent in one form: x 40000 with y 0 makes both reals.
    if (DrwInt16(x) && DrwInt16(y))
      return rec_SetHatchPatternI(ctx, static_cast<int16_t>(x), static_cast<int16_t>(y), target, colourType, packed,
                                  option);
    return rec_SetHatchPatternR(ctx, static_cast<float>(x), static_cast<float>(y), target, colourType, packed, option);
  });
}

int drw_SetMaskPattern(DRAWSTATE* state, int32_t x, int32_t y, uint8_t target, uint8_t colourType,
                       const uint8_t* colour, uint16_t width, uint16_t height, const uint8_t* rows) {
  if (!DrwUsable(state) || colour == nullptr) return -1;
  // The mask replaces whatever brush was in force, so neither cached brush may match the next
  // request. The mask itself is not stored, and sending the same one twice sends two commands.
  DrwForgetSolid(*state->cache);
  DrwFreePattern(*state->cache);
  const uint32_t packed = drw_PackColor(colourType, colour);
  return DrwSend(state, [&](CMDCTX* ctx) {
    if (DrwInt16(x) && DrwInt16(y))
      return rec_SetMaskPatternI(ctx, static_cast<int16_t>(x), static_cast<int16_t>(y), target, colourType, packed,
                                 width, height, rows);
    return rec_SetMaskPatternR(ctx, static_cast<float>(x), static_cast<float>(y), target, colourType, packed, width,
                               height, rows);
  });
}

int drw_SetRasterPattern(DRAWSTATE* state, int32_t x, int32_t y, uint8_t target, uint8_t colourType,
                         uint8_t bitsPerComponent, uint16_t width, uint16_t height, uint8_t flag, uint32_t length,
                         const uint8_t* data) {
  if (!DrwUsable(state) || !DrwInt16(x) || !DrwInt16(y) || (length != 0 && data == nullptr)) return -1;
  // Holds the description without the bytes; the data pointer is filled in only once a copy
  // exists.
  const DRWRASTERPATTERN wanted{x, y, target, colourType, bitsPerComponent, width, height, flag, length, nullptr};
  return DrwCached(
      state,
      [&](const STATECACHE& k) {
        const DRWRASTERPATTERN& p = k.pattern;
        // The null test comes first because an empty cache has nothing to compare. The lengths
        // must be equal before memcmp runs, which keeps it inside both buffers, and the cheap
        // fields spare most differing patterns the byte comparison.
        return p.data != nullptr && p.originX == x && p.originY == y && p.target == target &&
               p.colourType == colourType && p.bitsPerComponent == bitsPerComponent && p.width == width &&
               p.height == height && p.flag == flag && p.length == length && std::memcmp(p.data, data, length) == 0;
      },
      [&](CMDCTX* ctx) {
        // The counterpart of the solid colour dropping the pattern: the two replace each other, so
        // at most one of them may count as in force.
        DrwForgetSolid(*state->cache);
        return rec_SetRasterPattern(ctx, static_cast<int16_t>(x), static_cast<int16_t>(y), target, colourType,
                                    bitsPerComponent, width, height, flag, length, data);
      },
      [&](STATECACHE& k) {
        // Without memory for the copy the pattern is simply not cached: the
        // next equal one is sent again.
        DrwFreePattern(k);
        // An empty pattern has no bytes to copy and so leaves the cache without a pattern; an
        // equal one is sent again.
        if (length == 0) return;
        // The cache needs bytes of its own, because later calls compare against them when the
        // caller's buffer may be gone or changed.
        auto* copy = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, length));
        if (copy == nullptr) return;
        std::memcpy(copy, data, length);
        // This assignment sets the data pointer to null, so the copy must be attached after it,
        // not before.
        k.pattern = wanted;
        k.pattern.data = copy;
      });
}

int drw_SetScreenPattern(DRAWSTATE* state, uint8_t target, const uint8_t* colour) {
  // The background applies to the next mask pattern, so it has to be set before the mask goes out.
  // This call also refuses a null colour or a missing state.
  if (drw_SetPatternColor(state, target, kDrwColourRgb, kDrwTransparent, colour) != 0) return -1;
  return drw_SetMaskPattern(state, 0, 0, target, kDrwColourRgb, colour, 8, 8, kDrwScreenRows);
}

int drw_SetGraphicsMode(DRAWSTATE* state, int32_t fill, int32_t line) {
  return DrwCached(
      state, [&](const STATECACHE& k) { return k.graphicsMode[0] == fill && k.graphicsMode[1] == line; },
      [&](CMDCTX* ctx) { return rec_SetGraphicsMode(ctx, fill, line); },
      [&](STATECACHE& k) {
        k.graphicsMode[0] = fill;
        k.graphicsMode[1] = line;
      });
}

// ---- clip, paths and drawing ---------------------------------------------------

int drw_InitClip(DRAWSTATE* state) { return DrwSend(state, rec_InitClip); }
int drw_ClipPath(DRAWSTATE* state) { return DrwSend(state, rec_ClipPath); }
int drw_InitPath(DRAWSTATE* state) { return DrwSend(state, rec_InitPath); }
int drw_ClosePath(DRAWSTATE* state) { return DrwSend(state, rec_ClosePath); }
int drw_DrawPath(DRAWSTATE* state) { return DrwSend(state, rec_DrawPath); }

int drw_SetRectangleClip(DRAWSTATE* state, const RECTL* r) {
  if (r == nullptr) return -1;
  return DrwSend(state, [&](CMDCTX* ctx) {
    // One edge outside 16 bits moves all four to the real form, since a command holds one kind of
    // number.
    if (DrwInt16(r->left) && DrwInt16(r->top) && DrwInt16(r->right) && DrwInt16(r->bottom))
      return rec_SetRectangleClipI(ctx, r->left, r->top, r->right, r->bottom);
    return rec_SetRectangleClipR(ctx, static_cast<float>(r->left), static_cast<float>(r->top),
                                 static_cast<float>(r->right), static_cast<float>(r->bottom));
  });
}

int drw_MovePoint(DRAWSTATE* state, FIX x, FIX y) {
  return DrwSend(state, [&](CMDCTX* ctx) {
    // x 160 and y 320 go out as the integers 10 and 20; with x 168 both go out as reals, 10.5 and
    // 20.0.
    if (DrwWholeFix(x) && DrwWholeFix(y))
      return rec_MovePointI(ctx, static_cast<int16_t>(DrwFixToPixel(x)), static_cast<int16_t>(DrwFixToPixel(y)));
    return rec_MovePointR(ctx, DrwFixToReal(x), DrwFixToReal(y));
  });
}

int drw_AddLinePath(DRAWSTATE* state, uint32_t count, const POINTFIX* points) {
  if (!DrwUsable(state) || (count != 0 && points == nullptr)) return -1;
  std::vector<int32_t> run;
  // Long polylines are split to fit the 16-bit count: 70000 points become runs of 65535 and 4465.
  // The form is chosen for each run, so one fractional point does not make the whole line real.
  for (uint32_t first = 0; first < count; first += kDrwMaxLinePoints) {
    const uint32_t n = std::min(count - first, kDrwMaxLinePoints);
    bool whole = true;
    for (uint32_t i = first; i < first + n && whole; ++i) whole = DrwWholeFix(points[i].x) && DrwWholeFix(points[i].y);
    run.clear();
    for (uint32_t i = first; i < first + n; ++i) {
      // The two emitters take different units from the same buffer: whole pixels for the integer
      // form, the untouched 28.4 values for the real one. The choice must therefore agree with the
      // call below.
      run.push_back(whole ? DrwFixToPixel(points[i].x) : points[i].x);
      run.push_back(whole ? DrwFixToPixel(points[i].y) : points[i].y);
    }
    const uint16_t n16 = static_cast<uint16_t>(n);
    const int r = whole ? rec_AddLinePathI(state->command, n16, run.data())
                        : rec_AddLinePathR(state->command, n16, run.data());
    // Runs already sent are not taken back, so after a failure the path may hold the first part of
    // the line.
    if (r != 0) return -1;
  }
  return 0;
}

int drw_AddBezierPath(DRAWSTATE* state, uint32_t curves, const POINTFIX* points) {
  if (!DrwUsable(state) || (curves != 0 && points == nullptr)) return -1;
  std::vector<int32_t> run;
  for (uint32_t first = 0; first < curves; first += kDrwMaxCurves) {
    // 21845 curves are 65535 points, the most a 16-bit count can hold. 30000 curves become 21845
    // and 8155, the second run starting at point 65535.
    const uint32_t n = std::min(curves - first, kDrwMaxCurves);
    run.clear();
    // The index is computed as size_t because three times a 32-bit curve number may not fit 32
    // bits.
    for (size_t i = size_t{3} * first; i < size_t{3} * (first + n); ++i) {
      run.push_back(points[i].x);
      run.push_back(points[i].y);
    }
    if (rec_AddBezierPathR(state->command, static_cast<uint16_t>(n), run.data()) != 0) return -1;
  }
  return 0;
}

int drw_DrawRectangle(DRAWSTATE* state, const RECTL* r) {
  if (r == nullptr) return -1;
  return DrwSend(state, [&](CMDCTX* ctx) {
    if (DrwInt16(r->left) && DrwInt16(r->top) && DrwInt16(r->right) && DrwInt16(r->bottom))
      return rec_DrawRectangleI(ctx, r->left, r->top, r->right, r->bottom);
    return rec_DrawRectangleR(ctx, static_cast<float>(r->left), static_cast<float>(r->top),
                              static_cast<float>(r->right), static_cast<float>(r->bottom));
  });
}

int drw_DrawRectangleFix(DRAWSTATE* state, const RECTFX* r) {
  if (r == nullptr) return -1;
  return DrwSend(state, [&](CMDCTX* ctx) {
    // All four edges must lie on whole pixels: a left edge of 16 is 1.0, but a right edge of 40 is
    // 2.5, and then every edge goes out as a real.
    if (DrwWholeFix(r->xLeft) && DrwWholeFix(r->yTop) && DrwWholeFix(r->xRight) && DrwWholeFix(r->yBottom))
      return rec_DrawRectangleI(ctx, DrwFixToPixel(r->xLeft), DrwFixToPixel(r->yTop), DrwFixToPixel(r->xRight),
                                DrwFixToPixel(r->yBottom));
    return rec_DrawRectangleR(ctx, DrwFixToReal(r->xLeft), DrwFixToReal(r->yTop), DrwFixToReal(r->xRight),
                              DrwFixToReal(r->yBottom));
  });
}

int drw_DrawEllipseArc(DRAWSTATE* state, float a, float b, float c, float d, float e, float f) {
  return DrwSend(state, [&](CMDCTX* ctx) { return rec_DrawEllipseArc(ctx, a, b, c, d, e, f); });
}

int drw_DrawImage(DRAWSTATE* state, const CMDIMAGE* image) {
  if (image == nullptr) return -1;
  return DrwSend(state, [&](CMDCTX* ctx) {
    // The header has to succeed before the second step, which only completes the image just begun.
    if (rec_DrawImage(ctx, image) != 0) return -1;
    // Compressed data come with their parameters in a second step, which
    // only the store receives (the run had the whole record).
    if (image->sourceFlag == 2 && image->compressionMethod != 1) return rec_DrawImageTail(ctx, image);
    return 0;
  });
}

int drw_DrawImageMask(DRAWSTATE* state, const CMDMASKIMAGE* mask) {
  return DrwSend(state, [&](CMDCTX* ctx) { return rec_DrawImageMask(ctx, mask); });
}

int drw_SendImageData(DRAWSTATE* state, const void* bytes, uint32_t length) {
  return DrwSend(state, [&](CMDCTX* ctx) { return rec_ImageData(ctx, bytes, length); });
}

int drw_DrawDataFont(DRAWSTATE* state, float x, float y, int32_t tag, const uint8_t* glyph) {
  // A glyph's record holds its place as reals whether or not the place is
  // on a whole pixel, so every place takes the one emitter.  A place on a
  // whole pixel went through 16 bits, which made its negative zeros zeros:
  // they still are, and only there.
  if (DrwWhole16(x) && DrwWhole16(y)) {
    // -0.0 compares equal to 0.0, so the assignment changes nothing but the sign. With y 5.0 an x
    // of -0.0 becomes 0.0; with y 5.5 the place is not whole and x keeps its sign.
    if (x == 0.0f) x = 0.0f;
    if (y == 0.0f) y = 0.0f;
  }
  return DrwSend(state, [&](CMDCTX* ctx) { return rec_DrawDataFont(ctx, x, y, tag, glyph); });
}

// ---- page ------------------------------------------------------------------

int drw_StartPage(DRAWSTATE* state) { return DrwSend(state, rec_StartPage); }
int drw_EndPage(DRAWSTATE* state) { return DrwSend(state, rec_EndPage); }
int drw_ShowPage(DRAWSTATE* state) { return DrwSend(state, rec_ShowPage); }

int drw_JobHeaderTrailer(DRAWSTATE* state, const QR_ByteBlock* block, uint32_t total, int header) {
  return DrwSend(state, [&](CMDCTX* ctx) { return rec_JobHeaderTrailer(ctx, block, total, header); });
}

// Succeeds even without a state, because it never looks at it.
int drw_EndDocumentHook(DRAWSTATE*) { return 0; }
int drw_IgnoreRecord(DRAWSTATE*, int32_t, const void*) { return 0; }

int job_StoreJobId(uint32_t record[2], uint32_t jobId) {
  if (record == nullptr) return -1;
  record[0] = jobId;
  record[1] = 0;
  return 0;
}

// The name is fetched whole and cut here, so that a long name arrives cut
// rather than replaced; a surrogate pair is never halved.
int job_GetUserName(char16_t buffer[kJobUserNameChars]) {
  if (buffer == nullptr) return -1;
  // Room for the longest Windows user name, 256 characters, and its terminator.
  constexpr DWORD kRoom = 257;
  // Starts zeroed, so if the fetch writes nothing the result is an empty name.
  char16_t name[kRoom] = {};
  DWORD chars = kRoom;
  sys_GetCurrentUserName(name, &chars);
  // Guarantees an end for the scan below, whatever the fetch left in the last place.
  name[kRoom - 1] = 0;
  size_t n = 0;
  while (n < kJobUserNameChars - 1 && name[n] != 0) ++n;
  // Applies only when the name was really cut. If character 63 is the first half of a surrogate
  // pair, its second half would be lost, so the name ends after 62 characters instead. n is 63
  // here, so the index n - 1 is valid.
  if (n == kJobUserNameChars - 1 && name[n] != 0 && name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF) --n;
  // Clearing the whole buffer first supplies the terminator and leaves no old contents behind the
  // name; the copy fills at most 63 of the 64 places.
  std::memset(buffer, 0, kJobUserNameChars * sizeof(char16_t));
  std::memcpy(buffer, name, n * sizeof(char16_t));
  return 0;
}
