// Parameter checks, derived values, setters, memory sizes and allocation
// failures of the line-image codec.
#include <gtest/gtest.h>

#include <functional>

#include "rast/alla/tests/alla_harness.h"

using namespace alla_test;

namespace {

// The error record stays with the caller: tests pass the address of a local and read the code from
// it later, so it must outlive the info and the cores built from it.
alla::Info base_info(alla::Error* error, int32_t width = 16, int32_t bits = 8)
{
    alla::Info info;
    info.set_image(width, 4, bits);
    info.set_error_record(error);
    return info;
}

}  // namespace

TEST(AllaInfo, DefaultsNormaliseToTheRunTableLimit)
{
    alla::Error error;
    alla::Info info = base_info(&error, 37);
    EXPECT_STREQ(alla::version(), "2.4.2");
    ASSERT_TRUE(info.normalize_alla_info());
    EXPECT_TRUE(error.ok());
    // With max_run left at its default, normalisation fills in the most that run table 1 allows;
    // table 2 gives 1040 below.
    EXPECT_EQ(info.max_run, 17057);
    EXPECT_EQ(info.units_per_line, 37);
    EXPECT_EQ(info.derive_samples_per_pixel(), 1);
    const int32_t list[5] = {1, 129, 128, 130, 131};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(info.aprm_list[i], list[i]);

    alla::Info two = base_info(&error);
    // This setter picks the limit along with the run table, so max_run is already 1040 here
    // without normalisation. A caller with its own max_run has to set it after the modes.
    two.set_aprm_modes(2, 1, 5);
    EXPECT_EQ(two.max_run, 1040);
    alla::Info big = base_info(&error);
    // Too large a value is lowered to the table's limit, not refused; a negative one is refused
    // with 112, as a later test expects.
    big.set_max_run(20000);
    ASSERT_TRUE(big.normalize_alla_info());
    EXPECT_EQ(big.max_run, 17057);
    // A zero run table is defaulted after the limit was chosen.
    alla::Info zero = base_info(&error);
    // Writing the field directly leaves max_run to normalisation. The expected pair, table 1 with
    // limit 1040, pins the order of its steps: had the table been defaulted first, the limit would
    // be 17057.
    zero.run_table = 0;
    ASSERT_TRUE(zero.normalize_alla_info());
    EXPECT_EQ(zero.run_table, 1);
    EXPECT_EQ(zero.max_run, 1040);
}

TEST(AllaInfo, DerivedValuesFollowDepthTagAndPattern)
{
    // The first seven fields are inputs and the last four are the expected results, filled by
    // position, so the order of the fields matters.
    struct Case {
        int32_t bits, tag, h, v, chroma, transform, width;
        int32_t samples, units, pixel_bytes, io_bytes;
    };
    // Packed depths count whole bytes as units: 17 pixels of 2 bits are 34 bits, hence 5. With 2x2
    // subsampling and a transform, layout 1 puts four lumas and two chromas in one unit, six
    // samples, and 5 pixels make 3 units. Layout 2 splits the same six over two units, so there
    // are 6 units of three samples, or four with a tag. The io line stays width times pixel bytes
    // whatever the pattern.
    const Case cases[] = {
        {1, 0, 1, 1, 0, 0, 17, 1, 3, 1, 3},     {2, 0, 1, 1, 0, 0, 17, 1, 5, 1, 5},
        {4, 0, 1, 1, 0, 0, 17, 1, 9, 1, 9},     {8, 2, 1, 1, 0, 0, 5, 2, 5, 2, 10},
        {16, 1, 1, 1, 0, 0, 5, 3, 5, 3, 15},    {24, 0, 2, 1, 0, 0, 5, 3, 3, 3, 15},
        {32, 3, 2, 2, 0, 0, 5, 5, 3, 5, 25},    {24, 0, 1, 1, 1, 1, 5, 3, 5, 3, 15},
        {24, 0, 2, 2, 1, 1, 5, 6, 3, 3, 15},    {24, 1, 2, 2, 2, 1, 5, 4, 6, 4, 20},
        {24, 0, 2, 1, 1, 2, 5, 4, 3, 3, 15},    {24, 0, 1, 2, 2, 1, 5, 2, 10, 3, 15},
        {24, 0, 2, 1, 2, 1, 5, 2, 6, 3, 15},
    };
    for (const Case& c : cases) {
        alla::Info info;
        info.set_image(c.width, 1, c.bits);
        info.set_tag(c.tag, 0);
        info.set_subsampling(c.h, c.v);
        info.set_chroma_layout(c.chroma);
        info.set_colour_transform(c.transform);
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " pattern " << std::hex
                                        << alla::sample_pattern(info));
        EXPECT_EQ(info.derive_samples_per_pixel(), c.samples);
        EXPECT_EQ(info.derive_units_per_line(), c.units);
        EXPECT_EQ(info.derive_pixel_bytes(), c.pixel_bytes);
        EXPECT_EQ(info.derive_io_line_bytes(), c.io_bytes);
    }
}

