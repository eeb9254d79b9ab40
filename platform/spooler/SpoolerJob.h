// Job outputs attached to printer handles of other tables (the settings
// store's printer handles, which the rendering driver is given), so that
// the driver's EngWritePrinter reaches the job's output file, and a
// per-job log of what the job showed the user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The job's bytes for that printer handle go to fd (owned by the caller)
// until detached; attaching again replaces the descriptor and keeps the log.
// WritePrinter may hold a job's small writes: they reach fd at the latest
// when the handle's page or document ends or is aborted, or the job is
// detached or attached again.  Both return false with ERROR_WRITE_FAULT
// when fd refused held bytes; SPL_DetachJob also without an attached job.
bool SPL_AttachJob(uint32_t printer, int fd);
bool SPL_DetachJob(uint32_t printer);
// WritePrinter (platform/spooler/Spooler.h), which sends the bytes of a
// handle with an attached job to that job's descriptor.
int SPL_WriteJob(uint32_t printer, const void* buffer, uint32_t n, uint32_t* written);
// Lines of the job's log (message boxes and their answers); false without
// an attached job.
bool SPL_AppendJobLog(uint32_t printer, const std::string& line);
std::vector<std::string> SPL_JobLog(uint32_t printer);
