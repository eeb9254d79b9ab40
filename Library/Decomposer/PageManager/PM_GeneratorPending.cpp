// Create routines of the two generators until their modules exist: neither
// can be made yet, so both report the create failure (NULL) and the page
// manager's creation fails cleanly.
#include "Library/Decomposer/PageManager/PM_Generator.h"

PM_Generator* PM_DLGenerator_Create(IMG_Sys*, void*, void*, int32_t, int32_t) { return nullptr; }

PM_Generator* PM_VBGenerator_Create(IMG_Sys*, void*, void*, int32_t, int32_t) { return nullptr; }
