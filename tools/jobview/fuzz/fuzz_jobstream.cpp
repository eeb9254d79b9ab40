// The job-stream reader and its summary on any bytes, in every record
// variant it reads: every input ends in a job or a reason, never a read
// outside the input.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "tools/jobview/JV_JobStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const jobview::Job job = jobview::ParseJobStream(data, size);
  (void)jobview::Summary(job);
  // The older and bi-level variants; format 8 with and without a length of
  // pass-through lines.
  const int32_t formats[] = {8, 9, 0x6201};
  for (int32_t format : formats) {
    for (uint32_t lineBytes : {0u, 3u}) {
      jobview::Options o;
      o.format = format;
      o.lineBytes = lineBytes;
      (void)jobview::Summary(jobview::ParseJobStream(data, size, o));
    }
  }
  return 0;
}
