// Encode-decode round trips over the parameter space of the line-image
// codec; the lossy sample patterns are checked against a pixel-level model
// of the subsampling and colour transform written from their definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "rast/alla/alla_Lrle.h"
#include "rast/alla/tests/alla_harness.h"

using namespace alla_test;

namespace {

// The cases fill this by position, name first and depth second, and set the rest by member name. A
// field inserted before bits would silently shift the depths.
struct Params {
    const char* name;
    int32_t bits = 8, tag_bits = 0, tag_first = 0;
    std::vector<int32_t> list = {1, 129, 128, 130, 131};
    int32_t differ = 0, error_op = 1, tag_error_op = 2;
    // Zero for max_run means that make_info leaves the limit chosen with the run table alone.
    int32_t run_table = 1, error_table = 1, marker_table = 6, max_run = 0;
    int32_t background = 0, background_tag = 0;
    bool separate = false;
    // One mebibyte is far more than these small images encode to, so by default a stream is handed
    // over in one piece; the cases with 1 or 3 force the decoder to stop and resume within a line.
    size_t chunk = 1 << 20;
    int32_t width = 37;
};

alla::Info make_info(const Params& p, int32_t lines)
{
    alla::Info info;
    info.set_image(p.width, lines, p.bits);
    info.set_tag(p.tag_bits, p.tag_first);
    int32_t list[5];
    // Short lists are filled up with 255, the mark for an empty slot: {129} becomes 129 and four
    // times 255.
    for (int i = 0; i < 5; ++i)
        list[i] = i < static_cast<int>(p.list.size()) ? p.list[static_cast<size_t>(i)] : 255;
    info.set_aprm_list(list);
    // Assigned directly because set_differ reports an error for the empty slot after a short list,
    // which one of the cases uses on purpose.
    info.differ = p.differ;
    info.set_aprm_modes(p.run_table, p.error_table, p.marker_table);
    info.set_error_ops(p.error_op, p.tag_error_op);
    // Must come after set_aprm_modes, which picks max_run from the run table and would overwrite a
    // limit set earlier.
    if (p.max_run != 0)
        info.set_max_run(p.max_run);
    info.set_background_values(p.background, p.background_tag);
    if (p.separate)
        info.set_separate_streams();
    return info;
}

Lines image_for(const alla::Info& info, int32_t lines, uint32_t seed)
{
    const int pb = info.derive_pixel_bytes();
    const int packed = info.image_bit < 8;
    // The tag is a byte of its own beside the colour bytes. For 16 bits with a tag, a pixel has 3
    // bytes and the tag sits at 0 or at 2; -1 says there is none.
    const int tag_at = info.tag_bits == 0 ? -1 : info.tag_first != 0 ? 0 : pb - 1;
    return make_image(info.derive_io_line_bytes(), lines, seed, packed ? 1 : pb, tag_at, info.tag_bits);
}

}  // namespace

class AllaLossless : public testing::TestWithParam<Params> {};

TEST_P(AllaLossless, DecodesWhatWasEncoded)
{
    const Params& p = GetParam();
    const int32_t n = 14;
    const alla::Info info = make_info(p, n);
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Lines image = image_for(info, n, seed);
        const EncodeResult enc = encode_image(info, image);
        // A code of -1 means that no error was recorded.
        ASSERT_EQ(enc.error_code, -1);
        size_t total = 0;
        for (const Bytes& s : enc.streams)
            total += s.size();
        // The encoder's terminate returns the number of bytes written over all its streams, not
        // just those of the last call.
        EXPECT_EQ(static_cast<size_t>(enc.terminate_result), total);
        // Without separate streams everything goes to stream 0, so the other four must stay empty.
        if (!p.separate) {
            for (int i = 1; i < 5; ++i)
                EXPECT_TRUE(enc.streams[i].empty());
        }
        const DecodeResult dec = decode_image(info, enc.streams, image.size(), p.chunk);
        ASSERT_EQ(dec.error_code, -1);
        EXPECT_EQ(dec.terminate_result, 0);
        ASSERT_EQ(dec.lines.size(), image.size());
        // The assertion leaves the test at the first differing line, since a coder that has lost
        // its place would likely differ on the following ones too.
        for (size_t y = 0; y < image.size(); ++y)
            ASSERT_EQ(dec.lines[y], image[y]) << "line " << y;
    }
}

