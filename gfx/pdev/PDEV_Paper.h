// The requested and the output paper of a device context: which paper the
// device mode means, measured against the model's paper records and the
// printer's forms, and the printable rectangle on it.
#pragma once

#include <cstdint>

#include "gfx/pdev/PDEV_Record.h"

// Paper keys that stand for custom sizes, the output key that means "as
// requested" and the model's custom-size record.
constexpr uint16_t kPaperUserDefined = 256;
constexpr uint16_t kPaperCustomRecord = 262;
constexpr uint16_t kOutputAsRequested = 267;
// How far a requested size may lie from a model paper (tenths of a millimetre).
constexpr int32_t kPaperMatchTenths = 10;

// Requested, then output paper, then the landscape turn.  0 or -1.
int pdev_ResolvePapers(GFXPDEV* pdev);
int pdev_ResolveRequestedPaper(GFXPDEV* pdev, PAPERGEOM* paper);
int pdev_ResolveOutputPaper(GFXPDEV* pdev, const PAPERGEOM* requested, PAPERGEOM* paper);
// The paper as the model's default paper, with or without margins as the
// device mode says; it stays a substitute.  0 or -1.
int pdev_ResolveDefaultPaper(GFXPDEV* pdev, PAPERGEOM* paper);
// Turns the rectangle for landscape.
void pdev_TurnPaper(PAPERGEOM* paper);
// Frees the paper's model record and clears it.
void pdev_FreePaper(PAPERGEOM* paper);
// true for keys of custom-size records.
bool pdev_IsCustomPaperKey(uint16_t key);
