// The line-image decoder on any code stream, with its parameters taken from
// the input: it must end every stream with a line or an error, never a read
// or write outside its buffers, and never a hang.
#include <cstddef>
#include <cstdint>

#include "rast/alla/fuzz/alla_fuzz_input.h"
#include "rast/alla/tests/alla_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < alla_fuzz::kParamBytes)
        return 0;
    const alla_fuzz::Params p = alla_fuzz::ParamsFrom(data);
    alla_test::Bytes streams[5];
    alla_fuzz::SplitStreams(data + alla_fuzz::kParamBytes, size - alla_fuzz::kParamBytes, p.streams,
                            streams);
    // A few lines past the image's end: the decoder must refuse them, not
    // read on.  Small reads exercise the refill at every byte boundary.
    const size_t chunk = 1 + data[11] % 7;
    alla_test::decode_image(p.info, streams, static_cast<size_t>(p.lines) + 2, chunk);
    return 0;
}