// Case names become part of the test names, so they must be unique and use only letters, digits
// and underscores. Depths below 8 also cover a partly filled last byte: 37 pixels of 1 bit take 5
// bytes. differ is an index into the list, so 4 in same_line_referers picks the entry 129, while 1
// in short_list_empty_differ names the slot after the only entry.
INSTANTIATE_TEST_SUITE_P(
    Parameters, AllaLossless,
    testing::Values(
        Params{"default_8bit"},
        Params{"bits1", 1}, Params{"bits2", 2}, Params{"bits4", 4}, Params{"bits16", 16},
        Params{"bits24", 24}, Params{"bits32", 32},
        [] { Params p{"tag1_last"}; p.tag_bits = 1; return p; }(),
        [] { Params p{"tag2_first_16bit"}; p.bits = 16; p.tag_bits = 2; p.tag_first = 1; return p; }(),
        [] { Params p{"tag3_32bit"}; p.bits = 32; p.tag_bits = 3; return p; }(),
        [] { Params p{"tag3_first_24bit_xor"}; p.bits = 24; p.tag_bits = 3; p.tag_first = 1; p.tag_error_op = 1; return p; }(),
        [] { Params p{"error_table2_xor"}; p.error_table = 2; p.error_op = 2; return p; }(),
        [] { Params p{"error_table3_plain"}; p.error_table = 3; p.error_op = 3; p.tag_bits = 2; p.tag_error_op = 3; return p; }(),
        [] { Params p{"error_table4_32bit"}; p.bits = 32; p.error_table = 4; return p; }(),
        [] { Params p{"run_table2"}; p.run_table = 2; return p; }(),
        [] { Params p{"short_max_run"}; p.max_run = 5; p.width = 64; return p; }(),
        [] { Params p{"max_run_one"}; p.max_run = 1; return p; }(),
        [] { Params p{"marker_table5"}; p.marker_table = 5; return p; }(),
        [] { Params p{"same_line_referers"}; p.list = {2, 3, 7, 32, 129}; p.differ = 4; return p; }(),
        [] { Params p{"recent_colours"}; p.list = {240, 129, 1, 128, 2}; p.differ = 1; return p; }(),
        // A non-zero background with widened units and the recent-colour
        // referer: encoder and decoder must compare units alike.
        [] { Params p{"recent_colours_widened_bg"}; p.bits = 24; p.list = {129, 240, 1}; p.background = 0x5a; return p; }(),
        [] { Params p{"recent_colours_tagged_bg"}; p.bits = 32; p.tag_bits = 2; p.list = {240, 1, 131}; p.background = 0xff; p.background_tag = 2; return p; }(),
        [] { Params p{"short_list_empty_differ"}; p.list = {129}; p.differ = 1; return p; }(),
        [] { Params p{"separate_32bit"}; p.bits = 32; p.separate = true; return p; }(),
        [] { Params p{"separate_24bit_tag"}; p.bits = 24; p.tag_bits = 1; p.separate = true; return p; }(),
        [] { Params p{"separate_byte_at_a_time"}; p.bits = 16; p.separate = true; p.chunk = 1; return p; }(),
        [] { Params p{"byte_at_a_time"}; p.bits = 32; p.chunk = 1; p.width = 300; return p; }(),
        [] { Params p{"chunks_of_three"}; p.chunk = 3; p.width = 500; return p; }(),
        [] { Params p{"one_pixel"}; p.width = 1; return p; }()),
    [](const testing::TestParamInfo<Params>& i) { return std::string(i.param.name); });

// ------------------------------------------------------- lossy patterns

