// Bit-exact codes of the tables and the code buffers, checked against code
// strings written out by hand from the table definitions.
#include <gtest/gtest.h>

#include <functional>

#include "rast/alla/tests/alla_harness.h"

using namespace alla_test;

namespace {

// Parameters as a core would complete them for a coder under test.
alla::Info coder_info(alla::Error* error, bool encoder, int run_table = 1, int error_table = 1,
                      int marker_table = 6, int tag_bits = 0, int bits = 8)
{
    alla::Info info;
    info.set_image(8, 1, bits);
    info.set_tag(tag_bits, 0);
    info.set_aprm_modes(run_table, error_table, marker_table);
    info.set_error_record(error);
    // These fields are filled by hand because the tests build coders and buffers directly, with no
    // core to do it. The 1024-byte code buffer is the block size that the AllaCodeBuffer tests
    // count on.
    info.samples_per_pixel = info.derive_samples_per_pixel();
    info.bytes_per_unit = info.samples_per_pixel;
    info.code_buffer_bytes = 1024;
    EXPECT_TRUE(info.normalize_alla_info());
    // Encoder tables have one entry per symbol: 256 for the byte values, 8 for marker table 6 so
    // that EOB, marker 7, has a place, and 1 << tag_bits for tags, which is 8 for three tag bits.
    // The decoder gets 64 for each table instead.
    const int32_t enc_sizes[5] = {7, 256, 256, marker_table == 5 ? 3 : 8, 1 << tag_bits};
    for (int i = 0; i < 5; ++i)
        info.table_sizes[i] = encoder ? enc_sizes[i] : 64;
    return info;
}

// Takes a copy of the parameters and points it at its own error record and sink. Tests must
// therefore look at f.error, not at the record first given to coder_info. A copied or moved
// fixture would still point into the old one, so keep it where it was built.
struct EncFixture {
    alla::Error error;
    Sink sink;
    alla::Info info;
    explicit EncFixture(alla::Info i) : info(i)
    {
        info.set_error_record(&error);
        info.set_callbacks(nullptr, nullptr, &Sink::write, &sink);
    }
};

// The bit string as a stream holds it: padded with 1-bits to a byte.
std::string padded(std::string s)
{
    while (s.size() % 8 != 0)
        s += "1";
    return s;
}

// Codes sit in the coder until a block fills, so the flush has to come before the sink is read.
// The result covers all bytes the sink has received, not just those of this flush.
std::string flushed(alla::HuffmanEnc& enc, Sink& sink)
{
    enc.flush_all();
    return to_bits(sink.bytes);
}

}  // namespace

