// Parameters, error record and allocation hooks of the line-image codec.
//
// The code stream carries no header: encoder and decoder must be built from
// the same parameters, which travel out of band in an alla::Info.  The cores
// take their own normalised copy at construction; every other codec object
// copies that copy.  Nothing in the codec throws: failures are recorded in
// the alla::Error the Info names and the call answers -1 or a null object.
#ifndef RAST_ALLA_ALLA_INFO_H
#define RAST_ALLA_ALLA_INFO_H

#include <cstddef>
#include <cstdint>

namespace alla {

// Version text of the codec.
const char* version();

// Byte exchange with the user: the encoder reads image lines and writes code
// bytes, the decoder reads code bytes and writes image lines.  Answers the
// number of bytes handled.
using Callback = int (*)(uint8_t* data, int length, void* user);

// Last failure of a codec user; shared by every object built from one Info.
class Error {
public:
    Error() { clear(); }
    void clear() { message_ = nullptr; code_ = -1; }
    void set(const char* message, int32_t code) { message_ = message; code_ = code; }
    const char* message() const { return message_; }
    int32_t code() const { return code_; }
    bool ok() const { return code_ == -1; }

private:
    const char* message_;
    int32_t code_;
};

using AllocateHook = void* (*)(size_t size, void* user);
using ReleaseHook = void (*)(void* block, void* user);

// Allocation hooks; a null hook means the standard heap.
struct Allocator {
    AllocateHook allocate_hook;
    void* allocate_user;
    ReleaseHook release_hook;
    void* release_user;

    void clear();
    void set(AllocateHook allocate, void* allocate_user_value, ReleaseHook release,
             void* release_user_value);
    void* allocate(size_t size) const;
    void release(void* block) const;
};

// A block through the allocator when there is one, else from the heap; null
// when no memory can be had.
void* allocate(size_t size, const Allocator* allocator);
void release(void* block, const Allocator* allocator);

// Subsampling and colour transform as one record.
struct BprmValues {
    int32_t h_sub;
    int32_t v_sub;
    int32_t chroma_layout;
    int32_t colour_transform;
    void clear() { h_sub = v_sub = chroma_layout = colour_transform = 0; }
};

// The A-parameters as one record; the last word carries the background tag
// in its first byte and the background colour byte in its second.
struct AprmValues {
    int32_t max_run;
    int32_t aprm_list[5];
    int32_t differ;
    int32_t error_op;
    int32_t tag_error_op;
    int32_t run_table;
    int32_t error_table;
    int32_t marker_table;
    uint8_t background[4];
};

// Error codes of the whole codec.
enum ErrorCode : int32_t {
    kErrOutSamplePattern = 10,
    kErrOutImageCallback = 11,
    kErrInSamplePattern = 20,
    kErrInImageCallback = 21,
    kErrMarkerPosition = 30,
    kErrTextAlloc = 31,
    kErrEarlyEoi = 32,
    kErrUnknownMarker = 33,
    kErrNoEoi = 34,
    kErrCoreDecAlloc = 35,
    kErrUnknownComponent = 40,
    kErrCpyMidline = 41,
    kErrFilMidline = 42,
    kErrEncodeBadMarker = 43,
    kErrInsertBadMarker = 44,
    kErrTerminateMarker = 45,
    kErrCoreEncAlloc = 46,
    kErrUndefinedSymbol = 90,
    kErrOrderTable = 100,
    kErrRunTable = 101,
    kErrErrorTable = 102,
    kErrMarkerTable = 103,
    kErrTagTable = 104,
    kErrBadDiffer = 110,
    kErrIhdr = 111,
    kErrAprm = 112,
    kErrBprm = 113,
    kErrV1NoImageBit = 114,
    kErrReferer = 120,
    kErrBufferAlloc = 130,
    kErrUndefinedCode = 150,
    kErrCoreAlloc = 160,
    kErrFlushCallback = 171,
    kErrWriteCallback = 180,
    kErrReadEmpty = 181,
    kErrReadOneLeft = 182,
    kErrRucTwice = 190,
    kErrRefererUnused = 200,
};

// Records the failure when there is a record to record it in.
void record_error(Error* error, int32_t code, const char* message);

constexpr int32_t kRunLimit1 = 17057;   // longest run of run table 1
constexpr int32_t kRunLimit2 = 1040;    // longest run of run table 2
constexpr int32_t kCodeBufferBytes = 1024;
constexpr int32_t kLeftMarginUnits = 32;
constexpr int32_t kMarginUnits = 35;
constexpr int32_t kRightMarginUnits = 3;
// Widest line the codec takes; far beyond any page, and small enough that
// every derived byte count stays well inside 32 bits.
constexpr int32_t kMaxWidth = 1 << 24;

class Info {
public:
    Info() { reset(); }

