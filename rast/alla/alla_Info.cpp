// Parameter record, error record and allocation hooks of the line-image codec.
#include "rast/alla/alla_Info.h"

#include <cstdlib>

namespace alla {

namespace {

// Starting list that reset() copies into each Info. All five kinds pass valid_referer_kind(), so
// an untouched list counts as five used slots, and the default differ of 0 names its first entry,
// kind 1.
constexpr int32_t kDefaultAprmList[5] = {1, 129, 128, 130, 131};

bool valid_referer_kind(int32_t kind)
{
    // Kind 241 names a third image line that no line buffer keeps, so it is
    // refused here rather than left to point at nothing.
    return (kind >= 1 && kind <= 32) || (kind >= 128 && kind <= 131) || kind == 240;
}

// Depths below 8 pack several pixels into one byte. derive_units_per_line() has a rounding case
// for each of those three, so a new packed depth needs a case there too.
bool valid_image_bit(int32_t bits)
{
    switch (bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
        return true;
    default:
        return false;
    }
}

}  // namespace

const char* version() { return "2.4.2"; }

// Error keeps the pointer, not a copy of the text, so message must outlive the record; callers
// here pass string literals. A later failure overwrites an earlier one. With a null record the
// failure shows only in the caller's return value, and Info::failed() stays false.
void record_error(Error* error, int32_t code, const char* message)
{
    if (error != nullptr)
        error->set(message, code);
}

// The struct has no constructor, so clear() or set() must run before the first allocate() or
// release(); otherwise the hooks hold indeterminate pointers.
void Allocator::clear()
{
    allocate_hook = nullptr;
    allocate_user = nullptr;
    release_hook = nullptr;
    release_user = nullptr;
}

void Allocator::set(AllocateHook allocate, void* allocate_user_value, ReleaseHook release,
                    void* release_user_value)
{
    allocate_hook = allocate;
    allocate_user = allocate_user_value;
    release_hook = release;
    release_user = release_user_value;
}

// Each hook is tested on its own. If only one is set, a block can come from the hook and go to
// std::free, or the reverse, so set both or neither unless the two share a heap.
void* Allocator::allocate(size_t size) const
{
    return allocate_hook != nullptr ? allocate_hook(size, allocate_user) : std::malloc(size);
}

void Allocator::release(void* block) const
{
    // std::free accepts null but a user's hook may not, so null stops here.
    if (block == nullptr)
        return;
    if (release_hook != nullptr)
        release_hook(block, release_user);
    else
        std::free(block);
}

void* allocate(size_t size, const Allocator* allocator)
{
    return allocator != nullptr ? allocator->allocate(size) : std::malloc(size);
}

// Pass the same allocator that allocate() was given, since the block carries no note of its
// origin.
void release(void* block, const Allocator* allocator)
{
    if (allocator != nullptr)
        allocator->release(block);
    else
        std::free(block);
}

// The result is not yet usable: image_bit and width are 0, which normalize_alla_info() refuses, so
// set_image() has to follow. The zero max_run means "not chosen" and is later raised to the run
// table's limit.
void Info::reset()
{
    callback_in = nullptr;
    callback_out = nullptr;
    for (int i = 0; i < 5; ++i) {
        in_user[i] = nullptr;
        out_user[i] = nullptr;
        table_sizes[i] = 0;
        aprm_list[i] = kDefaultAprmList[i];
    }
    samples_per_pixel = 0;
    bytes_per_unit = 0;
    units_per_line = 0;
    line_bytes = 0;
    left_margin_bytes = 0;
    margin_bytes = 0;
    pixel_bytes = 0;
    io_line_bytes = 0;
    code_buffer_bytes = 0;
    separate_streams = 0;
    width = 0;
    lines = 0;
    image_bit = 0;
    tag_bits = 0;
    tag_first = 0;
    ihdr_option = 0;
    max_run = 0;
    differ = 0;
    error_op = 1;
    tag_error_op = 2;
    run_table = 1;
    error_table = 1;
    marker_table = 6;
    background_tag = 0;
    background = 0;
    h_sub = 1;
    v_sub = 1;
    chroma_layout = 0;
    colour_transform = 0;
    allocator = nullptr;
    error_record = nullptr;
}

void Info::set_image(int32_t width_value, int32_t lines_value, int32_t image_bit_value)
{
    width = width_value;
    lines = lines_value;
    image_bit = image_bit_value;
}

void Info::set_tag(int32_t tag_bits_value, int32_t tag_first_value)
{
    tag_bits = tag_bits_value;
    tag_first = tag_first_value;
}

void Info::set_callbacks(Callback in, void* in_user_value, Callback out, void* out_user_value)
{
    callback_in = in;
    callback_out = out;
    for (int i = 0; i < 5; ++i) {
        in_user[i] = in_user_value;
        out_user[i] = out_user_value;
    }
}

void Info::set_component_callbacks(Callback in, void* const in_users[5], Callback out,
                                   void* const out_users[5])
{
    callback_in = in;
    callback_out = out;
    for (int i = 0; i < 5; ++i) {
        in_user[i] = in_users != nullptr ? in_users[i] : nullptr;
        out_user[i] = out_users != nullptr ? out_users[i] : nullptr;
    }
}

// Reading stops at the first 255 and the remaining slots are filled with 255: {1, 128, 255, 7, 9}
// is stored as {1, 128, 255, 255, 255}. Kinds are checked only in normalize_alla_info().
void Info::set_aprm_list(const int32_t values[5])
{
    int i = 0;
    for (; i < 5 && values[i] != 255; ++i)
        aprm_list[i] = values[i];
    for (; i < 5; ++i)
        aprm_list[i] = 255;
}

// Judged against the list as it stands now, so call set_aprm_list() first. A bad index is stored
// as well as recorded, and the range tests come first so that it never indexes the list.
void Info::set_differ(int32_t index)
{
    differ = index;
    if (index < 0 || index > 4 || aprm_list[index] == 255)
        fail(kErrBadDiffer, "Info::set_differ(): bad differer");
}

void Info::set_aprm_modes(int32_t run_table_value, int32_t error_table_value,
                          int32_t marker_table_value)
{
    run_table = run_table_value;
    error_table = error_table_value;
    marker_table = marker_table_value;
    if (run_table == 2 && max_run == 0)
        max_run = kRunLimit2;
}

void Info::set_error_ops(int32_t error_op_value, int32_t tag_error_op_value)
{
    error_op = error_op_value;
    tag_error_op = tag_error_op_value;
}

void Info::set_background(int32_t value)
{
    background = value & 0xff;
    background_tag = value & 0xff;
}

void Info::set_background_values(int32_t colour, int32_t tag)
{
    background = colour & 0xff;
    background_tag = tag & 0xff;
}

void Info::set_aprm_record(const AprmValues& record)
{
    max_run = record.max_run;
    for (int i = 0; i < 5; ++i)
        aprm_list[i] = record.aprm_list[i];
    differ = record.differ;
    error_op = record.error_op;
    tag_error_op = record.tag_error_op;
    run_table = record.run_table;
    error_table = record.error_table;
    marker_table = record.marker_table;
    background_tag = record.background[0];
    background = record.background[1];
}

void Info::set_bprm_record(const BprmValues& record)
{
    h_sub = record.h_sub;
    v_sub = record.v_sub;
    chroma_layout = record.chroma_layout;
    colour_transform = record.colour_transform;
}

// Kinds outside 3 to 7 change nothing. Call this after set_v1_default(), which puts marker_table
// back to 5.
void Info::enable_marker(int32_t kind)
{
    if (kind >= 3 && kind <= 7)
        marker_table = 6;
}

// Needs set_image() first, because the background depends on the depth. background_tag is left as
// it was.
void Info::set_v1_default()
{
    if (image_bit == 0) {
        fail(kErrV1NoImageBit, "Info::set_v1_default(): image_bit not stated");
        return;
    }
    if (image_bit != 1 && image_bit != 8)
        background = 255;
    marker_table = 5;
}

// Slot 4 counts only while the four slots before it are in use; normalize_alla_info() empties
// everything after the first 255.
void Info::set_v1_default_for_image(int32_t flag)
{
    set_v1_default();
    if (image_bit == 1 && flag != 0)
        aprm_list[4] = 5;
    else if (image_bit == 8)
        aprm_list[4] = 8;
}

// Kinds 0 and 1 differ only in the run table. value goes into the list unchecked: 255 leaves the
// slot empty, and an unknown kind is refused at normalisation. A kind without a case gets just the
// defaults.
void Info::set_v1_preset(int32_t kind, int32_t value)
{
    set_v1_default();
    switch (kind) {
    case 0:
    case 1:
        error_op = 2;
        differ = 3;
        error_table = 3;
        aprm_list[4] = value;
        if (kind == 1)
            run_table = 2;
        break;
    case 3:
        run_table = 2;
        error_table = 2;
        break;
    case 4: case 5: case 6:
        aprm_list[4] = 2;
        break;
    default:
        break;
    }
}

int32_t Info::derive_samples_per_pixel() const
{
    int32_t samples;
    if (colour_transform == 0) {
        samples = (image_bit + 7) / 8;
    } else {
        // Layout 1 puts a whole subsampled block in one unit, while the other layouts use half the
        // samples: a 2x2 block gives 6 or 3, a block of two pixels 4 or 2.
        const int32_t block = h_sub * v_sub;
        if (block == 4)
            samples = chroma_layout == 1 ? 6 : 3;
        else if (block == 2)
            samples = chroma_layout == 1 ? 4 : 2;
        else
            samples = 3;
    }
    return samples + (tag_bits != 0 ? 1 : 0);
}

int32_t Info::derive_units_per_line() const
{
    int64_t w = width;
    if (h_sub == 2 || v_sub == 2) {
        if (h_sub == 2)
            w = (w + 1) / 2;
        // Layout 2 spreads a block over two units, making up for the halved sample count. With 2x2
        // and width 5, w becomes 3, then 6 units of 3 samples, the same 18 samples as 3 units of 6
        // in layout 1.
        if (chroma_layout == 2)
            w *= 2;
    }
    // Packed pixels round up to a whole byte, so 17 one-bit pixels take 3 units.
    switch (image_bit) {
    case 1: w = (w + 7) / 8; break;
    case 2: w = (w + 3) / 4; break;
    case 4: w = (w + 1) / 2; break;
    default: break;
    }
    return static_cast<int32_t>(w);
}

int32_t Info::derive_pixel_bytes() const
{
    return (image_bit + 7) / 8 + (tag_bits != 0 ? 1 : 0);
}

// Colour bits are packed across the line and rounded up once, and a tag adds one byte per pixel:
// 10 pixels of 24 bits with a tag take 30 + 10 = 40 bytes.
int32_t Info::derive_io_line_bytes() const
{
    const int64_t colour = (static_cast<int64_t>(width) * image_bit + 7) / 8;
    return static_cast<int32_t>(colour + (tag_bits != 0 ? width : 0));
}

// Zeros that mean "default" are replaced first, then the IHDR, APRM and BPRM groups are checked in
// that order. The first failure returns at once, leaving the record partly completed and
// units_per_line and line_bytes not updated.
bool Info::normalize_alla_info()
{
    const int32_t limit = run_table == 1 ? kRunLimit1 : kRunLimit2;
    // Too long a run is cut, not refused: 5000 with run table 2 becomes 1040. A negative value
    // passes through and fails the range check below.
    if (max_run == 0 || max_run > limit)
        max_run = limit;
    if (error_op == 0) error_op = 1;
    if (tag_error_op == 0) tag_error_op = 2;
    if (run_table == 0) run_table = 1;
    if (error_table == 0) error_table = 1;
    if (marker_table == 0) marker_table = 6;
    if (h_sub == 0) h_sub = 1;
    if (v_sub == 0) v_sub = 1;

    // A packed unit holds several pixels but room for one tag, so a tag
    // sample needs whole-byte pixels.
    if (!valid_image_bit(image_bit) || tag_bits < 0 || tag_bits > 3 || tag_first < 0 ||
        tag_first > 1 || ihdr_option < 0 || ihdr_option > 195 || width < 1 ||
        width > kMaxWidth || (tag_bits != 0 && image_bit < 8)) {
        fail(kErrIhdr, "Info::normalize_alla_info(): bad parameter of IHDR");
        return false;
    }

    // Counts the slots before the first 255. For {1, 128, 255, 130, 131} it ends at 2, so differ
    // may be 0, 1 or 2.
    int32_t valid = 0;
    for (int i = 0; i < 5; ++i) {
        if (aprm_list[i] == 255) {
            // Slots after the end of the list are empty whatever they held.
            for (int j = i; j < 5; ++j)
                aprm_list[j] = 255;
            break;
        }
        if (!valid_referer_kind(aprm_list[i])) {
            fail(kErrAprm, "Info::normalize_alla_info(): bad parameter of APRM");
            return false;
        }
        ++valid;
    }
    // differ may name the empty slot after the list, but never a sixth one.
    if (max_run < 1 || max_run > limit || differ < 0 || differ > valid || differ > 4 ||
        error_op < 1 || error_op > 3 || tag_error_op < 1 || tag_error_op > 3 ||
        run_table < 1 || run_table > 2 || error_table < 1 || error_table > 4 ||
        marker_table < 5 || marker_table > 6) {
        fail(kErrAprm, "Info::normalize_alla_info(): bad parameter of APRM");
        return false;
    }
    background &= 0xff;
    background_tag &= 0xff;

    // Chroma layout and colour transform must be both zero or both set, and a transform needs
    // 24-bit pixels. Subsampling is refused below 8 bits, so packing never meets a halved width.
    const bool bprm_ok =
        h_sub >= 1 && h_sub <= 2 && v_sub >= 1 && v_sub <= 2 && chroma_layout >= 0 &&
        chroma_layout <= 2 && colour_transform >= 0 && colour_transform <= 2 &&
        (chroma_layout == 0) == (colour_transform == 0) &&
        (image_bit >= 8 || (h_sub == 1 && v_sub == 1)) &&
        (colour_transform == 0 || image_bit == 24);
    // Separate streams carry at most four colour samples (streams 2, 3, 4, 1).
    if (!bprm_ok || (separate_streams != 0 &&
                     derive_samples_per_pixel() - (tag_bits != 0 ? 1 : 0) >= 5)) {
        fail(kErrBprm, "Info::normalize_alla_info(): bad parameter of BPRM");
        return false;
    }

    units_per_line = derive_units_per_line();
    // bytes_per_unit is taken as stored, not derived here, so line_bytes is 0 while that field
    // still holds its reset value.
    line_bytes = bytes_per_unit * units_per_line;
    return true;
}

}  // namespace alla
