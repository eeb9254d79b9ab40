// The viewer's whole decode of any job stream: every page that the reader
// hands over is decoded (or refused) within the viewer's memory bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/jobview/JV_Decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const jobview::Job job = jobview::ParseJobStream(data, size);
  for (const jobview::Page& page : job.pages) {
    jobview::Planes planes;
    std::string error;
    jobview::DecodePlanes(page, &planes, &error);
  }
  return 0;
}
