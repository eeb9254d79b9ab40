// The rendering driver's binding of the value-access library: its
// dma_GetValue and dma_SetValue are the exports of libvordm.so, found by
// name, not a copy of its own.
#pragma once

// Loads the value-access library and binds both entry points.  path NULL:
// "libvordm.so" beside this library (its module directory), then by name
// on the loader's search path.  True when both were found; a library that
// lacks one of them binds nothing.
bool dma_BindValueAccess(const char* path);
// Forgets the binding and drops the library.
void dma_UnbindValueAccess();
bool dma_IsValueAccessBound();