TEST(AllaCodes, EncoderWritesTheTableCodes)
{
    struct Case {
        const char* what;
        int run_table, error_table, marker_table, tag_bits;
        std::function<void(alla::HuffmanEnc&)> code;
        std::string expected;
    };
    // The values are copied into a vector because the array behind an initializer_list does not
    // outlive the call, while the returned function runs later. At most 8 values fit in b, and the
    // bytes not given are zero.
    auto literal = [](std::initializer_list<uint8_t> list) {
        return [bytes = std::vector<uint8_t>(list)](alla::HuffmanEnc& e) {
            uint8_t b[8] = {};
            int i = 0;
            for (uint8_t v : bytes)
                b[i++] = v;
            e.encode_order(5);
            e.encode_literal(b);
        };
    };
    // Expected strings are split by field: order code, length or error prefix, then extra bits. In
    // run table 1 the prefix 111110 starts at 162, so 300 is 162 + 138 (010001010) and 255 is 162
    // + 93 (001011101). The longest run is 674 + 16383 = 17057, and in table 2 it is 17 + 1023 =
    // 1040. Some strings already carry part or all of the closing 1-bits, and padded() adds only
    // what is lacking.
    const Case cases[] = {
        {"run 300, order 0", 1, 1, 6, 0, [](alla::HuffmanEnc& e) { e.encode_run(0, 300); },
         "0" "111110" "010001010"},
        {"run 255 from the lookup", 1, 1, 6, 0, [](alla::HuffmanEnc& e) { e.encode_run(2, 255); },
         "11100" "111110" "001011101" "1"},
        {"longest run of table 1", 1, 1, 6, 0, [](alla::HuffmanEnc& e) { e.encode_run(0, 17057); },
         "0" "111111" "11111111111111" "111"},
        {"longest run of table 2", 2, 1, 6, 0, [](alla::HuffmanEnc& e) { e.encode_run(1, 1040); },
         "110" "11111" "1111111111"},
        {"run 3 of table 2", 2, 1, 6, 0, [](alla::HuffmanEnc& e) { e.encode_run(4, 3); },
         "11110" "110" "0"},
        {"error -1, table 1", 1, 1, 6, 0, literal({0xff}), "10" "010" "111"},
        {"error 5, table 2", 1, 2, 6, 0, literal({5}), "10" "100" "0" "1" "1"},
        {"error -70, table 2", 1, 2, 6, 0, literal({static_cast<uint8_t>(-70)}),
         "10" "11111" "1" "000000"},
        {"error -128 and 3, table 3", 1, 3, 6, 0,
         [](alla::HuffmanEnc& e) {
             // As a signed byte 0x80 is -128, which has the code 0111 to itself because the seven
             // magnitude bits of the long form stop at 127. The 3 that follows uses that form: 1,
             // sign 0, then 0000011.
             uint8_t b[8] = {0x80};
             e.encode_order(5);
             e.encode_literal(b);
             b[0] = 3;
             e.encode_order(5);
             e.encode_literal(b);
         },
         "10" "0111" "10" "1" "0" "0000011" "1111"},
        {"error -1, table 4", 1, 4, 6, 0, literal({0xff}), "10" "1" "0000000" "111111"},
        {"tag 3 of two tag bits, tag last", 1, 1, 6, 2, literal({0, 3}), "10" "000" "111"},
        {"tag 5 of three tag bits", 1, 1, 6, 3, literal({0, 5}), "10" "000" "110" "1" "1111111"},
        {"EOI, marker table 6", 1, 1, 6, 0, [](alla::HuffmanEnc& e) { e.encode_marker(2); },
         "11111" "100" "0010" "1111"},
        {"EOB, marker table 6", 1, 1, 6, 0, [](alla::HuffmanEnc& e) { e.encode_marker(7); },
         "11111" "101" "0100" "1111"},
        {"EOI, marker table 5", 1, 1, 5, 0, [](alla::HuffmanEnc& e) { e.encode_marker(2); },
         "11111" "111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alla::Error error;
        EncFixture f(coder_info(&error, true, c.run_table, c.error_table, c.marker_table, c.tag_bits,
                                c.tag_bits != 0 ? 8 : 8));
        alla::HuffmanEnc enc(f.info);
        // A failed ASSERT leaves the whole test, so later cases do not run, while a failed EXPECT
        // lets them go on.
        ASSERT_TRUE(enc.ok());
        c.code(enc);
        EXPECT_EQ(flushed(enc, f.sink), padded(c.expected));
        // Looked at after the flush, so that an error raised while writing out is caught too.
        EXPECT_TRUE(f.error.ok());
    }
}

TEST(AllaCodes, DecoderReadsTheTableCodes)
{
    struct Case {
        const char* what;
        int run_table, error_table, marker_table, tag_bits;
        std::string code;
        // Kinds 0 to 4 are runs with the length as value, and 6 is a marker with its number. Kind
        // 5 is a literal: its second number is a placeholder and the expected bytes start at the
        // third.
        std::vector<std::vector<int>> symbols;  // kind, value or first bytes
    };
    // Errors are expected as unsigned bytes, so -3 appears as 0xfd: in table 3 it is 1, sign 1,
    // then 0000011.
    const Case cases[] = {
        {"run 300 then run 1", 1, 1, 6, 0, "0 111110 010001010  110 00", {{0, 300}, {1, 1}}},
        {"run 1040 of table 2", 2, 1, 6, 0, "0 11111 1111111111", {{0, 1040}}},
        {"literals of table 3", 1, 3, 6, 0, "10 0111  10 1 1 0000011  10 000 1",
         {{5, 0, 0x80}, {5, 0, 0xfd}, {5, 0, 2}}},
        {"literal of table 2", 1, 2, 6, 0, "10 100 0 1", {{5, 0, 5}}},
        {"tag of three tag bits", 1, 1, 6, 3, "10 010 101 1", {{5, 0, 0xff, 3}}},
        {"EOB", 1, 1, 6, 0, "11111 101 0100", {{6, 7}}},
        {"marker 5 under table 5", 1, 1, 5, 0, "11111 10  11111 111", {{6, 3}, {6, 2}}},
        // Under table 6 a marker code opening with neither 100 nor 101 is
        // marker 0 and takes no further bits.
        {"stray marker code", 1, 1, 6, 0, "11111  110 00", {{6, 0}, {1, 1}}},
        {"marker 15 is read as such", 1, 1, 6, 0, "11111 100 1111", {{6, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alla::Error error;
        alla::Info info = coder_info(&error, false, c.run_table, c.error_table, c.marker_table, c.tag_bits);
        // The sixteen extra 1-bits feed the decoder's look-ahead. Without them it could run out of
        // input behind the last code and set an error, though every symbol had been read
        // correctly.
        const Bytes data = bits(c.code + " 11111111 11111111");
        CodeSource source;
        source.data = data.data();
        source.size = data.size();
        info.set_callbacks(&CodeSource::read, &source, nullptr, nullptr);
        alla::HuffmanDec dec(info);
        ASSERT_TRUE(dec.ok());
        for (const auto& want : c.symbols) {
            alla::SymbolRecord s;
            dec.read_symbol(&s);
            EXPECT_EQ(s.kind, want[0]);
            if (want[0] == 5) {
                for (size_t b = 2; b < want.size(); ++b)
                    EXPECT_EQ(s.bytes[b - 2], want[b]) << "byte " << b - 2;
            } else {
                EXPECT_EQ(s.value, want[1]);
            }
        }
        EXPECT_TRUE(error.ok());
    }
}

// The decoder's loop of whole entries takes a literal's entry without a
// test of its length, and a run's kind as an index below 8: every order
// code of both order tables fits the entry, so no literal's entry may be
// one that does not fit (length 0), and every kind is an order value.
TEST(AllaCodes, EveryLiteralEntryHoldsItsLength)
{
    for (int separate = 0; separate < 2; ++separate)
        for (int run_table = 1; run_table <= 2; ++run_table)
            for (int error_table = 1; error_table <= 4; ++error_table) {
                alla::Error error;
                alla::Info info = coder_info(&error, false, run_table, error_table);
                if (separate != 0)
                    info.set_separate_streams();
                // The tables are made with the decoder; nothing is read.
                alla::HuffmanDec dec(info);
                ASSERT_TRUE(dec.ok());
                // The second pass sees the other order table, because toggle_order() at the end of
                // the first switches it. The pointer is fetched anew each time for that reason.
                for (int order = 0; order < 2; ++order) {
                    const alla::OrderRunEntry* t = dec.order_runs();
                    ASSERT_NE(t, nullptr);
                    int literals = 0;
                    for (uint32_t p = 0; p < (1u << alla::kPairBits); ++p) {
                        // kWithPair is a flag on top of the kind and must be masked off before the
                        // kind is compared.
                        const int kind = t[p].kind & ~alla::kWithPair;
                        EXPECT_TRUE(kind >= 0 && kind <= alla::kOrderMarker) << p;
                        // On separate streams no entry may carry the pair flag.
                        EXPECT_TRUE(separate == 0 || (t[p].kind & alla::kWithPair) == 0) << p;
                        if (kind != alla::kOrderLiteral)
                            continue;
                        ++literals;
                        EXPECT_NE(t[p].length, 0) << separate << run_table << error_table << order << " " << p;
                    }
                    // Without this the test would pass on a table with no literal entry at all.
                    EXPECT_GT(literals, 0);
                    dec.toggle_order();
                }
            }
}

// The codes show which order table is in use: a literal's order code is 10 in the first and 0 in
// the second, and order 0 is the reverse. Switching is expected only at end_line(), where marker 0
// announces it.
TEST(AllaCodes, OrderTableSwitchesAfterNineMoreLiteralsOrRuns)
{
    alla::Error error;
    EncFixture f(coder_info(&error, true));
    alla::HuffmanEnc enc(f.info);
    uint8_t zero[8] = {};
    // Eight more literals than runs switch nothing.
    for (int i = 0; i < 8; ++i) {
        enc.encode_order(5);
        enc.encode_literal(zero);
    }
    enc.end_line();
    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected += "10000";
    // Nine switch to order table 2 with marker 0 ...
    for (int i = 0; i < 9; ++i) {
        enc.encode_order(5);
        enc.encode_literal(zero);
        expected += "10000";
    }
    enc.end_line();
    expected += "11111" "1000000";
    enc.encode_order(5);
    enc.encode_literal(zero);
    expected += "0000";  // literal is "0" in order table 2
    // ... and nine order-0 runs more than literals switch back.
    for (int i = 0; i < 10; ++i) {
        enc.encode_run(0, 1);
        expected += "10" "00";
    }
    enc.end_line();
    expected += "11111" "1000000";
    // Order 0 is back to the one-bit code, which proves the return to the first table.
    enc.encode_run(0, 1);
    expected += "0" "00";
    while (expected.size() % 8 != 0)
        expected += "1";
    EXPECT_EQ(flushed(enc, f.sink), expected);
}

TEST(AllaCodeBuffer, FullBlocksAreHandedOverExactlyWhenFull)
{
    alla::Error error;
    EncFixture f(coder_info(&error, true));
    alla::OutCodeBuffer out(f.info, &f.sink);
    out.set_callback(&Sink::write, &f.sink);
    for (int i = 0; i < 1024; ++i)
        out.put_bits(8, static_cast<uint32_t>(i & 0xff));
    // The full block goes out with the 1024th byte, before any flush.
    EXPECT_EQ(f.sink.calls, (std::vector<int>{1024}));
    EXPECT_EQ(out.flush_buffer(), 1024);
    // Flushing with nothing left still makes a call, of length 0, and the returned total stays
    // 1024.
    EXPECT_EQ(f.sink.calls, (std::vector<int>{1024, 0}));
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(f.sink.bytes[static_cast<size_t>(i)], i & 0xff);

    // Words straddling the block end are split around the hand-over.
    Sink sink2;
    alla::OutCodeBuffer out2(f.info, &sink2);
    out2.set_callback(&Sink::write, &sink2);
    // One byte ahead of the words puts them out of step with the block: word i fills bytes 1 + 4i
    // to 4 + 4i, so word 255 lies on bytes 1021 to 1024 and is cut after its third byte.
    out2.put_bits(8, 0xab);
    for (int i = 0; i < 256; ++i)
        out2.put_bits(32, 0x01020304u + static_cast<uint32_t>(i));
    out2.put_bits(3, 5);
    // 8 + 256 * 32 + 3 bits make 8203, or 1025 whole bytes and three bits. The partly filled byte
    // is counted even before the flush.
    EXPECT_EQ(out2.written_bytes(), 1026);
    EXPECT_EQ(out2.flush_buffer(), 1026);
    ASSERT_EQ(sink2.bytes.size(), 1026u);
    EXPECT_EQ(sink2.calls, (std::vector<int>{1024, 2}));
    EXPECT_EQ(sink2.bytes[1021], 0x01);  // first byte of the last word
    // The last word is 0x01020304 + 255 = 0x01020403, and its final byte 03 opens the second
    // block.
    EXPECT_EQ(sink2.bytes[1024], 0x03 + 0);
    EXPECT_EQ(sink2.bytes[1025], 0xbf);  // 101 then five 1-bits
}

TEST(AllaCodeBuffer, ShortCallbacksAreReported)
{
    alla::Error error;
    EncFixture f(coder_info(&error, true));
    // The sink answers 100 to the hand-over of 1024 bytes, and that mismatch is what raises error
    // 180.
    f.sink.accept_limit = 100;
    alla::OutCodeBuffer out(f.info, &f.sink);
    out.set_callback(&Sink::write, &f.sink);
    for (int i = 0; i < 1030; ++i)
        out.put_bits(8, 1);
    EXPECT_EQ(f.error.code(), 180);
    EXPECT_STREQ(f.error.message(), "CodeBuffer::write_byte(): callback_out returns bad bytes");
    f.error.clear();
    // Six of the 1030 bytes are still buffered. A limit of 100 would take them in full, so it
    // drops to 0 to make the flush fail as well.
    f.sink.accept_limit = 0;
    EXPECT_EQ(out.flush_buffer(), -1);
    EXPECT_EQ(f.error.code(), 171);
}

TEST(AllaCodeBuffer, ByteAtATimeInputAsksAgainAtTheNextPosition)
{
    alla::Error error;
    alla::Info info = coder_info(&error, false);
    const Bytes data = {0x12, 0x34, 0x56, 0x78, 0x9a};
    CodeSource source;
    source.data = data.data();
    source.size = data.size();
    source.chunk = 1;
    alla::InCodeBuffer in(info, &source);
    in.set_callback(&CodeSource::read, &source);
    // The first two asks show that a short read is followed by another into the rest of the same
    // area: one byte arrived, so the next goes to offset 1 with room for 1023.
    EXPECT_EQ(in.get_bits(16), 0x1234u);
    ASSERT_GE(source.asks.size(), 2u);
    EXPECT_EQ(source.asks[0], (std::pair<size_t, int>{0, 1024}));
    EXPECT_EQ(source.asks[1], (std::pair<size_t, int>{1, 1023}));
    EXPECT_EQ(in.get_bits(4), 0x5u);
    EXPECT_EQ(in.get_bits(12), 0x678u);
    EXPECT_EQ(in.get_bits(8), 0x9au);
    EXPECT_TRUE(error.ok());
    EXPECT_EQ(in.consumed_bytes(), 5);
    EXPECT_EQ(in.unread_bytes(), 0);
    // The look-ahead may reach past the end, but not without end.
    in.get_bits(6);
    EXPECT_TRUE(error.ok());
    // Up to 64 further bits are requested. The error must appear within them, and the loop stops
    // as soon as it does.
    for (int i = 0; i < 4 && error.ok(); ++i)
        in.get_bits(16);
    EXPECT_EQ(error.code(), 181);
    EXPECT_STREQ(error.message(), "CodeBuffer::read_2Bytes(): callback_in returns 0 byte");
}

TEST(AllaCodeBuffer, EmptyInputIsAnErrorAtOnce)
{
    alla::Error error;
    alla::Info info = coder_info(&error, false);
    CodeSource source;
    alla::InCodeBuffer in(info, &source);
    in.set_callback(&CodeSource::read, &source);
    // Even six bits fail here, whereas the same request passes in the test above once real bytes
    // have been read.
    in.get_bits(6);
    EXPECT_EQ(error.code(), 181);
}
