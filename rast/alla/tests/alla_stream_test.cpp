// Markers, strips, stream routing and every refusal of the encoder and
// decoder cores.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "rast/alla/tests/alla_harness.h"

using namespace alla_test;

namespace {

// The second argument to set_image stays 1 although tests code up to 40 lines with this
// description, so it does not limit how many lines a test may feed in.
alla::Info plain(int32_t width, int32_t bits = 8)
{
    alla::Info info;
    info.set_image(width, 1, bits);
    return info;
}

// Decodes a hand-made stream of an 8-bit, four-pixel image.
struct HandDecode {
    // The decoder gets the addresses of error, source and sink, and dec points into memory, so an
    // object of this type has to stay where it was built; a copy would share one decoder and
    // destroy it twice.
    alla::Error error;
    Bytes data;
    CodeSource source;
    Sink sink;
    alla::CoreDec* dec = nullptr;
    alignas(alla::CoreDec) unsigned char memory[sizeof(alla::CoreDec)];
    HandDecode(const std::string& code, alla::Info info = plain(4))
    {
        // The packed bytes are kept in a member because source only points at them, and they have
        // to last as long as the decoder reads.
        data = bits(code);
        source.data = data.data();
        source.size = data.size();
        info.set_error_record(&error);
        info.set_callbacks(&CodeSource::read, &source, &Sink::write, &sink);
        // The decoder can only be built once the description is complete, which happens in this
        // body and not in an initialiser list, hence the placement new into the aligned member
        // storage.
        dec = new (memory) alla::CoreDec(info);
    }
    // Placement new has no matching delete: the destructor is called by hand, and the storage goes
    // away with the struct.
    ~HandDecode() { dec->~CoreDec(); }
};

}  // namespace

TEST(AllaMarkers, EveryMarkerKindRoundTrips)
{
    alla::Info info = plain(20);
    const Lines input = make_image(20, 10, 5);
    // The key is the index of the input line the action goes with; lines without an entry are
    // coded with no marker.
    std::map<size_t, LineAction> actions;
    actions[1].marker = alla::kMarkerLineStart;
    actions[2].has_text = true;
    actions[2].text = "hello";
    actions[3].marker = alla::kMarkerRaw;
    actions[4].marker = alla::kMarkerCpy;
    actions[5].marker = alla::kMarkerFil;
    actions[5].fill = 0xff;
    actions[6].marker = alla::kMarkerEob;
    // A text flag with an empty string is a case of its own: the decoder must still report a text,
    // which is why "" is expected in the list at the end.
    actions[7].has_text = true;
    const EncodeResult enc = encode_image(info, input, actions);
    ASSERT_EQ(enc.error_code, -1);

    Lines want;
    for (size_t i = 0; i < input.size(); ++i) {
        want.push_back(input[i]);
        if (i == 4)
            want.push_back(input[4]);
        if (i == 5)
            want.push_back(Bytes(20, 0xff));
    }
    // The decoder has to be asked for the added lines as well, so the count comes from want (12)
    // and not from input (10).
    const DecodeResult dec = decode_image(info, enc.streams, want.size());
    ASSERT_EQ(dec.error_code, -1);
    EXPECT_EQ(dec.terminate_result, 0);
    EXPECT_EQ(dec.lines, want);
    EXPECT_EQ(dec.texts, (std::vector<std::string>{"hello", ""}));
}

