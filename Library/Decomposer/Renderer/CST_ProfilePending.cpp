// Colour profiles until their readers exist: no profile can be used, so a
// kind that asks for one has that stage switched off and converts without
// it, as it would for a profile that cannot be opened.
#include "Library/Decomposer/Renderer/CST_Object.h"

int CST_LoadProfiles(CST_Object* colour) {
  for (uint32_t& f : colour->params.flags) f &= ~(CST_PROFILE1 | CST_PROFILE2);
  return 0;
}

void CST_FreeProfiles(CST_Object* colour) {
  colour->profile[0] = colour->profile[1] = nullptr;
}

void CST_ProfileTransform(const CST_ProfileBlock*, uint8_t*) {}
