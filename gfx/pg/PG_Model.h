// What the page set-up reads from the printer's model: whether the model
// has a capability, and the value a tray's paper list gives a paper.  A
// module of its own, so that tests can give their own model.
#pragma once

#include <cstdint>

struct GFXPDEV;

// 1 or 0; -1 when the model's capability words cannot be read.
int pg_ModelCapability(GFXPDEV* pdev, uint32_t capability);
// The tray's entry value for the paper code, or -1 when the tray has no
// paper list or the list does not name the paper.
int32_t pg_TrayPaperEntry(GFXPDEV* pdev, uint16_t tray, uint16_t paperCode);