TEST(AllaMarkers, FilledGroupsTakeTheByteOnTagsToo)
{
    // Six pixels of 16 bits take 12 bytes, and one tag byte for each pixel brings the line to the
    // 18 bytes used below.
    alla::Info info = plain(6, 16);
    info.set_tag(2, 1);
    info.set_subsampling(1, 2);
    const Lines input = make_image(18, 4, 9, 3, 0, 2);
    std::map<size_t, LineAction> actions;
    // With lines coded in pairs, the marker goes on index 1, the second line of the first pair; on
    // the first line of a pair it is refused with code 42, as
    // EncoderRefusesBadMarkersAndShortInput checks.
    actions[1].marker = alla::kMarkerFil;
    actions[1].fill = 7;
    const EncodeResult enc = encode_image(info, input, actions);
    ASSERT_EQ(enc.error_code, -1);
    const DecodeResult dec = decode_image(info, enc.streams, 6);
    ASSERT_EQ(dec.error_code, -1);
    ASSERT_EQ(dec.lines.size(), 6u);
    // All 18 bytes are compared, so the tag bytes must hold 7 just like the colour bytes.
    EXPECT_EQ(dec.lines[2], Bytes(18, 7));
    EXPECT_EQ(dec.lines[3], Bytes(18, 7));
}

TEST(AllaMarkers, TerminateAfterEobAndEoi)
{
    alla::Info info = plain(9);
    const Lines input = make_image(9, 3, 4);
    std::map<size_t, LineAction> actions;
    actions[2].marker = alla::kMarkerEob;
    const EncodeResult enc = encode_image(info, input, actions);
    // The EOB on the last line is followed by the normal end of the stream; the pair of markers
    // must neither add a line nor count as an error.
    const DecodeResult dec = decode_image(info, enc.streams, 3);
    EXPECT_EQ(dec.error_code, -1);
    EXPECT_EQ(dec.lines, input);

    // A stream that ends with EOB alone has no EOI for the decoder.
    const EncodeResult eob = encode_image(info, input, {}, alla::kMarkerEob);
    ASSERT_EQ(eob.error_code, -1);
    const DecodeResult cut = decode_image(info, eob.streams, 3);
    // The failure shows only at terminate, which reports -1 and records 34, the code
    // DecoderRefusesMalformedStreams ties to the message about a missing EOI.
    EXPECT_EQ(cut.terminate_result, -1);
    EXPECT_EQ(cut.error_code, 34);
}

TEST(AllaMarkers, TextMarkerIsAlignedAndCounted)
{
    alla::Error error;
    alla::Info info = plain(3);
    const Lines input = {{1, 2, 3}};
    LineSource source;
    source.lines = &input;
    Sink sink;
    info.set_error_record(&error);
    info.set_callbacks(&LineSource::read, &source, &Sink::write, &sink);
    alla::CoreEnc enc(info);
    // A line is coded first so that the first text marker has real data before it, which may end
    // in the middle of a byte. That is why w1 serves only as a base for differences and is not
    // checked itself.
    enc.encode_line();
    // After the first text marker the stream is aligned: a marker code of
    // 12 bits takes two bytes, then the length byte and the text.
    const int w1 = enc.insert_marker(alla::kMarkerText, nullptr, 0);
    const int w2 = enc.insert_marker(alla::kMarkerText, "abcde");
    const int w3 = enc.insert_marker(alla::kMarkerText, "");
    EXPECT_TRUE(error.ok());
    // insert_marker returns a running byte count, so the difference is the size of one marker: 12
    // bits filled up to 2 bytes, 1 length byte and 5 characters make 8.
    EXPECT_EQ(w2 - w1, 2 + 6);
    // An empty text still carries its length byte, which gives 2 + 1 = 3 bytes.
    EXPECT_EQ(w3 - w2, 2 + 1);
    // Inserting no marker writes nothing and just returns the current count, so it must equal w3.
    EXPECT_EQ(enc.insert_marker(alla::kMarkerNone, nullptr, 0), w3);
}

