// Huffman code tables of the line-image codec and the coders built on them.
//
// Every symbol is written with one of five tables: order, run, error, tag and
// marker.  A table is a fixed list of groups; a group covers a range of
// values with one prefix code, an optional sign bit and a fixed number of
// extra bits.  The order table switches between its two variants at line
// ends, announced in the stream by marker 0.
#ifndef RAST_ALLA_ALLA_HUFFMAN_H
#define RAST_ALLA_ALLA_HUFFMAN_H

#include <cstdint>
#include <new>

#include "rast/alla/alla_CodeBuffer.h"
#include "rast/alla/alla_Info.h"

namespace alla {

// One group of a code table.
struct GroupRow {
    int32_t low;
    int32_t high;
    int32_t base;
    int32_t length;
    int32_t sign;
    int32_t extra;
    int32_t code;
};

// The static tables, by name.
enum class Table {
    Order1, Order2, Run1, Run2, Error1, Error2, Error3, Error4, Tag1, Tag2, Tag3, Marker5, Marker6,
};
// The rows of a table and their count.
const GroupRow* table_rows(Table table, int32_t* count);

// Table kinds in the order the coder keeps their descriptors.
enum Kind { kOrder = 0, kRun = 1, kError = 2, kTag = 3, kMarker = 4 };
// Index of a kind in Info::table_sizes (order, run, error, marker, tag).
int table_size_index(int kind);

// Streams of a literal's colour samples 0, 1, 2, 3.
constexpr int kColourRoute[4] = {2, 3, 4, 1};

// Order values of the symbol grammar.
constexpr int32_t kOrderLiteral = 5;
constexpr int32_t kOrderMarker = 6;

// One decoded symbol: kind 0-4 run, 5 literal, 6 marker.
struct SymbolRecord {
    int32_t kind;
    int32_t value;
    uint8_t bytes[8];
};

struct TableDescriptor {
    int32_t group_count;
    int32_t lookup_size;
    int32_t base_value;
    const GroupRow* rows;
};

class Huffman {
public:
    explicit Huffman(const Info& info);
    virtual ~Huffman();
    Huffman(const Huffman&) = delete;
    Huffman& operator=(const Huffman&) = delete;

    bool set_order(int32_t kind);
    bool set_run();
    bool set_error();
    bool set_marker();
    bool set_tag();

    // True when every stream got its object and block.
    bool ok() const { return complete_; }
    int stream_count() const { return info_.separate_streams != 0 ? 5 : 1; }
    CodeBuffer* route(int component) const { return route_[component]; }
    CodeBuffer* stream(int component) const { return stream_[component]; }
    void align_all();

protected:
    bool select_tables();
    void set_routes();
    void destroy_streams();

    // Makes one code buffer of type Buffer per stream, each on its own user
    // value; false when one cannot be had.  Both sides share it so that
    // their streams are laid out and released alike.
    template <class Buffer>
    bool create_streams(void* const users[5])
    {
        for (int i = 0; i < stream_count(); ++i) {
            void* memory = allocate(sizeof(Buffer), info_.allocator);
            if (memory == nullptr)
                return false;
            stream_[i] = new (memory) Buffer(info_, users[i]);
            if (stream_[i]->block() == nullptr)
                return false;
        }
        return true;
    }

    // Completes construction once the streams exist: routes, tables and the
    // per-kind lookups of the derived side.
    template <class Side>
    void finish_construction(Side& side, bool streams_ok)
    {
        set_routes();
        if (!streams_ok || !select_tables())
            return;
        for (int kind = 0; kind < 5; ++kind)
            side.build_lookup(kind);
        complete_ = true;
    }

    Info info_;
    CodeBuffer* route_[5] = {};
    CodeBuffer* stream_[5] = {};
    TableDescriptor tables_[5] = {};
    int32_t order_balance_ = 0;
    int32_t order_kind_ = 1;
    bool complete_ = false;
};

struct EncEntry {
    uint16_t code;
    uint8_t length;
};

class HuffmanEnc : public Huffman {
public:
    explicit HuffmanEnc(const Info& info);
    ~HuffmanEnc() override;

