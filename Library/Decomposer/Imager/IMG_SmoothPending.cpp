// Image smoothing until it is built: preparing fails, so an image that
// would be smoothed fails its draw and the page goes on.
#include "Library/Decomposer/Imager/IMG_Smooth.h"

int IMG_Smooth_PrepareScaling(IMG_SmoothRequest*) { return -1; }
int IMG_Smooth_ProcessImage(IMG_SmoothRequest*) { return -1; }