namespace {

// Chroma is signed and centred on zero, not on 128. From 8-bit colours it spans -128 to 127, so it
// fits a signed byte: pure blue has cb 127, pure yellow -128.
struct Ycc {
    int32_t y, cb, cr;
};

// Fixed point with 12 fraction bits; order 1 reads red first, otherwise blue comes first. The luma
// weights add up to 4096 and each chroma's weights to zero, so a grey v gives exactly y = v and no
// chroma. Adding 2047 rounds to nearest with halves going down, and negative sums rely on the
// shift rounding towards minus infinity.
Ycc to_ycc(const uint8_t* c, int order)
{
    const int32_t r = order == 1 ? c[0] : c[2], g = c[1], b = order == 1 ? c[2] : c[0];
    return {(1225 * r + 2404 * g + 467 * b + 2047) >> 12, (2048 * b - 691 * r - 1357 * g + 2047) >> 12,
            (2048 * r - 1715 * g - 333 * b + 2047) >> 12};
}

// Inverse of to_ycc up to rounding. Pure blue becomes y 29, cb 127, cr -21 and comes back with
// blue 29 + 225 = 254, red and green 0. Green sums both chroma terms before its single shift;
// rounding them apart could differ by one.
void from_ycc(Ycc v, int order, uint8_t* c)
{
    // Needed because a pixel's own luma may be joined with chroma averaged over its neighbours,
    // which can lead outside 0 to 255.
    auto clamp = [](int32_t x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); };
    const int32_t cb = static_cast<int8_t>(v.cb), cr = static_cast<int8_t>(v.cr);
    const uint8_t r = clamp(v.y + ((5743 * cr + 2047) >> 12));
    const uint8_t g = clamp(v.y + ((2047 - 1410 * cb - 2925 * cr) >> 12));
    const uint8_t b = clamp(v.y + ((7258 * cb + 2047) >> 12));
    c[0] = order == 1 ? r : b;
    c[1] = g;
    c[2] = order == 1 ? b : r;
}