TEST(AllaInfo, NormalisationRefusesEachBadParameter)
{
    struct Case {
        const char* what;
        // Applied to an otherwise valid info, so the refusal comes from this change alone. Many
        // cases write the field itself, because a setter may report a bad value with its own code,
        // as set_differ does with 110.
        std::function<void(alla::Info&)> set;
        int32_t code;
    };
    // The code tells the group at fault: 111 for the image and tag shape, 112 for the coding
    // parameters, 113 for subsampling, layout, transform and stream combinations.
    const Case cases[] = {
        {"image_bit 12", [](alla::Info& i) { i.image_bit = 12; }, 111},
        {"tag_bits 4", [](alla::Info& i) { i.set_tag(4, 0); }, 111},
        {"tag_first 2", [](alla::Info& i) { i.set_tag(1, 2); }, 111},
        {"ihdr_option 196", [](alla::Info& i) { i.set_ihdr_option(196); }, 111},
        {"width 0", [](alla::Info& i) { i.width = 0; }, 111},
        {"tag on packed pixels", [](alla::Info& i) { i.image_bit = 4; i.set_tag(1, 0); }, 111},
        {"kind 33", [](alla::Info& i) { i.aprm_list[1] = 33; }, 112},
        {"kind 132", [](alla::Info& i) { i.aprm_list[2] = 132; }, 112},
        {"kind 241", [](alla::Info& i) { i.aprm_list[4] = 241; }, 112},
        {"differ 5", [](alla::Info& i) { i.differ = 5; }, 112},
        {"differ past the list", [](alla::Info& i) {
             // The list ends at its first 255, so it has one entry here. Slot 1, just after it, is
             // still accepted for differ; slot 2 is not.
             const int32_t l[5] = {1, 255, 0, 0, 0};
             i.set_aprm_list(l);
             i.differ = 2;
         }, 112},
        {"negative max_run", [](alla::Info& i) { i.max_run = -1; }, 112},
        {"error_op 4", [](alla::Info& i) { i.error_op = 4; }, 112},
        {"tag_error_op 4", [](alla::Info& i) { i.tag_error_op = 4; }, 112},
        {"run_table 3", [](alla::Info& i) { i.run_table = 3; }, 112},
        {"error_table 5", [](alla::Info& i) { i.error_table = 5; }, 112},
        {"marker_table 7", [](alla::Info& i) { i.marker_table = 7; }, 112},
        {"transform on 32 bits", [](alla::Info& i) {
             // The same layout and transform are accepted at 24 bits, which leaves the depth as
             // the reason for the refusal.
             i.image_bit = 32;
             i.set_colour_transform(1);
             i.set_chroma_layout(1);
         }, 113},
        {"h_sub 2 on 4 bits", [](alla::Info& i) { i.image_bit = 4; i.set_subsampling(2, 1); }, 113},
        {"chroma without transform", [](alla::Info& i) { i.set_chroma_layout(1); }, 113},
        {"h_sub 3", [](alla::Info& i) { i.set_subsampling(3, 1); }, 113},
        {"separate streams with six colour samples", [](alla::Info& i) {
             i.image_bit = 24;
             i.set_subsampling(2, 2);
             i.set_chroma_layout(1);
             i.set_colour_transform(1);
             i.set_separate_streams();
         }, 113},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alla::Error error;
        alla::Info info = base_info(&error);
        c.set(info);
        EXPECT_FALSE(info.normalize_alla_info());
        EXPECT_EQ(error.code(), c.code);
        // A core refuses the same parameters with its own code.
        alla::Error core_error;
        // A fresh record takes over, so the code left by normalisation cannot be mistaken for the
        // core's. The failed core is still an object that can be called, and it answers -1.
        info.set_error_record(&core_error);
        alla::CoreEnc enc(info);
        EXPECT_EQ(core_error.code(), 160);
        EXPECT_STREQ(core_error.message(), "Core::Core(): bad alloc");
        EXPECT_EQ(enc.encode_line(), -1);
    }
}