    Callback callback_in;
    void* in_user[5];
    Callback callback_out;
    void* out_user[5];
    int32_t samples_per_pixel;
    int32_t bytes_per_unit;
    int32_t units_per_line;
    int32_t line_bytes;
    int32_t table_sizes[5];
    int32_t left_margin_bytes;
    int32_t margin_bytes;
    int32_t pixel_bytes;
    int32_t io_line_bytes;
    int32_t code_buffer_bytes;
    uint8_t separate_streams;
    int32_t width;
    int32_t lines;
    int32_t image_bit;
    int32_t tag_bits;
    int32_t tag_first;
    int32_t ihdr_option;
    int32_t max_run;
    int32_t aprm_list[5];
    int32_t differ;
    int32_t error_op;
    int32_t tag_error_op;
    int32_t run_table;
    int32_t error_table;
    int32_t marker_table;
    int32_t background_tag;
    int32_t background;
    int32_t h_sub;
    int32_t v_sub;
    int32_t chroma_layout;
    int32_t colour_transform;
    const Allocator* allocator;
    Error* error_record;

    void reset();
    void set_image(int32_t width_value, int32_t lines_value, int32_t image_bit_value);
    void set_tag(int32_t tag_bits_value, int32_t tag_first_value);
    void set_ihdr_option(int32_t value) { ihdr_option = value; }
    void set_callbacks(Callback in, void* in_user_value, Callback out, void* out_user_value);
    void set_component_callbacks(Callback in, void* const in_users[5], Callback out,
                                 void* const out_users[5]);
    void set_separate_streams() { separate_streams = 1; }
    void set_allocator(const Allocator* value) { allocator = value; }
    void set_error_record(Error* value) { error_record = value; }
    void set_aprm_list(const int32_t values[5]);
    void set_differ(int32_t index);
    void set_aprm_modes(int32_t run_table_value, int32_t error_table_value,
                        int32_t marker_table_value);
    void set_error_ops(int32_t error_op_value, int32_t tag_error_op_value);
    void set_max_run(int32_t value) { max_run = value; }
    void set_background(int32_t value);
    void set_background_values(int32_t colour, int32_t tag);
    void set_subsampling(int32_t h, int32_t v) { h_sub = h; v_sub = v; }
    void set_chroma_layout(int32_t value) { chroma_layout = value; }
    void set_colour_transform(int32_t value) { colour_transform = value; }
    void set_aprm_record(const AprmValues& record);
    void set_bprm_record(const BprmValues& record);
    void enable_all_markers() { marker_table = 6; }
    void enable_marker(int32_t kind);
    void enable_option(int32_t) {}
    void enable_option_default() {}
    void set_code_buffer_default() { code_buffer_bytes = kCodeBufferBytes; }
    void set_v1_default();
    void set_v1_default_for_image(int32_t flag);
    void set_v1_preset(int32_t kind, int32_t value);

    // Completes and checks the record; false (with the error recorded) when a
    // parameter is out of range.
    bool normalize_alla_info();

    // Derived values from the current fields.  (The record fields of the same
    // meaning hold what a core stored.)
    int32_t derive_samples_per_pixel() const;
    int32_t derive_units_per_line() const;
    int32_t derive_pixel_bytes() const;
    int32_t derive_io_line_bytes() const;

    // Samples of a unit that are colour, not tag.
    int32_t colour_samples() const { return samples_per_pixel - (tag_bits != 0 ? 1 : 0); }
    // Longest run the chosen run table can code.
    int32_t run_limit() const { return run_table == 1 ? kRunLimit1 : kRunLimit2; }
    void fail(int32_t code, const char* message) const { record_error(error_record, code, message); }
    bool failed() const { return error_record != nullptr && !error_record->ok(); }
};

// Bytes that one encoder (decoder) allocates through its allocator for lines
// of `width` pixels without subsampling, each piece rounded up to
// `alignment`; with_core adds the core object itself.
int64_t encoder_memory_size(int32_t width, int32_t image_bit, int32_t tag_bits,
                            uint8_t with_core, uint8_t with_conversion_area,
                            uint8_t separate, int32_t alignment);
int64_t decoder_memory_size(int32_t width, int32_t image_bit, int32_t tag_bits,
                            uint8_t with_core, uint8_t with_conversion_area,
                            uint8_t separate, int32_t alignment);

}  // namespace alla

#endif
