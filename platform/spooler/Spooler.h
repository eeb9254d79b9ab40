// The spooler's printer handles and WritePrinter.
//
// A printer handle is a 32-bit value from a small handle table that maps it to
// the file descriptor of the job's output.  WritePrinter writes to that
// descriptor, looping over short writes.
#pragma once

#include <cstdint>

// Registers fd as a printer's output and returns its handle (never 0 or 0xFFFFFFFF),
// or 0 when the table is full or fd is negative.  The descriptor stays owned
// by the caller.
uint32_t SPL_AddPrinterHandle(int fd);

// Forgets a handle; false when it was not in the table.
bool SPL_RemovePrinterHandle(uint32_t printer);

// Writes n bytes to the printer's output (the descriptor of a job attached
// to the handle with SPL_AttachJob comes first).  TRUE (1) when all were written;
// FALSE with the last error ERROR_INVALID_HANDLE for an unknown handle, or
// ERROR_WRITE_FAULT when the descriptor refused bytes.  *written receives the
// bytes that went out.
extern "C" int WritePrinter(uint32_t printer, const void* buffer, uint32_t n, uint32_t* written);
