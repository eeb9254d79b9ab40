// Truncated and corrupted code streams end in an error (or, for a
// corruption that happens to stay well-formed, in garbage lines), never in
// a hang or a read outside the codec's buffers.  Run under the sanitizers.
#include <gtest/gtest.h>

#include "rast/alla/tests/alla_harness.h"

using namespace alla_test;

namespace {

// All choices come from the caller's generator, so a round number in a failure message identifies
// the case. Adding or removing a draw changes every later round.
alla::Info random_info(std::mt19937& rng, int32_t lines)
{
    static const int32_t depths[] = {1, 4, 8, 16, 24, 32};
    alla::Info info;
    const int32_t bits = depths[rng() % 6];
    info.set_image(1 + static_cast<int32_t>(rng() % 40), lines, bits);
    // Tags and subsampling are tried only at depths of whole bytes. At 1 and 4 bits the test
    // short-circuits and no number is drawn for them.
    if (bits >= 8 && rng() % 2 == 0)
        info.set_tag(1 + static_cast<int32_t>(rng() % 3), static_cast<int32_t>(rng() % 2));
    info.set_aprm_modes(1 + static_cast<int32_t>(rng() % 2), 1 + static_cast<int32_t>(rng() % 4), 6);
    info.set_error_ops(1 + static_cast<int32_t>(rng() % 3), 1 + static_cast<int32_t>(rng() % 3));
    if (rng() % 3 == 0) {
        const int32_t list[5] = {240, 129, 1, 2, 131};
        info.set_aprm_list(list);
    }
    if (rng() % 3 == 0)
        info.set_background(static_cast<int32_t>(rng() & 0xff));
    if (bits >= 8 && rng() % 4 == 0)
        info.set_subsampling(1 + static_cast<int32_t>(rng() % 2), 1 + static_cast<int32_t>(rng() % 2));
    if (rng() % 4 == 0)
        info.set_separate_streams();
    return info;
}

}  // namespace

TEST(AllaFuzz, DamagedStreamsFailCleanly)
{
    std::mt19937 rng(20240601);
    int truncations = 0;
    for (int round = 0; round < 400; ++round) {
        const int32_t lines = 1 + static_cast<int32_t>(rng() % 8);
        const alla::Info info = random_info(rng, lines);
        const Lines image = make_image(info.derive_io_line_bytes(), lines, rng());
        const EncodeResult enc = encode_image(info, image);
        ASSERT_EQ(enc.error_code, -1) << "round " << round;
        // The decoder delivers lines in whole groups of v_sub, so the count is rounded up: 5 lines
        // with v_sub 2 become 6.
        const size_t out_lines = static_cast<size_t>((lines + info.v_sub - 1) / info.v_sub * info.v_sub);
        Bytes streams[5];
        for (int i = 0; i < 5; ++i)
            streams[i] = enc.streams[i];
        const int damage = static_cast<int>(rng() % 3);
        Bytes& victim = streams[0];
        // A stream of one byte or none is not cut, and falls through to the branch that overwrites
        // it with noise.
        if (damage == 0 && victim.size() > 1) {
            // The new size lies between 0 and one less than the old, so at least one byte is lost
            // and the decode has to report an error.
            victim.resize(rng() % victim.size());
            ++truncations;
            const DecodeResult dec = decode_image(info, streams, out_lines, 1 + rng() % 5);
            EXPECT_NE(dec.error_code, -1) << "round " << round << ": a cut stream decoded";
            continue;
        }
        if (damage == 1) {
            // Up to three single-bit flips. Two may hit the same bit and cancel out, which is one
            // reason why no error is demanded below.
            for (int k = 0; k < 3 && !victim.empty(); ++k)
                victim[rng() % victim.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        } else {
            for (uint8_t& b : victim)
                b = static_cast<uint8_t>(rng());
        }
        // The result is dropped on purpose, since damaged code may still be well-formed. Two lines
        // beyond the image are requested to drive the decoder past its end.
        decode_image(info, streams, out_lines + 2, 1 + rng() % 7);
    }
    // About a third of the 400 rounds should cut the stream, so a count this low would mean the
    // check above was hardly exercised.
    EXPECT_GT(truncations, 50);
}

// The decoder takes bytes from its area ahead of need where eight or more
// lie there, and byte by byte near the area's end: a four-sample stream,
// whole or damaged (on separate streams, any of the five), must decode to
// the same lines, answers and error whatever size of reads the user gives
// it.
TEST(AllaFuzz, ReadSizeChangesNothing)
{
    std::mt19937 rng(20261219);
    for (int round = 0; round < 60; ++round) {
        const int32_t lines = 1 + static_cast<int32_t>(rng() % 6);
        alla::Info info;
        info.set_image(40 + static_cast<int32_t>(rng() % 300), lines, 32);
        info.set_aprm_modes(1 + static_cast<int32_t>(rng() % 2), 1 + static_cast<int32_t>(rng() % 4),
                            5 + static_cast<int32_t>(rng() % 2));
        if (rng() % 3 == 0)
            info.set_separate_streams();
        const Lines image = make_image(info.derive_io_line_bytes(), lines, rng(), 4);
        const EncodeResult enc = encode_image(info, image);
        ASSERT_EQ(enc.error_code, -1) << "round " << round;
        Bytes streams[5];
        for (int i = 0; i < 5; ++i)
            streams[i] = enc.streams[i];
        // With separate streams the rounds take turns over the five. Otherwise stream 0 holds the
        // code.
        Bytes& victim = streams[info.separate_streams != 0 ? round % 5 : 0];
        const int damage = static_cast<int>(rng() % 3);
        if (damage == 1 && victim.size() > 1)
            victim.resize(victim.size() / 2 + rng() % (victim.size() / 2));
        else if (damage == 2 && !victim.empty())
            victim[rng() % victim.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // The reference run gets its input in reads as large as the decoder asks for. One line too
        // many is requested, so the answer at the end of the stream is compared too.
        const DecodeResult whole = decode_image(info, streams, static_cast<size_t>(lines) + 1);
        // Reads of 2 stay under the eight bytes that the fast path wants, 9 just exceeds them, and
        // 64 leaves room for several steps between refills.
        for (const size_t chunk : {size_t{2}, size_t{9}, size_t{64}}) {
            const DecodeResult part = decode_image(info, streams, static_cast<size_t>(lines) + 1, chunk);
            EXPECT_EQ(part.error_code, whole.error_code) << "round " << round << ", reads of " << chunk;
            EXPECT_EQ(part.line_results, whole.line_results) << "round " << round << ", reads of " << chunk;
            EXPECT_EQ(part.lines, whole.lines) << "round " << round << ", reads of " << chunk;
            EXPECT_EQ(part.terminate_result, whole.terminate_result) << "round " << round;
        }
        if (damage == 0) {
            // Equality also shows that the surplus call added no line: decode_image leaves a line
            // out only if the call fails with the error set.
            EXPECT_EQ(whole.lines, image) << "round " << round;
        }
    }
}