// The decoded image a pattern must give: every pixel gets its own luma (or
// colour, for the plain patterns) where the pattern keeps it, and the
// averaged values where it subsamples.
Lines expected_lossy(const alla::Info& f, const Lines& in)
{
    const int pb = f.derive_pixel_bytes();
    const bool tagged = f.tag_bits != 0;
    const int ct = f.colour_transform, h = f.h_sub, v = f.v_sub, layout = f.chroma_layout;
    // With the tag first, colours start at byte 1 and the tag is byte 0; otherwise colours start
    // at 0 and the tag is the last byte. Without a tag, toff points at a colour byte, so it may be
    // used only where tagged holds.
    const int coff = tagged && f.tag_first ? 1 : 0, toff = f.tag_first ? 0 : pb - 1;
    const int colours = pb - (tagged ? 1 : 0);
    const int w = f.width;
    Lines out;
    // Each step takes one group of v input lines and produces v output lines, even if the input
    // ends within the group.
    for (size_t g = 0; g < in.size(); g += static_cast<size_t>(v)) {
        const Bytes& up = in[g];
        const Bytes& lo = v == 2 && g + 1 < in.size() ? in[g + 1] : in[g];
        for (int row = 0; row < v; ++row) {
            Bytes line(static_cast<size_t>(f.derive_io_line_bytes()));
            for (int i = 0; i < w; ++i) {
                // Clearing the lowest bit finds the left pixel of the pair: 6 and 7 both give 6.
                const int i0 = h == 2 ? i & ~1 : i;
                // At an odd width the last pixel has no partner and is paired with itself: for
                // width 9, pixel 8 averages with pixel 8.
                const int i1 = h == 2 ? (i0 + 1 < w ? i0 + 1 : i0) : i;
                auto px = [&](const Bytes& l, int x) { return &l[static_cast<size_t>(x * pb)]; };
                uint8_t* o = &line[static_cast<size_t>(i * pb)];
                const Bytes& own_line = row == 0 ? up : lo;
                if (ct == 0) {
                    for (int c = 0; c < colours; ++c) {
                        int32_t val;
                        const int32_t u0 = px(up, i0)[coff + c], u1 = px(up, i1)[coff + c];
                        const int32_t l0 = px(lo, i0)[coff + c], l1 = px(lo, i1)[coff + c];
                        // The place of the shifts is part of the expected result. Each line's pair
                        // is cut down before the two are added, so four samples of 1 give 0 + 0,
                        // not 1. Likewise 3 above 5 gives 1 + 2 = 3, where a true mean would be 4.
                        if (h == 2 && v == 2) val = ((u0 + u1) >> 2) + ((l0 + l1) >> 2);
                        else if (h == 2) val = (u0 + u1) >> 1;
                        else if (v == 2) val = (u0 >> 1) + (l0 >> 1);
                        else val = u0;
                        o[coff + c] = static_cast<uint8_t>(val);
                    }
                    // In the plain patterns the whole block shares the tag of its upper left
                    // pixel; tags are never averaged.
                    if (tagged)
                        o[toff] = px(up, i0)[toff];
                    continue;
                }
                const Ycc a = to_ycc(px(up, i0) + coff, ct), b = to_ycc(px(up, i1) + coff, ct);
                const Ycc c = to_ycc(px(lo, i0) + coff, ct), d = to_ycc(px(lo, i1) + coff, ct);
                const Ycc own = to_ycc(px(own_line, i) + coff, ct);
                auto s8 = [](int32_t x) { return static_cast<int32_t>(static_cast<int8_t>(x)); };
                // Luma always comes from the pixel itself, whichever neighbours share its chroma.
                Ycc r{own.y, 0, 0};
                if (h == 2 && v == 2) {
                    // Signed division is meant here, not a shift: it cuts towards zero, so -3 / 2
                    // is -1 while -3 >> 1 would be -2. As with the plain samples, each line's
                    // share is rounded before the sum.
                    r.cb = (s8(a.cb) + s8(b.cb)) / 4 + (s8(c.cb) + s8(d.cb)) / 4;
                    r.cr = (s8(a.cr) + s8(b.cr)) / 4 + (s8(c.cr) + s8(d.cr)) / 4;
                } else if (h == 2) {
                    r.cb = (s8(a.cb) + s8(b.cb)) / 2;
                    r.cr = (s8(a.cr) + s8(b.cr)) / 2;
                } else if (v == 2) {
                    // Each half is rounded by itself: chromas 3 and 5 give 1 + 2 = 3.
                    r.cb = s8(a.cb) / 2 + s8(c.cb) / 2;
                    r.cr = s8(a.cr) / 2 + s8(c.cr) / 2;
                } else {
                    r.cb = own.cb;
                    r.cr = own.cr;
                }
                from_ycc(r, ct, o + coff);
                if (tagged) {
                    // One unit per block keeps the first pixel's tag; two
                    // units keep one tag per column (across) or per row (down).
                    const Bytes& tl = layout == 2 && v == 2 ? own_line : up;
                    // Only layout 2 without vertical subsampling keeps each pixel's own tag. In
                    // the other cases the left pixel of the pair supplies it, and with h = 1 that
                    // is the pixel itself.
                    const int tx = layout == 2 && v == 1 ? i : i0;
                    o[toff] = px(tl, tx)[toff];
                }
            }
            out.push_back(line);
        }
    }
    return out;
}

// Filled by position in the list of patterns below, so the order of the fields is part of that
// list's meaning.
struct Pattern {
    int h, v, layout, transform, bits, tag_bits, tag_first, width, lines;
};

}  // namespace

class AllaLossy : public testing::TestWithParam<Pattern> {};

TEST_P(AllaLossy, MatchesTheSubsamplingModel)
{
    const Pattern& t = GetParam();
    alla::Info info;
    info.set_image(t.width, t.lines, t.bits);
    info.set_tag(t.tag_bits, t.tag_first);
    info.set_subsampling(t.h, t.v);
    info.set_chroma_layout(t.layout);
    info.set_colour_transform(t.transform);
    // Built from the same info that the codec gets, so pixel size and tag place agree with what
    // expected_lossy reads.
    const Lines image = image_for(info, t.lines, 7);
    const EncodeResult enc = encode_image(info, image);
    ASSERT_EQ(enc.error_code, -1);
    // With v_sub 2 an odd line count decodes one line more, repeating the
    // last group's lower half from its upper one.
    const size_t out_lines = static_cast<size_t>((t.lines + t.v - 1) / t.v * t.v);
    const DecodeResult dec = decode_image(info, enc.streams, out_lines);
    ASSERT_EQ(dec.error_code, -1);
    EXPECT_EQ(dec.terminate_result, 0);
    const Lines want = expected_lossy(info, image);
    ASSERT_EQ(dec.lines.size(), want.size());
    for (size_t y = 0; y < want.size(); ++y)
        ASSERT_EQ(dec.lines[y], want[y]) << "line " << y;
}

