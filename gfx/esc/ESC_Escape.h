// The escape dispatcher: the engine's DrvEscape lands here with the code
// and the caller's buffers.  One table gives every escape the driver knows
// its sizes, whether the settings freeze holds it back, its answer to
// QUERYESCSUPPORT and its handler; sizes are checked before any handler
// reads a byte, and only the low 16 bits of a code count.
#pragma once

#include <cstdint>

#include "gfx/esc/ESC_Records.h"
#include "gfx/pdev/PDEV_Record.h"

// How an escape's buffer must be sized: any size, exactly, or at least
// bytes (a missing buffer fails the last two unless bytes is 0).
enum class EscSize : uint8_t { Any, Exact, AtLeast };
struct ESCSIZE {
  EscSize rule;
  uint32_t bytes;
};
// What a set-escape does while the interface's settings are frozen.
enum class EscFrozen : uint8_t { Runs, Ignored, Refused };
// What QUERYESCSUPPORT answers for the code.
enum class EscQuery : uint8_t { One, WhileEnabled, CopyCount, Technology };

struct ESCENTRY {
  uint16_t code;
  EscQuery query;
  EscFrozen frozen;
  ESCSIZE in, out;
  int32_t sizeFailure;  // the result when a size rule fails
  int32_t (*handler)(GFXPDEV* pdev, const ESCCALL& call);
};

// The table, and an escape's entry (null for a code the driver does not
// know).
extern const ESCENTRY kEscTable[];
const ESCENTRY* esc_Find(uint32_t code);

// The answer of QUERYESCSUPPORT for a code (pdev may be invalid).
int32_t esc_QuerySupport(GFXPDEV* pdev, uint16_t code);
