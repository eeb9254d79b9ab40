// Small services of the language monitor: its heap, the global and
// per-port locks, texts and growing buffers, the spooler job routines and
// the job identifiers that the PJL wrapper sends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "langmon/LM_Port.h"

// ---- heap ----
// Zero-filled block, or null.
void* LmAlloc(size_t bytes);
void LmFree(void* block);
char* LmStrDupA(const char* text);
char16_t* LmStrDupW(const char16_t* text);
void LmFreeA(char* text);
void LmFreeW(char16_t* text);

// ---- locks ----
// The port's critical section, or the global one for a null port.
void LmLock(LmPort* port);
void LmUnlock(LmPort* port);

// ---- buffers ----
// Removes the first count bytes (count >= length empties it).  false when
// a new block cannot be had (the buffer is then unchanged).
bool LmBufferDropFront(uint8_t** buffer, DWORD* length, DWORD count);
// Appends count bytes; false (buffer unchanged) when memory runs out.
bool LmBufferAppend(uint8_t** buffer, DWORD* length, const uint8_t* bytes, DWORD count);
// Appends text to *held (a heap text or null); false when memory runs out.
bool LmTextAppend(char** held, const char* text);

// ---- texts ----
size_t LmStrLenW(const char16_t* text);
// Equality without regard to ASCII case; n limits the characters compared
// (SIZE_MAX: all).
bool LmStrEqualIW(const char16_t* a, const char16_t* b, size_t n = SIZE_MAX);
// The ANSI code-page copy of a wide text on the heap; null when a character
// has no ANSI form or memory runs out.
char* LmWideToAnsi(const char16_t* text);
// The wide copy of a UTF-8 text; null for invalid UTF-8.
char16_t* LmAnsiToWide(const char* text);
const char* LmStrChrA(const char* text, char c);
// Compares exactly n characters: 0 when equal.
int LmStrNCmpA(const char* a, const char* b, size_t n);
// The first port of the list whose name equals name without regard to case.
LmPort* LmPortNameEquals(LmPort* list, const char16_t* name);

// ---- spooler ----
// SetJobW(printer, jobId, 0, NULL, JOB_CONTROL_LAST_PAGE_EJECTED).
BOOL LmSetJob(HANDLE printer, DWORD jobId);
// Waiting jobs of the port's printer (status with none of LmJobStatusMask's
// bits); 0 for an empty queue or when the queue cannot be read.
DWORD LmCountJobs(LmPort* port);
void LmInitJobStatusMask();
DWORD LmJobStatusMask();

// ---- job identifiers ----
// CRC-16/ARC (reflected 0xA001, initial 0, no final XOR).
uint16_t LmCrc16(const uint8_t* data, size_t length);
// "03", five name characters as hex pairs, the name's CRC, the tick: 24
// characters.  out has room for kLmIdChars + 1.
void LmMakeJobIdFromHost(char* out);
void LmMakeJobIdFromHostAt(char* out, DWORD tick);  // with a given tick (tests)
// A new GUID as "%08X%04X%04X" and eight "%X": up to 32 characters.
void LmMakeJobIdFromGuid(char* out);
// Copies at most kLmIdChars characters of text into a kLmIdChars + 1 field.
void LmCopyId(char* field, const char* text);