TEST(AllaInfo, SettersOfListsDifferAndProfiles)
{
    alla::Error error;
    alla::Info info = base_info(&error);
    // Whatever follows the first 255 is overwritten with 255, so the 7 in slot 2 must not survive.
    const int32_t list[5] = {1, 255, 7, 7, 7};
    info.set_aprm_list(list);
    EXPECT_EQ(info.aprm_list[2], 255);
    // The setter reports slot 1 as bad since it is empty, yet stores it all the same.
    // Normalisation then accepts that value, so the record is cleared in between.
    info.set_differ(1);
    EXPECT_EQ(error.code(), 110);
    EXPECT_STREQ(error.message(), "Info::set_differ(): bad differer");
    EXPECT_EQ(info.differ, 1);
    error.clear();
    // differ may name the empty slot just after the list.
    EXPECT_TRUE(info.normalize_alla_info());

    alla::Info v1;
    v1.set_error_record(&error);
    // The version 1 defaults need an image first; without one the call reports 114. The same info
    // is usable again once the image is set.
    v1.set_v1_default();
    EXPECT_EQ(error.code(), 114);
    error.clear();
    v1.set_image(8, 1, 16);
    // The second argument, 9, ends up in the last list slot.
    v1.set_v1_preset(1, 9);
    EXPECT_TRUE(error.ok());
    EXPECT_EQ(v1.background, 255);
    EXPECT_EQ(v1.marker_table, 5);
    EXPECT_EQ(v1.error_op, 2);
    EXPECT_EQ(v1.differ, 3);
    EXPECT_EQ(v1.error_table, 3);
    EXPECT_EQ(v1.run_table, 2);
    EXPECT_EQ(v1.aprm_list[4], 9);

    alla::AprmValues a{};
    a.max_run = 99;
    for (int i = 0; i < 5; ++i)
        a.aprm_list[i] = i + 2;
    a.differ = 2;
    a.error_op = 3;
    a.tag_error_op = 1;
    a.run_table = 2;
    a.error_table = 4;
    a.marker_table = 5;
    // Index 0 is the tag's background and index 1 the colour's; swapping them would go unnoticed
    // if both held the same number.
    a.background[0] = 3;
    a.background[1] = 200;
    info.set_aprm_record(a);
    EXPECT_EQ(info.background_tag, 3);
    EXPECT_EQ(info.background, 200);
    EXPECT_EQ(info.aprm_list[4], 6);
    alla::BprmValues b;
    b.clear();
    b.h_sub = 2;
    // The record is taken over as it stands, so v_sub is 0 until normalisation turns it into 1.
    info.set_bprm_record(b);
    EXPECT_EQ(info.h_sub, 2);
    EXPECT_EQ(info.v_sub, 0);
    EXPECT_TRUE(info.normalize_alla_info());
    EXPECT_EQ(info.v_sub, 1);
}