// Read the first entry as h 2, v 1, no layout or transform, 8 bits, no tag, 9 pixels by 6 lines.
// Odd widths go with h = 2 and odd line counts with v = 2 in several entries, to reach the pixel
// without a partner and the half-filled group.
INSTANTIATE_TEST_SUITE_P(
    Patterns, AllaLossy,
    testing::Values(Pattern{2, 1, 0, 0, 8, 0, 0, 9, 6}, Pattern{1, 2, 0, 0, 16, 1, 1, 8, 5},
                    Pattern{2, 2, 0, 0, 32, 2, 0, 11, 7}, Pattern{2, 2, 0, 0, 24, 0, 0, 10, 4},
                    Pattern{1, 1, 1, 1, 24, 0, 0, 9, 4}, Pattern{1, 1, 2, 2, 24, 2, 1, 9, 4},
                    Pattern{2, 1, 1, 1, 24, 0, 0, 9, 4}, Pattern{2, 1, 1, 2, 24, 1, 0, 9, 4},
                    Pattern{1, 2, 1, 1, 24, 0, 0, 8, 5}, Pattern{1, 2, 1, 1, 24, 3, 1, 8, 4},
                    Pattern{2, 2, 1, 1, 24, 0, 0, 9, 5}, Pattern{2, 2, 1, 2, 24, 1, 0, 8, 4},
                    Pattern{2, 1, 2, 1, 24, 0, 0, 9, 4}, Pattern{2, 1, 2, 1, 24, 2, 0, 9, 4},
                    Pattern{1, 2, 2, 1, 24, 0, 0, 8, 5}, Pattern{1, 2, 2, 2, 24, 1, 1, 8, 4},
                    Pattern{2, 2, 2, 1, 24, 0, 0, 9, 5}, Pattern{2, 2, 2, 1, 24, 2, 1, 7, 4}));

TEST(AllaLossy, GreyPixelsSurviveTheColourTransform)
{
    alla::Info info;
    info.set_image(256, 2, 24);
    info.set_chroma_layout(1);
    info.set_colour_transform(1);
    Lines image(2, Bytes(256 * 3));
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            // Equal components leave the transform without chroma and with luma equal to the grey,
            // so all 256 greys must come back exactly.
            image[0][static_cast<size_t>(i * 3 + c)] = static_cast<uint8_t>(i);
            // Red rises while green and blue fall, which runs through strong chroma of both signs.
            // Nothing is subsampled here, so only rounding is lost, and a difference of 2 per byte
            // is allowed for it.
            image[1][static_cast<size_t>(i * 3 + c)] = static_cast<uint8_t>(c == 0 ? i : 255 - i);
        }
    const EncodeResult enc = encode_image(info, image);
    const DecodeResult dec = decode_image(info, enc.streams, 2);
    ASSERT_EQ(dec.lines.size(), 2u);
    EXPECT_EQ(dec.lines[0], image[0]);
    for (size_t b = 0; b < image[1].size(); ++b)
        EXPECT_NEAR(dec.lines[1][b], image[1][b], 2) << "byte " << b;
}

TEST(AllaLossy, HorizontalPairsAverage)
{
    alla::Info info;
    info.set_image(3, 1, 8);
    info.set_subsampling(2, 1);
    const Lines image = {{10, 20, 30}};
    const EncodeResult enc = encode_image(info, image);
    const DecodeResult dec = decode_image(info, enc.streams, 1);
    ASSERT_EQ(dec.lines.size(), 1u);
    // The first two share (10 + 20) >> 1 = 15; the third has no partner and keeps its 30.
    EXPECT_EQ(dec.lines[0], (Bytes{15, 15, 30}));
}