// The decoder takes a block for each text it reads; when that block cannot
// be had the stream fails with its own code and nothing is left allocated.
TEST(AllaMarkers, TextWithoutMemoryFailsTheDecode)
{
    alla::Info info;
    info.set_image(6, 2, 8);
    const Lines input = make_image(6, 2, 9);
    std::map<size_t, LineAction> actions;
    actions[0].text = "note";
    actions[0].has_text = true;
    const EncodeResult enc = encode_image(info, input, actions);
    ASSERT_EQ(enc.error_code, -1);

    // This allocator sees only what constructing the decoder takes. The copy in probe keeps its
    // hooks out of info, which is used again below.
    CountingAllocator built;
    {
        alla::Info probe = info;
        probe.set_allocator(&built.hooks);
        alla::CoreDec dec(probe);
    }
    CountingAllocator whole;
    info.set_allocator(&whole.hooks);
    const DecodeResult ok = decode_image(info, enc.streams, 2);
    ASSERT_EQ(ok.error_code, -1);
    ASSERT_EQ(ok.texts, std::vector<std::string>{"note"});
    // The next part relies on this equality: if decoding took any other block, the refused request
    // would no longer be the one for the text.
    ASSERT_EQ(whole.count, built.count + 1) << "one block for the text";

    CountingAllocator failing;
    // Requests are numbered from zero, so with n blocks taken by the constructor, request n is the
    // first one after it, the block for the text.
    failing.fail_at = built.count;
    info.set_allocator(&failing.hooks);
    const DecodeResult cut = decode_image(info, enc.streams, 2);
    EXPECT_EQ(cut.error_code, 31);
    EXPECT_TRUE(cut.texts.empty());
    // Checked after the decoder is gone: the blocks it took before the failure must have been
    // given back too.
    EXPECT_EQ(failing.live_bytes, 0u);
}

TEST(AllaStreams, SeparateStreamsCarryTheColourSamples)
{
    alla::Info info = plain(1, 32);
    info.set_aprm_modes(1, 4, 6);
    info.set_separate_streams();
    const Lines input = {{5, 6, 7, 8}};
    // The main stream holds the 2 bits of the literal and the 12 bits of EOI, 14 in all, and two
    // one bits fill it up to 16.
    const EncodeResult enc = encode_image(info, input);
    ASSERT_EQ(enc.error_code, -1);
    // Literal "10", then EOI; samples 0-3 on streams 2, 3, 4, 1 as "0" and
    // seven bits.
    EXPECT_EQ(to_bits(enc.streams[0]), "10" "11111" "1000010" "11");
    // A sample of 5 is written as "0" and 0000101, which is the byte 5 again. The samples are all
    // below 128, so each stream can be compared directly with its sample.
    EXPECT_EQ(enc.streams[2], (Bytes{5}));
    EXPECT_EQ(enc.streams[3], (Bytes{6}));
    EXPECT_EQ(enc.streams[4], (Bytes{7}));
    EXPECT_EQ(enc.streams[1], (Bytes{8}));
}

TEST(AllaStreams, RepeatedLinesBecomeOneGrowingRun)
{
    alla::Info info = plain(50);
    Lines one = make_image(50, 1, 3);
    Lines many(40, one[0]);
    const EncodeResult a = encode_image(info, one);
    const EncodeResult b = encode_image(info, many);
    // 39 repeats of 50 units: one run of 1950 from the line above.
    EXPECT_LE(b.streams[0].size(), a.streams[0].size() + 6);
    const DecodeResult dec = decode_image(info, b.streams, 40);
    EXPECT_EQ(dec.lines, many);

    // Capped at max_run, the run is written in pieces.
    info.set_max_run(100);
    // With at most 100 units in a run, the 1950 repeated units need at least 20 runs, so this
    // stream must be longer than the one with a single run.
    const EncodeResult c = encode_image(info, many);
    EXPECT_GT(c.streams[0].size(), b.streams[0].size());
    EXPECT_EQ(decode_image(info, c.streams, 40).lines, many);
}