// The memory-size functions must equal what a core really takes through
// its allocator, piece by piece, for the parameters they describe.
TEST(AllaInfo, MemorySizesMatchTheAllocations)
{
    struct Case {
        int32_t width, bits, tag;
        uint8_t separate;
    };
    const Case cases[] = {{1, 8, 0, 0}, {4960, 32, 0, 1}, {100, 24, 0, 0}, {33, 1, 0, 1},
                          {7, 16, 2, 0}, {9, 32, 1, 1},   {4960, 8, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.bits << " tag " << c.tag);
        for (bool encoder : {true, false}) {
            CountingAllocator counter;
            alla::Error error;
            alla::Info info = base_info(&error, c.width, c.bits);
            info.set_tag(c.tag, 0);
            if (c.separate)
                info.set_separate_streams();
            info.set_allocator(&counter.hooks);
            // Room for either core, aligned for any ordinary type. Placement new keeps the core
            // object itself out of the counter, which then sees only what the core asks of its
            // allocator.
            alignas(alignof(std::max_align_t)) unsigned char memory[sizeof(alla::CoreEnc) + sizeof(alla::CoreDec)];
            alla::Core* core = encoder ? static_cast<alla::Core*>(new (memory) alla::CoreEnc(info))
                                       : static_cast<alla::Core*>(new (memory) alla::CoreDec(info));
            ASSERT_TRUE(error.ok()) << error.message();
            const int64_t size =
                encoder ? alla::encoder_memory_size(c.width, c.bits, c.tag, 0, 0, c.separate, 1)
                        : alla::decoder_memory_size(c.width, c.bits, c.tag, 0, 0, c.separate, 1);
            EXPECT_EQ(static_cast<int64_t>(counter.live_bytes), size);
            // Rounded sizes and the core itself only add room.
            const int64_t pool =
                encoder ? alla::encoder_memory_size(c.width, c.bits, c.tag, 1, 0, c.separate, 4)
                        : alla::decoder_memory_size(c.width, c.bits, c.tag, 1, 0, c.separate, 4);
            EXPECT_GE(pool, size + static_cast<int64_t>(encoder ? sizeof(alla::CoreEnc) : sizeof(alla::CoreDec)));
            // Placement new leaves destruction to the test. It has to happen here, while the
            // counter and the buffer still exist and before the live bytes are compared with zero.
            core->~Core();
            EXPECT_EQ(counter.live_bytes, 0u);
        }
    }
}

// Every allocation a core makes may fail: the core then reports its
// construction failure, refuses to work and leaks nothing.
TEST(AllaInfo, EachFailedAllocationIsReportedAndCleanedUp)
{
    for (bool encoder : {true, false}) {
        // A first construction only counts the allocations; the loop below then repeats it once
        // per allocation and makes a different one fail each time.
        CountingAllocator probe;
        {
            alla::Error error;
            alla::Info info = base_info(&error);
            info.set_separate_streams();
            info.set_allocator(&probe.hooks);
            if (encoder)
                alla::CoreEnc enc(info);
            else
                alla::CoreDec dec(info);
        }
        // Guards the loop too: with a count of zero it would run no case and the test would pass
        // without checking anything.
        ASSERT_GT(probe.count, 10);
        for (int n = 0; n < probe.count; ++n) {
            SCOPED_TRACE(testing::Message() << (encoder ? "encoder" : "decoder") << " allocation " << n);
            CountingAllocator counter;
            // Counted from zero, so n = 0 fails the very first allocation, which is reported as
            // 160; later ones give 46 for an encoder and 35 for a decoder.
            counter.fail_at = n;
            alla::Error error;
            alla::Info info = base_info(&error);
            info.set_separate_streams();
            info.set_allocator(&counter.hooks);
            // The core lives only inside this branch, so its destructor has run by the time the
            // live bytes are checked.
            if (encoder) {
                alla::CoreEnc enc(info);
                EXPECT_EQ(error.code(), n == 0 ? 160 : 46);
                EXPECT_EQ(enc.encode_line(), -1);
                EXPECT_EQ(enc.terminate(), -1);
            } else {
                alla::CoreDec dec(info);
                EXPECT_EQ(error.code(), n == 0 ? 160 : 35);
                EXPECT_EQ(dec.decode_line(), -1);
            }
            EXPECT_EQ(counter.live_bytes, 0u);
        }
    }
}

TEST(AllaInfo, SecondRecentColourReferer)
{
    alla::Error error;
    alla::Info info = base_info(&error);
    // Entry 240 appears twice. Normalisation lets this pass; it is the Lrle constructor that finds
    // the repetition and reports 190.
    const int32_t list[5] = {240, 1, 240, 255, 255};
    info.set_aprm_list(list);
    ASSERT_TRUE(info.normalize_alla_info());
    // No core is built here, so the layout values Lrle works from are filled in by hand: one
    // sample and one byte per unit, thus as many line bytes as units, 16.
    info.samples_per_pixel = info.bytes_per_unit = 1;
    info.margin_bytes = 35;
    info.left_margin_bytes = 32;
    info.line_bytes = info.units_per_line;
    alla::Lrle lrle(info, true);
    EXPECT_FALSE(lrle.ok());
    EXPECT_EQ(error.code(), 190);
    EXPECT_STREQ(error.message(), "Lrle::apply_initial_order(): RUC defined doubly");
}
