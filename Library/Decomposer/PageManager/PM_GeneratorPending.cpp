// Create routine of the direct page-buffer generator until its module
// exists: it cannot be made yet, so it reports the create failure (NULL).
// The page manager never asks for it.
#include "Library/Decomposer/PageManager/PM_Generator.h"

PM_Generator* PM_VBGenerator_Create(IMG_Sys*, void*, void*, int32_t, int32_t) { return nullptr; }
