// Encoder and decoder cores of the line-image codec.
//
// A user builds a core from an alla::Info (in memory of its own, sized with
// sizeof, or with new), codes the lines one call at a time, and ends the
// stream with terminate.  For a further strip with the same parameters it
// resets the core and gives it new callbacks.  The core takes its own copy
// of the parameters; later changes to the user's Info do not reach it.
#ifndef RAST_ALLA_ALLA_CORE_H
#define RAST_ALLA_ALLA_CORE_H

#include <cstdint>

#include "rast/alla/alla_Huffman.h"
#include "rast/alla/alla_Info.h"
#include "rast/alla/alla_Lrle.h"

namespace alla {

// Markers of the code stream.
enum Marker : int32_t {
    kMarkerNone = -1,
    kMarkerOrderSwitch = 0,
    kMarkerLineStart = 1,
    kMarkerEoi = 2,
    kMarkerRaw = 3,
    kMarkerCpy = 4,
    kMarkerFil = 5,
    kMarkerText = 6,
    kMarkerEob = 7,
};

class Core {
public:
    explicit Core(const Info& user_info);
    virtual ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Fills the five lookup sizes of the code tables.
    virtual void table_sizes() = 0;
    void set_buffer_sizes();

    // For tests: coders made from now on take the loops compiled for any
    // processor, even where the processor has BMI1 and BMI2.
    static void set_any_processor_loops(bool on);
    // Whether coders made now take loops of this processor's own.
    static bool has_processor_loops();

    // The core's own parameters; null when construction failed.
    const Info* info() const { return info_; }
    int32_t line_count() const { return line_count_; }

protected:
    void release_info();
    void fail(int32_t code, const char* message) const;
    bool failed() const { return info_ != nullptr && info_->failed(); }

    Info* info_ = nullptr;
    int32_t line_count_ = 0;
    // Stands in for the user's record when none was attached, so that a
    // failure still stops every loop of the core.
    Error own_error_;
    const Allocator* user_allocator_ = nullptr;
    Error* user_error_ = nullptr;
};

class CoreEnc : public Core {
public:
    explicit CoreEnc(const Info& user_info);
    ~CoreEnc() override;

    void table_sizes() override;

    // Codes the next line, then writes the marker given with it (-1 none,
    // 1 line start, 3 raw line, 4 CPY, 5 FIL with *fill, 7 EOB).  Answers
    // the bytes written so far, or -1.
    int encode_line(int32_t marker = kMarkerNone, const uint8_t* fill = nullptr);
    // Writes a text marker (6) between lines; -1 does nothing.
    int insert_marker(int32_t marker, const uint8_t* text, int32_t length);
    int insert_marker(int32_t marker, const char* text);
    // Ends the stream with EOI (2) or EOB (7) and flushes every stream.
    // Answers the stream length, 0 when nothing was coded since the last
    // reset, or -1.
    int terminate(int32_t marker = kMarkerEoi, int32_t raw = 0);
    void reset();
    void set_callback_out(Callback callback, void* const users[5]);
    int written_bytes_of(int component) const;

private:
    bool usable() const;
    void write_marker(int32_t marker);
    void write_run(int32_t kind, int32_t run);
    bool code_line(bool raw, int32_t line_in_group);
    template <typename Unit> void code_units(bool raw);
    bool take_pending_run(int32_t& pos, int32_t n);
    void quick_separate(Lrle::Quick& q, const uint8_t* cur, int32_t& pos, int32_t n);
    int written_total() const;

    Lrle* lrle_ = nullptr;
    HuffmanEnc* huffman_ = nullptr;
    int32_t lines_since_reset_ = 0;
};

class CoreDec : public Core {
public:
    using TextHandler = void (*)(const uint8_t* text, int32_t length);

    explicit CoreDec(const Info& user_info);
    ~CoreDec() override;

    void table_sizes() override;

    // Decodes the next line and hands it to callback_out.  Answers the bytes
    // consumed so far, 0 at an early EOI, or -1.
    int decode_line();
    int feed_marker(int32_t marker, int32_t position);
    bool proc_terminating_marker(int32_t position);
    // Requires the EOI marker; answers the bytes received beyond the stream,
    // or -1.
    int terminate();
    void reset();
    void set_callback_in(Callback callback, void* const users[5]);
    void set_text_handler(TextHandler handler) { text_handler_ = handler != nullptr ? handler : ignore_text; }
    static void ignore_text(const uint8_t*, int32_t) {}

    int unread_bytes() const;
    int unread_bytes_of(int component) const;
    int read_bytes_of(int component) const;
    int read_bytes() const;

private:
    bool usable() const;
    void line_step();
    // The symbols of a line from pos on for four-sample untagged units with
    // additive errors, read and applied in one loop: what line_step's own
    // loop does, up to the line end, a failure or a marker, whose value it
    // reads into *marker (its kind -1 when it stopped for another reason).
    template <bool kSeparate>
    int32_t decode_units(int32_t pos, int32_t n, SymbolRecord* marker);
    // decode_units compiled for any processor, and on x86 for one with
    // BMI1 and BMI2 too, whose shifts take their count from any register
    // and leave the flags: the loops shift by a code's length at every
    // symbol, which otherwise goes through CL (about 5 % of their
    // instructions, and a register).  The constructor picks the one the
    // processor runs, with the streams' setting (see separate_units_).
    template <bool kSeparate>
    int32_t decode_units_any(int32_t pos, int32_t n, SymbolRecord* marker);
    template <bool kSeparate>
    int32_t decode_units_bmi(int32_t pos, int32_t n, SymbolRecord* marker);
    using UnitsLoop = int32_t (CoreDec::*)(int32_t pos, int32_t n, SymbolRecord* marker);
    static UnitsLoop units_loop_for(bool separate);
    UnitsLoop units_loop_ = nullptr;

    Lrle* lrle_ = nullptr;
    HuffmanDec* huffman_ = nullptr;
    TextHandler text_handler_ = ignore_text;
    bool plain_units_ = false;
    // decode_units<true> by HuffmanDec's copy of the streams' setting,
    // the one that left its order table without pairs: its loop's kinds
    // then stay below 8, the row its step table keeps for each.
    bool separate_units_ = false;
};

}  // namespace alla

#endif
