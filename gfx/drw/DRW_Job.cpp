// The drawing translation's job operations: the start and end of a
// raster-library job, the job's pattern resolution and its log comments.
// They are a module of their own so that the output job's tests can give
// their own in their place.
#include "gfx/drw/DRW_State.h"

#include "gfx/rec/REC_Emitters.h"

int drw_StartJob(DRAWSTATE* state, int a, int b, int c, int smoothingMode, int smoothingParameter) {
  if (state == nullptr) return -1;
  const uint8_t flags = static_cast<uint8_t>((a & 3) << 6 | (b & 3) << 4 | (c & 0xF));
  return rec_StartJob(state->command, flags, static_cast<uint16_t>(smoothingMode),
                      static_cast<uint16_t>(smoothingParameter)) != 0
             ? -1
             : 0;
}

int drw_EndJob(DRAWSTATE* state) {
  if (state == nullptr) return -1;
  return rec_EndJob(state->command) != 0 ? -1 : 0;
}

// Kind 1 keeps a value of its own; every other kind shares the second.
int drw_SetPatternResolution(DRAWSTATE* state, int32_t kind, int32_t value) {
  if (state == nullptr || state->cache == nullptr) return -1;
  STATECACHE& c = *state->cache;
  int16_t& slot = c.patternResolution[kind == 1 ? 0 : 1];
  const int16_t v = static_cast<int16_t>(value);
  if (c.enabled != 0 && slot == v) return 0;
  if (rec_SetPatternResolution(state->command, static_cast<uint8_t>(kind), static_cast<uint16_t>(value)) != 0)
    return -1;
  slot = v;
  return 0;
}

// Comments have no command of the raster library; they go nowhere.
int drw_WriteComment(DRAWSTATE*, const char*, size_t) { return 0; }