TEST(AllaStreams, StripsAfterResetDecodeLikeFreshOnes)
{
    alla::Error error;
    // 33 pixels of 24 bits are 99 bytes, the line length passed to make_image.
    alla::Info info = plain(33, 24);
    info.set_aprm_list(std::array<int32_t, 5>{240, 129, 1, 130, 3}.data());
    const Lines s1 = make_image(99, 6, 11, 3), s2 = make_image(99, 5, 12, 3);
    LineSource src1;
    src1.lines = &s1;
    Sink out1, out2;
    info.set_error_record(&error);
    info.set_callbacks(&LineSource::read, &src1, &Sink::write, &out1);
    Bytes streams1[5], streams2[5];
    {
        alla::CoreEnc enc(info);
        for (size_t i = 0; i < s1.size(); ++i)
            enc.encode_line();
        EXPECT_GT(enc.terminate(), 0);
        // The same encoder goes on with a second strip. The reset comes after terminate has
        // finished the first strip and before the output is redirected, so no byte of strip one
        // can land in out2.
        enc.reset();
        // There is one user value for each of the five streams. Only stream 0 is looked at here,
        // so they may all point at the same sink.
        void* users[5] = {&out2, &out2, &out2, &out2, &out2};
        enc.set_callback_out(&Sink::write, users);
        // The image input keeps its callback and user value: give it the
        // second strip's lines behind the first's.
        Lines both = s1;
        both.insert(both.end(), s2.begin(), s2.end());
        // The source has already handed out six lines, so its next read takes both[6], which is
        // the first line of s2.
        src1.lines = &both;
        for (size_t i = 0; i < s2.size(); ++i)
            enc.encode_line();
        EXPECT_GT(enc.terminate(), 0);
        // The line count runs on across the reset: 6 lines of the first strip and 5 of the second.
        EXPECT_EQ(enc.line_count(), 11);
    }
    ASSERT_TRUE(error.ok());
    streams1[0] = out1.bytes;
    streams2[0] = out2.bytes;
    // A fresh decoder has to manage the second strip alone, which shows that nothing in it refers
    // back to the first.
    EXPECT_EQ(decode_image(info, streams2, s2.size()).lines, s2);

    // One decoder, reset between the strips, with new input callbacks.
    CodeSource c1, c2;
    c1.data = streams1[0].data();
    c1.size = streams1[0].size();
    c2.data = streams2[0].data();
    c2.size = streams2[0].size();
    Sink lines;
    info.set_callbacks(&CodeSource::read, &c1, &Sink::write, &lines);
    alla::CoreDec dec(info);
    for (size_t i = 0; i < s1.size(); ++i)
        EXPECT_GT(dec.decode_line(), 0);
    EXPECT_EQ(dec.terminate(), 0);
    dec.reset();
    void* users[5] = {&c2, &c2, &c2, &c2, &c2};
    // Only the input is replaced; the output callback set before construction stays, so both
    // strips end up in the same sink.
    dec.set_callback_in(&CodeSource::read, users);
    for (size_t i = 0; i < s2.size(); ++i)
        EXPECT_GT(dec.decode_line(), 0);
    EXPECT_EQ(dec.terminate(), 0);
    // Unlike the encoder's line count, the byte count starts again at the reset and covers the
    // second strip alone.
    EXPECT_EQ(dec.read_bytes(), static_cast<int>(streams2[0].size()));
    Bytes want;
    for (const Lines* s : {&s1, &s2})
        for (const Bytes& l : *s)
            want.insert(want.end(), l.begin(), l.end());
    EXPECT_EQ(lines.bytes, want);
}

TEST(AllaStreams, UnreadBytesCountWhatFollowsTheStream)
{
    alla::Info info = plain(10);
    const Lines input = make_image(10, 3, 2);
    EncodeResult enc = encode_image(info, input);
    const size_t length = enc.streams[0].size();
    // Seven bytes are put behind the finished stream, and terminate must return exactly that
    // number; with nothing behind the stream it returns 0, as EveryMarkerKindRoundTrips expects.
    for (int i = 0; i < 7; ++i)
        enc.streams[0].push_back(0xa5);
    const DecodeResult dec = decode_image(info, enc.streams, 3);
    EXPECT_EQ(dec.lines, input);
    EXPECT_EQ(dec.terminate_result, 7);
    (void)length;
}

