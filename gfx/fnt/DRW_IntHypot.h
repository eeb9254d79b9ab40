// Integer lengths of vectors in device space, as the font queries and text
// output measure transformed em and advance vectors.
#pragma once

#include <cstdint>

// The smallest n at least the larger of |x| and |y| with n * n at least
// x * x + y * y: the length rounded up, exact for every 32-bit pair.
int64_t drw_IntHypot(int32_t x, int32_t y);