// The decoder's step table against the list's move to the front, and the
// encoder's table of the same orders against both.
TEST(AllaRunOrders, StepsMoveThePlaceToTheFront)
{
    // An order packs five slot numbers into four bits each, place 0 lowest.
    const alla::RunOrders& t = alla::kRunOrders;
    const alla::Lrle::QuickOrders quick;
    for (uint32_t n = 0; n < alla::RunOrders::kOrders; ++n) {
        const uint32_t o = t.order[n];
        // That number() gives back n for each n also shows that no order occurs twice in the
        // table.
        ASSERT_EQ(t.number(o), n);
        ASSERT_EQ(quick.order[n], o);
        uint32_t seen = 0;
        for (uint32_t j = 0; j < 5; ++j) {
            const uint32_t slot = o >> (4 * j) & 0xfu;
            ASSERT_LT(slot, 5u);
            // Collects one bit per slot met, so the 0x1f expected after the loop proves that each
            // of the five slots occurs exactly once.
            seen |= 1u << slot;
            // The list with place j's slot first and the places before it
            // one later.
            uint32_t moved = slot;
            // The write place advances only when a slot is copied, which closes the gap at j. With
            // slots 0 to 4 in places 0 to 4 and j = 2, the order 0x43210 becomes 0x43102.
            for (uint32_t k = 0, to = 1; k < 5; ++k)
                if (k != j)
                    moved |= (o >> (4 * k) & 0xfu) << (4 * to++);
            // One entry carries both results: the number of the next order in the low byte and,
            // above it, the chosen slot's offset in bytes, ready to be added to a RunSlot address.
            const uint32_t step = t.step[n][j];
            EXPECT_EQ(t.order[step & 0xffu], moved) << n << " " << j;
            EXPECT_EQ(step >> 8, slot * sizeof(alla::Lrle::RunSlot));
            EXPECT_EQ(quick.to_front[n][j], step & 0xffu);
        }
        EXPECT_EQ(seen, 0x1fu);
        // The state word's steps by a run's kind: place kind less the
        // exclusion, the kind pending after it, and the sixth slot (no run)
        // for a place beyond the list or a kind no run has.
        for (uint32_t excluded = 0; excluded < 2; ++excluded)
            for (uint32_t k = 0; k < 8; ++k) {
                // The table is indexed by the order number together with the exclusion flag, so
                // both states of each order are checked.
                const uint32_t s = n | (excluded != 0 ? alla::RunOrders::kExcluded : 0u);
                const uint32_t got = t.by_kind[s][k];
                // While a place is excluded, kinds count from place 1: kind 0 means place 1, and
                // kind 4 would mean place 5, which does not exist.
                const uint32_t j = k + excluded;
                if (k >= 5 || j >= 5) {
                    EXPECT_EQ(got >> 16, 5 * sizeof(alla::Lrle::RunSlot)) << n << " " << k;
                    continue;
                }
                // The low 16 bits form the next state: order number, pending flag and the kind
                // from bit 8 on. The slot's byte offset lies in the upper 16.
                EXPECT_EQ(got & 0xffffu, (t.step[n][j] & 0xffu) | alla::RunOrders::kPending | k << 8);
                EXPECT_EQ(got >> 16, t.step[n][j] >> 8);
            }
    }
}