    int32_t get_group(const GroupRow* rows, int32_t value, int32_t group_count) const;
    void build_lookup(int kind);

    // Runs shorter than the run table's look-up, nearly all of them, are
    // coded in line.
    [[gnu::always_inline]] void encode_run(int32_t order, int32_t run)
    {
        CodeBuffer::PutHeld p = route_[0]->hold_put();
        encode_run_held(p, order, run);
        route_[0]->put_back_put(p);
    }
    // encode_run on stream 0's held state p.
    [[gnu::always_inline]] void encode_run_held(CodeBuffer::PutHeld& p, int32_t order, int32_t run)
    {
        if (order == 0)
            ++order_balance_;
        const EncEntry& o = lookup_[kOrder][order & 0xff];
        if (run >= tables_[kRun].lookup_size) {
            route_[0]->put_back_put(p);
            encode_long_run(o, run);
            p = route_[0]->hold_put();
            return;
        }
        const EncEntry& r = lookup_[kRun][run & 0xff];
        route_[0]->put_held(p, o.length + r.length, (static_cast<uint32_t>(o.code) << r.length) | r.code);
    }
    void encode_order(int32_t order);
    void encode_marker(int32_t marker);
    // The eight bytes of a literal unit in unit order; the tag byte is the
    // first or the last of the unit's samples.
    void encode_literal(const uint8_t* samples);
    // The literal's order code and its samples: encode_order(kOrderLiteral)
    // then encode_literal.
    void encode_literal_symbol(const uint8_t* samples);
    // encode_literal_symbol of an untagged four-sample unit, its errors as
    // one word with sample b's at bits 8b.
    [[gnu::always_inline]] void encode_literal4(uint32_t errors)
    {
        --order_balance_;
        const EncEntry& o = lookup_[kOrder][kOrderLiteral];
        const EncEntry& a = lookup_[kError][errors & 0xffu];
        const EncEntry& b = lookup_[kError][(errors >> 8) & 0xffu];
        const EncEntry& c = lookup_[kError][(errors >> 16) & 0xffu];
        const EncEntry& d = lookup_[kError][errors >> 24];
        if (info_.separate_streams != 0) {
            // Each code on its own stream, in the order encode_order and
            // encode_literal put them.
            route_[0]->put_bits(o.length, o.code);
            route_[kColourRoute[0]]->put_bits(a.length, a.code);
            route_[kColourRoute[1]]->put_bits(b.length, b.code);
            route_[kColourRoute[2]]->put_bits(c.length, c.code);
            route_[kColourRoute[3]]->put_bits(d.length, d.code);
            return;
        }
        // One stream takes every code in turn, so neighbouring codes are
        // put together: the same bits, in fewer steps.  An order code is at
        // most 5 bits and an error code at most 12, so neither put exceeds
        // 29.
        CodeBuffer* s = route_[0];
        s->put_bits(o.length + a.length + b.length,
                    (((static_cast<uint32_t>(o.code) << a.length) | a.code) << b.length) | b.code);
        s->put_bits(c.length + d.length, (static_cast<uint32_t>(c.code) << d.length) | d.code);
    }
    // The errors of count literals on separate streams, each colour
    // stream's codes one stream at a time, their order codes put by the
    // caller (literal_orders_code) on stream 0 between runs' codes: each
    // stream gets the codes encode_literal4 gives it, in the same order,
    // so every stream's bytes and hand-overs are the same.
    void encode_literal_errors(const uint32_t* errors, int32_t count);
    // Whether encode_literal_errors takes its loop compiled for a processor
    // with BMI1 and BMI2 (the caller asks the processor): its codes' shifts
    // then take their count from any register, where each went through CL.
    void set_processor_loops(bool on) { processor_loops_ = on; }
    // For a caller that joins codes on stream 0 itself (the quick loop on
    // separate streams): a code as its bits above bit 8 and its length in
    // the low 8 bits, and the order balance left to the caller.  The order
    // codes of count (0..4) literals in turn (an order code is at most 5
    // bits, so four take at most 20).
    uint32_t literal_orders_code(int32_t count) const
    {
        const EncEntry& o = lookup_[kOrder][kOrderLiteral];
        uint32_t bits = 0;
        for (int32_t i = 0; i < count; ++i)
            bits = (bits << o.length) | o.code;
        return bits << 8 | static_cast<uint32_t>(o.length * count);
    }
    // The order and run codes of a run shorter than run_lookup_size, as
    // encode_run_held puts them (at most 21 bits).
    uint32_t run_code(int32_t order, int32_t run) const
    {
        const EncEntry& o = lookup_[kOrder][order & 0xff];
        const EncEntry& r = lookup_[kRun][run & 0xff];
        return ((static_cast<uint32_t>(o.code) << r.length) | r.code) << 8 | static_cast<uint32_t>(o.length + r.length);
    }
    int32_t run_lookup_size() const { return tables_[kRun].lookup_size; }
    // Runs of order 0 count up, literals down.
    void add_order_balance(int32_t n) { order_balance_ += n; }
    void write_bytes(const uint8_t* bytes, int32_t n);
    void write_raw_unit(const uint8_t* unit);
    void end_line();
    int64_t flush_all();
    bool has_output() const;
    int64_t written_bytes_of(int component) const;
    void reset();
    void set_callback_out(Callback callback, void* const users[5]);

private:
    void encode_long_run(const EncEntry& o, int32_t run);
    void literal_errors(const uint32_t* errors, int32_t count);
    void literal_errors_any(const uint32_t* errors, int32_t count);
    void literal_errors_bmi(const uint32_t* errors, int32_t count);
    OutCodeBuffer* out(int component) const { return static_cast<OutCodeBuffer*>(stream_[component]); }
    EncEntry lookup_[5][256] = {};
    bool processor_loops_ = false;
};

// One entry of the decoder's whole-symbol table: the value of the symbol
// whose code, sign and extra bits fill the first `length` bits of the
// index, or length kFastSlow where they do not fit or the code is undefined.
// The length first: read as one word, an entry's low byte is then the
// shift that takes its bits, with no shift of the word before.
struct FastEntry {
    uint8_t length;
    uint8_t unused;
    int16_t value;
};
constexpr int kFastBits = 10;
constexpr uint8_t kFastSlow = 0xff;

// Two successive symbols of one table whose codes, signs and extra bits
// together fill the first `length` bits of a kPairBits-bit index, as bytes;
// length 0 where they do not.  Two error samples then cost one look-up in
// the chain each symbol's length feeds to the next.
struct PairEntry {
    uint8_t first;
    uint8_t second;
    uint8_t length;
};
constexpr int kPairBits = 12;

// An order code and, when it names a run, the run's length code after it,
// or, when it names a literal on one shared stream, the literal's first two
// error samples after it, looked up on kPairBits bits at once: a run then
// costs one look-up in the chain instead of two, and a literal two instead
// of three.  For a run, run is its length, 0 where the order code is no
// run's or the run's code does not fit in the rest (a run is never 0 long);
// for a literal whose samples fit, kind has kWithPair set and run holds
// them as decode_error_pair answers them.  length is 0 where the order code
// itself does not fit or is undefined.
struct OrderRunEntry {
    uint16_t run;
    int8_t kind;
    uint8_t length;
};
constexpr int8_t kWithPair = 0x40;
constexpr int32_t kPairRead = 0x10000;

class HuffmanDec : public Huffman {
public:
    explicit HuffmanDec(const Info& info);
    ~HuffmanDec() override;

