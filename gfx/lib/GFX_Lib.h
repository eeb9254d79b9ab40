// The rendering driver's own members of its settings-model build: device
// mode and form helpers, text and pixel-row helpers, the fixed COM probe
// and the anti-copy job-information record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/store/Printers.h"
#include "settings/value/DMA_Value.h"

// Private part B (bytes 1576-5551) from source to destination; 0, or -1
// for a missing device mode.
int dmd_CopyPrivatePartB(DRV_DEVMODE* destination, const DRV_DEVMODE* source);

// GetFormW level 1 into a new GlobalAlloc block (*form, the caller frees):
// 1 found, 2 no such form, 3 failure, 10 bad argument or no memory.
int dmd_GetFormByName(HANDLE printer, const char16_t* name, FORM_INFO_1W** form);
// The 1-based position of a built-in form in the printer's form list; 0
// when it is not there or not built in.
int dmd_GetBuiltinFormIndex(HANDLE printer, const char16_t* name);
// A copy of form index (1-based) with its name behind the record: 1, 2
// when the index is beyond the list, 3 failure, 10 bad argument.
int dmd_GetFormByIndex(HANDLE printer, uint32_t index, FORM_INFO_1W** form);
// Width, height, imageable left, top, right, bottom of a form (by name, or
// by index without one) in tenths of a millimetre, rounded half up; the
// results of the two readers above.
int dmd_GetFormExtents(HANDLE printer, const char16_t* name, uint32_t index, int32_t out[6]);

// Converts to the ANSI code page into size bytes, always terminated; a
// double-byte character that does not fit whole is left out.  The bytes
// written without the terminator, or -1 (no room, bad argument, a
// character the code page lacks).
int sys_WideToAnsiCut(const char16_t* text, char* buffer, size_t size);
// Rows of 24-bit pixels: exact white stays, everything else turns black.
void sys_ThresholdWhiteRows(uint8_t* pixels, uint32_t width, uint32_t rows, ptrdiff_t stride);
void sys_InvertBytes(uint8_t* bytes, uint32_t count, uint32_t rows, ptrdiff_t stride);
// GlobalFree of a block that is not null.
void sys_GlobalFreeSafe(void* block);
// A new zeroed block of size bytes holding the old block's bytes (the old
// one is freed); null (the old block kept) when size is smaller or memory
// is short.
void* sys_GrowBlock(void* block, size_t oldSize, size_t size);
// Copies at most chars - 1 characters and fills the rest of the buffer with zeros.
void sys_WcsCopyPad(char16_t* buffer, size_t chars, const char16_t* text);
// ANSI to wide into a buffer of bytes bytes; the bytes written (terminator
// included), 0 on failure.
int sys_AnsiToWideBytes(const char* text, char16_t* buffer, size_t bytes);
// The same into chars characters (0: the text's length plus one), the last
// character always zero; the characters written.
int sys_AnsiToWide(const char* text, char16_t* buffer, size_t chars);
// The companion component is never made by the rendering driver: with both
// arguments the interface pointer is cleared and 1 (no object) answered.
int sys_ProbeComServerNone(const void* model, void** object);

// The anti-copy library's 800-byte job-information record: size word 800,
// the job time stamp (32 bits), then four ANSI texts of 16, 256, 260 and 260 bytes,
// each cut without splitting a double-byte character.  false for a text
// the code page cannot hold.
constexpr size_t kQlwJobInfoSize = 800;
bool qlw_BuildJobInfoRecord(uint8_t record[kQlwJobInfoSize], int64_t stamp, const char16_t* texts[4]);