// Lines that leave nothing but a pending run, or a group that waits for its
// second line, still reach the stream at terminate.
TEST(AllaStreams, NothingCodedYetStillTerminatesTheImage)
{
    alla::Info info = plain(12);
    const Lines blank = {Bytes(12, 0)};
    const EncodeResult a = encode_image(info, blank);
    ASSERT_GT(a.terminate_result, 0);
    EXPECT_EQ(decode_image(info, a.streams, 1).lines, blank);

    alla::Info pair = plain(12);
    pair.set_subsampling(1, 2);
    const Lines one = make_image(12, 1, 8);
    const EncodeResult b = encode_image(pair, one);
    ASSERT_GT(b.terminate_result, 0);
    // The group is decoded whole, so one input line gives two output lines. The content of the
    // second is not compared, as the input never supplied it.
    const DecodeResult d = decode_image(pair, b.streams, 2);
    ASSERT_EQ(d.lines.size(), 2u);
    EXPECT_EQ(d.error_code, -1);

    // Right after construction nothing is written and no callback runs.
    alla::Error error;
    Sink sink;
    info.set_error_record(&error);
    info.set_callbacks(nullptr, nullptr, &Sink::write, &sink);
    alla::CoreEnc enc(info);
    EXPECT_EQ(enc.terminate(), 0);
    EXPECT_TRUE(sink.calls.empty());
}

TEST(AllaRefusals, EncoderRefusesBadMarkersAndShortInput)
{
    struct Case {
        const char* what;
        std::function<void(alla::Info&)> setup;
        std::function<int(alla::CoreEnc&)> call;
        int32_t code;
    };
    // Static storage lets the lambdas below use fill and long_text without capturing them.
    static const uint8_t fill = 1;
    // The length of a text travels in one byte, so 255 is the longest that fits and 256 is the
    // first length to be refused.
    static const std::string long_text(256, 'x');
    const Case cases[] = {
        {"CPY on the first line of a pair", [](alla::Info& i) { i.set_subsampling(1, 2); },
         [](alla::CoreEnc& e) { return e.encode_line(alla::kMarkerCpy); }, 41},
        {"FIL on the first line of a pair", [](alla::Info& i) { i.set_subsampling(1, 2); },
         [](alla::CoreEnc& e) { return e.encode_line(alla::kMarkerFil, &fill); }, 42},
        {"EOI with a line", [](alla::Info&) {},
         [](alla::CoreEnc& e) { return e.encode_line(alla::kMarkerEoi); }, 43},
        {"FIL without its byte", [](alla::Info&) {},
         [](alla::CoreEnc& e) { return e.encode_line(alla::kMarkerFil); }, 43},
        {"raw line under marker table 5", [](alla::Info& i) { i.set_aprm_modes(1, 1, 5); },
         [](alla::CoreEnc& e) { return e.encode_line(alla::kMarkerRaw); }, 43},
        {"text under marker table 5", [](alla::Info& i) { i.set_aprm_modes(1, 1, 5); },
         [](alla::CoreEnc& e) { return e.insert_marker(alla::kMarkerText, "a"); }, 44},
        {"text of 256 bytes", [](alla::Info&) {},
         [](alla::CoreEnc& e) { return e.insert_marker(alla::kMarkerText, long_text.c_str()); }, 44},
        {"insert of a line marker", [](alla::Info&) {},
         [](alla::CoreEnc& e) { return e.insert_marker(alla::kMarkerFil, "a"); }, 44},
        {"terminate with CPY", [](alla::Info&) {},
         [](alla::CoreEnc& e) { e.encode_line(); return e.terminate(alla::kMarkerCpy); }, 45},
        {"terminate with EOB under marker table 5", [](alla::Info& i) { i.set_aprm_modes(1, 1, 5); },
         [](alla::CoreEnc& e) { e.encode_line(); return e.terminate(alla::kMarkerEob); }, 45},
    };
    const Lines input = make_image(8, 4, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alla::Error error;
        alla::Info info = plain(8);
        // The setup changes the description before the encoder is built from it.
        c.setup(info);
        LineSource source;
        source.lines = &input;
        Sink sink;
        info.set_error_record(&error);
        info.set_callbacks(&LineSource::read, &source, &Sink::write, &sink);
        alla::CoreEnc enc(info);
        // Construction has to succeed, otherwise the code checked below could come from the
        // description and not from the refused call.
        ASSERT_TRUE(error.ok());
        EXPECT_EQ(c.call(enc), -1);
        EXPECT_EQ(error.code(), c.code);
    }

    alla::Error error;
    alla::Info info = plain(8);
    LineSource source;
    source.lines = &input;
    source.short_by = 1;
    info.set_error_record(&error);
    info.set_callbacks(&LineSource::read, &source, &Sink::write, nullptr);
    alla::CoreEnc enc(info);
    // The callback falls short on the very first line, so the error must come from reading the
    // input, before any marker logic matters.
    EXPECT_EQ(enc.encode_line(), -1);
    EXPECT_EQ(error.code(), 21);
    EXPECT_STREQ(error.message(), "InImageBuffer::read_line(): callback_in returns bad bytes");
}

