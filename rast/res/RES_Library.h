// Binding of the engine resource library.
//
// The engine resource library is a separate library, outside the package, that
// holds the printer engine's parameter blocks and numbers.  The job controller
// loads it from the path of the caller's resource-path block and binds two
// functions by name; every later use goes through those two entries.
#pragma once

#include <cstddef>
#include <cstdint>

// RES_GetBuffer(kind, id): a read-only block, or NULL when the library has none.
using RES_GetBufferFn = const void* (*)(int32_t kind, int32_t id);
// RES_GetNumber(kind, id): an unsigned number (0 when the library has none).
using RES_GetNumberFn = uint32_t (*)(int32_t kind, int32_t id);

// Kinds the output pipeline asks for.
constexpr int32_t RES_KIND_NUMBERS = 100;        // page budgets (MB), Square21 blocks
constexpr int32_t RES_KIND_PLANE_TABLE = 101;
constexpr int32_t RES_KIND_SCREEN = 102;
constexpr int32_t RES_KIND_COLOUR = 103;
constexpr int32_t RES_KIND_TRAPPING = 104;
constexpr int32_t RES_KIND_EDGE = 105;
constexpr int32_t RES_KIND_DIGITAL_FILTER = 106;

struct RES_Library {
  void* module;               // from LoadLibraryA, NULL when not loaded
  RES_GetBufferFn getBuffer;
  RES_GetNumberFn getNumber;
};

// Loads the library at path and binds "RES_GetBuffer" and then
// "RES_GetNumber".  0, or -1 (and lib cleared, nothing left loaded) when the
// library does not load or lacks either name.
int RES_Load(const char* path, RES_Library* lib);

// Frees the library; the entries are cleared.
void RES_Unload(RES_Library* lib);

// A block by kind and id, or NULL when the library is not bound or has no such
// block.  Callers check the result and fail cleanly.
const void* RES_FetchBuffer(const RES_Library* lib, int32_t kind, int32_t id);

// A number by kind and id; 0 when the library is not bound.
uint32_t RES_FetchNumber(const RES_Library* lib, int32_t kind, int32_t id);
