// Shared by the handle table and the attached jobs: one write loop, and
// the attached job's descriptor for WritePrinter (so neither side calls
// back into the other).
#pragma once

#include <cstdint>

// The descriptor of the job attached to printer, or -1.
int spl_AttachedJobFd(uint32_t printer);
// Every byte to fd, looping over short writes and interruptions; 1, or 0
// with ERROR_WRITE_FAULT (ERROR_INVALID_PARAMETER for a null buffer).
int spl_WriteAll(int fd, const void* buffer, uint32_t n, uint32_t* written);