TEST(AllaRefusals, DecoderRefusesMalformedStreams)
{
    struct Case {
        const char* what;
        std::string code;
        // Of the cases below only the early EOI gives 0; the other five give -1. All six record an
        // error, so 0 must not be read as success.
        int first_line;  // result of the first decode_line
        int32_t error;
        std::vector<int32_t> list;
    };
    const Case cases[] = {
        {"line start inside a line", "10 000  11111 100 0001", -1, 30, {}},
        {"early EOI", "11111 100 0010", 0, 32, {}},
        {"unknown marker 9", "11111 101 0110", -1, 33, {}},
        {"run from an empty slot", "110 00", -1, 200, {129}},
        {"run from beyond the list", "0 00  11110 00", -1, 200, {}},
        {"no input at all", "", -1, 181, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alla::Info info = plain(4);
        if (!c.list.empty()) {
            // The list takes five entries, and a case names only the first few; the rest stay 255.
            // A case must not list more than five.
            int32_t l[5] = {255, 255, 255, 255, 255};
            for (size_t i = 0; i < c.list.size(); ++i)
                l[i] = c.list[i];
            info.set_aprm_list(l);
        }
        HandDecode d(c.code, info);
        // Even the case without any input gets through construction; its error 181 appears only
        // when decode_line asks for data.
        ASSERT_TRUE(d.error.ok());
        EXPECT_EQ(d.dec->decode_line(), c.first_line);
        EXPECT_EQ(d.error.code(), c.error);
        // A line that failed is not handed out.
        EXPECT_TRUE(d.sink.calls.empty());
    }

    // Four literal zeros and no EOI.
    HandDecode no_eoi("10000 10000 10000 10000 0");
    // The line is complete after four literals of 5 bits, so it is handed out; the missing EOI is
    // noticed only at terminate.
    EXPECT_GT(no_eoi.dec->decode_line(), 0);
    EXPECT_EQ(no_eoi.sink.bytes, Bytes(4, 0));
    EXPECT_EQ(no_eoi.dec->terminate(), -1);
    EXPECT_EQ(no_eoi.error.code(), 34);
    EXPECT_STREQ(no_eoi.error.message(), "CoreDec::terminate(): no EOI");

    // An output callback that takes less than the line.
    HandDecode short_out("10000 10000 10000 10000");
    // Setting the limit after construction is early enough because the sink is first called from
    // decode_line. It then takes 2 of the 4 bytes, and the line fails with code 11.
    short_out.sink.accept_limit = 2;
    EXPECT_EQ(short_out.dec->decode_line(), -1);
    EXPECT_EQ(short_out.error.code(), 11);
}
