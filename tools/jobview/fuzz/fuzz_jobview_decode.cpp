// The viewer's whole decode of any job stream: every page that the reader
// hands over is decoded (or refused) within the viewer's memory bound, and
// the same bytes read as either bare format's streams.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/jobview/JV_Decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const jobview::Job job = jobview::ParseJobStream(data, size);
  for (const jobview::Page& page : job.pages) {
    jobview::Planes planes;
    std::string error;
    jobview::DecodePlanes(page, &planes, &error);
  }
  const std::vector<uint8_t> bytes(data, data + size);
  for (int32_t format : {jobview::kFormatBareAlla2, jobview::kFormatBareLrle2}) {
    std::vector<jobview::BareStream> streams;
    std::string error;
    jobview::DecodeBareStreams(format, bytes, &streams, &error);
  }
  return 0;
}
