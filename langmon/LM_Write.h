// Writes and reads through the port below that go beyond plain job data:
// writes with retries that keep what the port did not take as pending
// output, the read-back loop, paced-mode flow control, and the two write
// paths of job data.  Callers hold the port's ioMutex.
#pragma once

#include <cstddef>

#include "langmon/LM_Port.h"

constexpr int kLmWriteAttempts = 50;
constexpr DWORD kLmWriteRetryMs = 1000;

BOOL LmWriteToPrinter(LmPort* port, const uint8_t* data, DWORD length, DWORD* written, BOOL queueOnFailure,
                      BOOL onlyWhenRecognised);
// Opens a session below for reading back when none is open (*opened then
// says so, for the caller to end it); 0 when the printer cannot be reached.
int LmOpenForReadBack(LmPort* port, bool* opened);
int LmReadBack(LmPort* port, BOOL flush);
int LmParseReadBack(LmPort* port, const char* text, size_t* consumed, BOOL joinHeld, DWORD* flags, BOOL flush);
int LmCanSendMore(LmPort* port);
void LmDropPending(LmPort* port);
BOOL LmWritePlain(LmPort* port, const uint8_t* data, DWORD size, DWORD* written);
BOOL LmWriteCopied(LmPort* port, const uint8_t* data, DWORD size, DWORD* written);
// Adds the bytes that just moved to the window of the last 80 moved.
void LmKeepLastBytes(LmPort* port, const uint8_t* moved, DWORD count);
