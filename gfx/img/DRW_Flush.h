// The flush of the deferred image bands: the colour matching's pass over
// the whole queue, then every band sent with its own clip.  A module of its
// own, so that the tests of the colour matching, which calls the flush,
// can give theirs.
#pragma once

struct GFXPDEV;

// Sends every queued band with its clip, compressed as the image store
// asks; a compression failure makes the answer 0 and the later bands go
// out uncompressed.  1 when all were sent.  A band that cannot be sent
// stops the sending (0); the bands sent are taken off the queue.
int drw_SendImage(GFXPDEV* pdev);
// drw_FlushPending (the colour matching's pass, then drw_SendImage; 0 when
// every band went out, else -1 with the queue emptied) is declared in
// gfx/cmx/CMX_Later.h, where its callers find it.
