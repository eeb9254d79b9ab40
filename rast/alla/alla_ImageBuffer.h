// Image line buffers of the line-image codec.
//
// The codec codes units, not pixels.  An image buffer holds the current and
// the previous coded line with margins for references to the left and the
// right, exchanges lines with the user, and converts between pixels and
// units: widening to the unit width, the optional colour transform and the
// optional 2:1 subsampling in either direction (the sample pattern).
//
// Block layout, u = bytes per unit: 32 u left margin, line A, 35 u margin,
// line B, 3 u right margin, then the conversion area when there is one.
//
// Bytes of a widened unit beyond its samples are always 0, in the lines and
// in the margins alike, so that comparing whole units agrees with comparing
// their samples (which is all the decoder can do).
#ifndef RAST_ALLA_ALLA_IMAGEBUFFER_H
#define RAST_ALLA_ALLA_IMAGEBUFFER_H

#include <cstdint>

#include "rast/alla/alla_CodeBuffer.h"
#include "rast/alla/alla_Info.h"

namespace alla {

// Sample pattern: chroma_layout x 256 + h_sub x 16 + v_sub.
int32_t sample_pattern(const Info& info);

// Colour transform of one pixel's three colour bytes in place; order 1 is
// R, G, B and order 2 is B, G, R.  The forward result is Y, Cb, Cr with Cb
// and Cr as signed bytes.
void forward_colour_transform(uint8_t* colour, int32_t order);
void inverse_colour_transform(uint8_t* colour, int32_t order);

class ImageBuffer : public Buffer {
public:
    ImageBuffer(const Info& info, bool with_conversion_area, void* user);
    ~ImageBuffer() override;

    // Block size for these parameters.
    static int64_t block_bytes(const Info& info, bool with_conversion_area);

    void swap_lines();
    // Every unit from the block start up to the conversion area := unit (its
    // samples; bytes beyond them 0).
    void fill(const uint8_t* unit);
    uint8_t* current_line() const { return current_; }
    uint8_t* previous_line() const { return previous_; }
    uint8_t* io() const { return io_; }
    const uint8_t* background() const { return background_; }
    // Sets every sample of every unit of the current line to value.
    void fill_current_samples(uint8_t value);

protected:
    int64_t conversion_offset_;
    uint8_t* current_;
    uint8_t* previous_;
    uint8_t* current_end_;
    uint8_t* io_;
    uint8_t background_[8];
};

// The encoder's line input.
class InImageBuffer : public ImageBuffer {
public:
    InImageBuffer(const Info& info, void* user);
    ~InImageBuffer() override;
    static bool needs_conversion_area(const Info& info);
    // line_in_group: 0 first line of a group, 1 second, -1 no new input (the
    // conversion runs again on the last line read, completing a group).
    bool read_line(int32_t line_in_group);
    void set_callback(Callback callback, void* user) { callback_ = callback; user_ = user; }

private:
    void convert(int32_t line_in_group);
    Callback callback_;
};

// The decoder's line output.
class OutImageBuffer : public ImageBuffer {
public:
    OutImageBuffer(const Info& info, void* user);
    ~OutImageBuffer() override;
    static bool needs_conversion_area(const Info& info);
    // more_in_group: 1 when another output line of the same group follows.
    bool write_line(int32_t more_in_group);

private:
    bool expand(bool lower);
    Callback callback_;
};

}  // namespace alla

#endif