// Runs of 9 to 16 units of the line above, ending at or a few units before
// the line's end: the decoder takes those that start far enough from the end
// whole with 64-byte stores, and must stop where one would leave the line.
TEST(AllaLossless, LongRunsNearTheLineEnd)
{
    // A fixed seed makes the same images on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int32_t width = 16; width <= 40; ++width) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        Params p{"long_runs", 32};
        p.separate = true;
        p.width = width;
        const size_t bytes = static_cast<size_t>(width) * 4;
        Lines image;
        Bytes line(bytes);
        for (uint8_t& b : line)
            b = static_cast<uint8_t>(rng());
        image.push_back(line);
        for (int32_t run = 9; run <= 16; ++run)
            for (int32_t before = 0; before <= 4 && run + before <= width; ++before) {
                const Bytes above = image.back();
                // The whole line is drawn anew before the run is copied in, so outside it a match
                // with the line above is only chance.
                for (uint8_t& b : line)
                    b = static_cast<uint8_t>(rng());
                const size_t end = static_cast<size_t>(width - before) * 4;
                // Offsets are in bytes at 4 per pixel. For width 16, run 9 and before 0, bytes 28
                // to 63 are taken from the line above.
                std::copy(above.begin() + static_cast<long>(end) - run * 4, above.begin() + static_cast<long>(end),
                          line.begin() + static_cast<long>(end) - run * 4);
                image.push_back(line);
            }
        const int32_t n = static_cast<int32_t>(image.size());
        const alla::Info info = make_info(p, n);
        const EncodeResult enc = encode_image(info, image);
        ASSERT_EQ(enc.error_code, -1);
        const DecodeResult dec = decode_image(info, enc.streams, image.size());
        ASSERT_EQ(dec.error_code, -1);
        ASSERT_EQ(dec.lines.size(), image.size());
        for (size_t y = 0; y < image.size(); ++y)
            ASSERT_EQ(dec.lines[y], image[y]) << "line " << y;
    }
}

// The coders' loops compiled for any processor and, where it has BMI1 and
// BMI2, for those: one source, so the encoders must write the same streams
// and the decoders agree on every line, result and error, sound streams and
// damaged ones alike.
TEST(AllaLossless, LoopsForAnyProcessorAgree)
{
    if (!alla::Core::has_processor_loops())
        GTEST_SKIP() << "this processor takes the loops for any processor: nothing to compare";
    std::mt19937 rng(11);
    for (const bool separate : {false, true})
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << "separate " << separate << " seed " << seed);
            Params p{"loops", 32};
            p.separate = separate;
            p.width = 97;
            p.list = {1, 129, 128, 130, 131};
            const int32_t n = 12;
            const alla::Info info = make_info(p, n);
            const EncodeResult enc = encode_image(info, image_for(info, n, seed));
            ASSERT_EQ(enc.error_code, -1);
            // The switch is static and affects coders beyond this test, so it is set back right
            // after each use. Left on, the next comparison would set the general loops against
            // themselves.
            alla::Core::set_any_processor_loops(true);
            const EncodeResult any_enc = encode_image(info, image_for(info, n, seed));
            alla::Core::set_any_processor_loops(false);
            ASSERT_EQ(any_enc.error_code, -1);
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(any_enc.streams[i], enc.streams[i]) << "stream " << i;
            // Round 0 leaves the streams whole, round 1 cuts one in half and round 2 flips bits at
            // four random places.
            for (int damage = 0; damage < 3; ++damage) {
                // Copied afresh in each round so that damage does not add up.
                Bytes streams[5];
                for (int i = 0; i < 5; ++i)
                    streams[i] = enc.streams[i];
                // With separate streams one of 1 to 4 is hit and stream 0 stays whole; otherwise
                // stream 0 is the one that holds data.
                Bytes& s = streams[separate ? 1 + rng() % 4 : 0];
                if (damage == 1)
                    s.resize(s.size() / 2);
                if (damage == 2)
                    for (int k = 0; k < 4; ++k)
                        s[rng() % s.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                // One line more than was encoded is asked for, so even whole streams take both
                // decoders past the end of the data. Pieces of 5 bytes make them stop and resume
                // often.
                const DecodeResult own = decode_image(info, streams, n + 1, 5);
                alla::Core::set_any_processor_loops(true);
                const DecodeResult any = decode_image(info, streams, n + 1, 5);
                alla::Core::set_any_processor_loops(false);
                // Damaged streams need not fail or give any particular lines; the only demand is
                // that both decoders do the same.
                EXPECT_EQ(own.lines, any.lines);
                EXPECT_EQ(own.line_results, any.line_results);
                EXPECT_EQ(own.terminate_result, any.terminate_result);
                EXPECT_EQ(own.error_code, any.error_code);
            }
        }
}