    uint16_t get_group(uint32_t prefix, int32_t group_count, const GroupRow* rows) const;
    void build_lookup(int kind);
    int32_t decode(int kind, int component);
    // decode on a reader already looked up: successive symbols of one
    // stream then keep its state in registers.
    int32_t decode_from(int kind, CodeBuffer* s);
    // decode on the held state h of reader s, which stays in registers over
    // successive symbols; s sees h again only for the bit-by-bit decode.
    int32_t decode_held(int kind, CodeBuffer* s, CodeBuffer::Held& h);
    // decode_held with the kind's whole-symbol table, which must not be
    // NULL, looked up by the caller: a literal's four samples then load it
    // once and never test it.
    int32_t decode_held_on(const FastEntry* fast, int kind, CodeBuffer* s, CodeBuffer::Held& h);
    // decode_held's bit-by-bit read, with h put back into s and taken again.
    int32_t decode_held_slow(int kind, CodeBuffer* s, CodeBuffer::Held& h);
    // The most bits one symbol of the kind is read with, its code's prefix
    // look-up of six bits included.
    int32_t widest(int kind) const { return widest_[kind]; }
    // The kind's whole-symbol table; never NULL once the decoder is built,
    // as every table it selects is one of the static ones.
    const FastEntry* fast_of(int kind) const { return fast_[kind]; }
    // Two error samples on the held state, as the low byte and the byte
    // above it: the reads two decode_held calls make.
    uint32_t decode_error_pair(CodeBuffer* s, CodeBuffer::Held& h);
    // The order symbol on the held state, and with a run's kind its length
    // in *run: the reads of decode_held(kOrder) and, for a run, of
    // decode_held(kRun) after it.  For a literal whose first two samples
    // were read with it, *run is what decode_error_pair would have answered
    // next, with kPairRead set; otherwise it is left alone for a literal or
    // a marker.
    int32_t decode_order_run(CodeBuffer* s, CodeBuffer::Held& h, int32_t* run);
    // decode_order_run with the order-and-run table, which may be NULL,
    // looked up by the caller: a stretch of symbols then loads it once.
    // The tables change only on an order switch, which ends a stretch.
    int32_t decode_order_run_on(const OrderRunEntry* order_runs, CodeBuffer* s, CodeBuffer::Held& h, int32_t* run);
    // decode_order_run_on telling in *looked_up, for a run, whether its
    // order code and length both came from the table, and for a literal
    // without a pair whether its order code did: no bit-by-bit read was
    // then made, so nothing can have failed.
    int32_t decode_order_run_told(const OrderRunEntry* order_runs, CodeBuffer* s, CodeBuffer::Held& h, int32_t* run,
                                  bool* looked_up);
    const OrderRunEntry* order_runs() const { return order_runs_; }
    void read_symbol(SymbolRecord* record);
    void read_bytes(uint8_t* buffer, int32_t n);
    void read_raw_unit(uint8_t* buffer);
    void toggle_order();
    int64_t consumed_bytes_of(int component) const;
    int64_t unread_bytes_of(int component) const;
    void reset();
    void set_callback_in(Callback callback, void* const users[5]);

private:
    InCodeBuffer* in(int component) const { return static_cast<InCodeBuffer*>(stream_[component]); }
    // The bit-by-bit decode, for codes longer than the table and for reads
    // that need a refill.
    int32_t decode_slow(int kind, CodeBuffer* s);
    uint16_t lookup_[5][64] = {};
    const FastEntry* fast_[5] = {};
    int32_t widest_[5] = {};
    const PairEntry* error_pairs_ = nullptr;
    const OrderRunEntry* order_runs_ = nullptr;
};

// Inline so that a literal's symbols are read in one stretch of code.
inline int32_t HuffmanDec::decode(int kind, int component)
{
    return decode_from(kind, route_[component]);
}

inline int32_t HuffmanDec::decode_from(int kind, CodeBuffer* s)
{
    const FastEntry* fast = fast_[kind];
    s->top_up();
    if (fast != nullptr && s->holds(kFastBits)) {
        const FastEntry e = fast[s->peek_held(kFastBits)];
        if (e.length != kFastSlow) {
            s->skip_held(e.length);
            return e.value;
        }
    }
    return decode_slow(kind, s);
}

// The symbols the fast table does not hold, read from the stream with the
// held bits put back.  Always inlined for the reason below.
[[gnu::always_inline]] inline int32_t HuffmanDec::decode_held_slow(int kind, CodeBuffer* s, CodeBuffer::Held& h)
{
    s->put_back(h);
    const int32_t value = decode_slow(kind, s);
    h = s->hold();
    return value;
}

// Always inlined: left as a call at some of its sites, it takes the held
// state's address, and then every reader's state of a decode stretch lives
// in memory, stored and loaded again around each symbol.
[[gnu::always_inline]] inline int32_t HuffmanDec::decode_held(int kind, CodeBuffer* s, CodeBuffer::Held& h)
{
    const FastEntry* fast = fast_[kind];
    if (fast != nullptr)
        return decode_held_on(fast, kind, s, h);
    h.top_up();
    return decode_held_slow(kind, s, h);
}

[[gnu::always_inline]] inline int32_t HuffmanDec::decode_held_on(const FastEntry* fast, int kind, CodeBuffer* s,
                                                                 CodeBuffer::Held& h)
{
    // top_up does nothing while 16 bits are held, as they are for most
    // symbols: the look-up on them is laid out as the straight path.
    if (__builtin_expect(h.holds(16), 1) || (h.top_up(), h.holds(kFastBits))) {
        const FastEntry e = fast[h.peek_held(kFastBits)];
        if (e.length != kFastSlow) {
            h.skip_held(e.length);
            return e.value;
        }
    }
    return decode_held_slow(kind, s, h);
}

// The bits of both symbols are held when the pair is taken, and a top-up
// only moves bytes already in the area into the accumulator, so leaving
// out the one between the two symbols reads the stream alike.  Always
// inlined: a literal takes two, and as a call the held state goes through
// memory between them.
[[gnu::always_inline]] inline uint32_t HuffmanDec::decode_error_pair(CodeBuffer* s, CodeBuffer::Held& h)
{
    h.top_up();
    if (error_pairs_ != nullptr && h.holds(kPairBits)) {
        const PairEntry e = error_pairs_[h.peek_held(kPairBits)];
        if (e.length != 0) {
            h.skip_held(e.length);
            return e.first | (static_cast<uint32_t>(e.second) << 8);
        }
    }
    const uint32_t first = static_cast<uint8_t>(decode_held(kError, s, h));
    return first | (static_cast<uint32_t>(static_cast<uint8_t>(decode_held(kError, s, h))) << 8);
}

// As decode_error_pair, the top-up the run's decode_held would make between
// the two codes only moves bytes already in the area, so the stream is read
// alike without it.
[[gnu::always_inline]] inline int32_t HuffmanDec::decode_order_run(CodeBuffer* s, CodeBuffer::Held& h,
                                                                   int32_t* run)
{
    return decode_order_run_on(order_runs_, s, h, run);
}

[[gnu::always_inline]] inline int32_t HuffmanDec::decode_order_run_on(const OrderRunEntry* order_runs, CodeBuffer* s,
                                                                      CodeBuffer::Held& h, int32_t* run)
{
    bool looked_up;
    return decode_order_run_told(order_runs, s, h, run, &looked_up);
}

[[gnu::always_inline]] inline int32_t HuffmanDec::decode_order_run_told(const OrderRunEntry* order_runs,
                                                                        CodeBuffer* s, CodeBuffer::Held& h,
                                                                        int32_t* run, bool* looked_up)
{
    *looked_up = false;
    h.top_up();
    if (order_runs != nullptr && h.holds(kPairBits)) {
        const OrderRunEntry e = order_runs[h.peek_held(kPairBits)];
        if (e.length != 0) {
            h.skip_held(e.length);
            if (e.kind == (kOrderLiteral | kWithPair)) {
                *run = kPairRead | e.run;
                return kOrderLiteral;
            }
            // A literal on its own, the most frequent symbol of a photograph
            // on separate streams: its caller's own test for one then follows
            // this one's branch, where a test of literal or marker came
            // first.
            if (e.kind == kOrderLiteral) {
                *looked_up = true;
                return kOrderLiteral;
            }
            if (e.kind == kOrderMarker)
                return kOrderMarker;
            if (e.run != 0) {
                *run = e.run;
                *looked_up = true;
                return e.kind;
            }
            *run = decode_held(kRun, s, h);
            return e.kind;
        }
    }
    const int32_t kind = decode_held(kOrder, s, h);
    if (kind != kOrderLiteral && kind != kOrderMarker)
        *run = decode_held(kRun, s, h);
    return kind;
}

}  // namespace alla

#endif
