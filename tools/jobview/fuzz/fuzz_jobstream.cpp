// The job-stream reader and its summary on any bytes: every input ends in
// a job or a reason, never a read outside the input.
#include <cstddef>
#include <cstdint>

#include "tools/jobview/JV_JobStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const jobview::Job job = jobview::ParseJobStream(data, size);
  (void)jobview::Summary(job);
  return 0;
}
