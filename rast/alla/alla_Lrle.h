// Run and prediction model of the line-image codec.
//
// A line is described as runs copied from one of five references and, where
// none matches, as literal units coded by their prediction error.  The
// references sit in a move-to-front list; encoder and decoder run the same
// model on the same reconstructed lines, so every rule here gives identical
// state on both sides.
#ifndef RAST_ALLA_ALLA_LRLE_H
#define RAST_ALLA_ALLA_LRLE_H

#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "rast/alla/alla_ImageBuffer.h"
#include "rast/alla/alla_Info.h"

namespace alla {

// Referer types.
enum RefererType : int32_t { kUnused = 0, kLine = 1, kRepeat = 2, kRecent = 3 };

// Pending symbol kinds beyond the runs 0-4.
constexpr int32_t kPendingLiteral = 5;
constexpr int32_t kPendingNone = 6;

class Referer {
public:
    explicit Referer(const Info& info);
    virtual ~Referer();
    Referer(const Referer&) = delete;
    Referer& operator=(const Referer&) = delete;

    // Points the referer at the line in progress.  unit_bytes is the unit
    // stride of the buffer.
    bool init_pref(const ImageBuffer& image, int32_t unit_bytes);

    uint8_t* reference = nullptr;
    uint8_t* current = nullptr;
    Info info;
    int32_t kind = 255;
    int32_t type = kUnused;
    int32_t tag_mask = 0;
    uint8_t colour_a[8] = {};
    uint8_t colour_b[8] = {};
};

// The encoder's referer.
class Predictor : public Referer {
public:
    explicit Predictor(const Info& info) : Referer(info) {}
    ~Predictor() override;

    template <typename Unit>
    static Unit load(const uint8_t* p)
    {
        Unit v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    // Units from index on that match the reference; the sentinel after the
    // line stops the count at the line end.
    template <typename Unit>
    int32_t run_length(int32_t index) const
    {
        constexpr int32_t u = sizeof(Unit);
        const uint8_t* c = current + static_cast<int64_t>(index) * u;
        int32_t n = 0;
        // Line references first: four of the usual five referers are.
        if (type == kLine) {
            const uint8_t* r = reference + static_cast<int64_t>(index) * u;
            while (load<Unit>(c + static_cast<int64_t>(n) * u) == load<Unit>(r + static_cast<int64_t>(n) * u))
                ++n;
            return n;
        }
        switch (type) {
        case kRepeat: {
            const Unit v = load<Unit>(reference + static_cast<int64_t>(index) * u);
            while (load<Unit>(c + static_cast<int64_t>(n) * u) == v)
                ++n;
            return n;
        }
        case kRecent: {
            const Unit a = load<Unit>(colour_a);
            const Unit v = a == load<Unit>(reference + static_cast<int64_t>(index) * u)
                               ? load<Unit>(colour_b)
                               : a;
            while (load<Unit>(c + static_cast<int64_t>(n) * u) == v)
                ++n;
            return n;
        }
        default:
            return 0;
        }
    }

    // Prediction errors of the unit at index against the reference unit.
    void error(int32_t index, int32_t unit_bytes, uint8_t out[8]) const;
    void note_literal(int32_t index, int32_t unit_bytes);
};

// 64 bytes that are never written, which a fill reads in place of a copy's
// source.
alignas(16) inline constexpr uint8_t kNoBytes[64] = {};

// The 32 bytes a run of up to eight units writes: from's bytes with fill
// repeated ORed in, where a copy's fill is 0 and a fill's from is kNoBytes.
// One sequence of loads and stores with no branch on the run's kind.
[[gnu::always_inline]] inline void store_run32(uint8_t* dst, const uint8_t* from, uint32_t fill)
{
#ifdef __SSE2__
    const __m128i unit = _mm_set1_epi32(static_cast<int32_t>(fill));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(low, unit));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_or_si128(high, unit));
#else
    const uint64_t unit = fill | static_cast<uint64_t>(fill) << 32;
    uint64_t v[4];
    std::memcpy(v, from, 32);
    for (uint64_t& w : v)
        w |= unit;
    std::memcpy(dst, v, 32);
#endif
}

// Four byte-wise sums in one word: the carry out of each byte's low seven
// bits is added and its top bit put back alone, so no byte carries into the
// next.
inline uint32_t add_bytes4(uint32_t a, uint32_t b)
{
    return ((a & 0x7f7f7f7fu) + (b & 0x7f7f7f7fu)) ^ ((a ^ b) & 0x80808080u);
}

// Four byte-wise differences a - b in one word: each byte of a gets its top
// bit set so that no borrow crosses into the next, and the true top bits
// are put back after.
inline uint32_t sub_bytes4(uint32_t a, uint32_t b)
{
    return ((a | 0x80808080u) - (b & 0x7f7f7f7fu)) ^ ((a ^ ~b) & 0x80808080u);
}

// Copies 4 to 16 bytes from src to dst, overlapping or not: two words that
// together cover them are both read before either is written.
inline void copy_short(uint8_t* dst, const uint8_t* src, int64_t length)
{
    if (length >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, src, 8);
        std::memcpy(&tail, src + length - 8, 8);
        std::memcpy(dst, &head, 8);
        std::memcpy(dst + length - 8, &tail, 8);
    } else {
        uint32_t head, tail;
        std::memcpy(&head, src, 4);
        std::memcpy(&tail, src + length - 4, 4);
        std::memcpy(dst, &head, 4);
        std::memcpy(dst + length - 4, &tail, 4);
    }
}

// The decoder's referer.
class Distributor : public Referer {
public:
    explicit Distributor(const Info& info) : Referer(info) {}
    ~Distributor() override;
    // Writes length bytes at current + offset from the reference.
    bool distribute_run(int64_t offset, int64_t length);
    // distribute_run for four-sample units, with the runs of photographs
    // up to eight units done in line.  Away from the line's end a run of up
    // to eight units is four double-word loads and four stores of 32 bytes
    // from its start, whatever its length: the bytes past the run are the
    // next symbols' to write, and no reference reads them before, since a
    // reference on the current line lies before the run and one nearer than
    // the run goes to distribute_run.  A fill writes its unit eight times,
    // chosen over the loaded bytes by a mask, so neither the run's length
    // nor which of the three it is costs a branch the processor guesses
    // wrong.  Every byte is read before any is written, as distribute_run
    // does.
    bool distribute_run4(int64_t offset, int64_t length)
    {
        uint8_t* dst = current + offset;
        const uint8_t* at = reference + offset;
        const bool line = type == kLine;
        const bool overlap = (dst > at) & (dst - at < length);
        const bool near_end = offset + 32 > static_cast<int64_t>(info.units_per_line) * 4;
        if ((type == kUnused) | (length > 32) | (line & overlap) | near_end)
            return distribute_exact(offset, length);
        uint32_t a, here;
        std::memcpy(&a, colour_a, 4);
        std::memcpy(&here, at, 4);
        const uint8_t* src = type != kRecent ? at : a != here ? colour_a : colour_b;
        uint32_t unit;
        std::memcpy(&unit, src, 4);
        // A fill reads its double words from a constant, which no store in
        // flight overlaps, and keeps none of them.
        const uintptr_t copy = 0 - static_cast<uintptr_t>(line);
        const uint8_t* from = reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(src) & copy) |
                                                               (reinterpret_cast<uintptr_t>(kNoBytes) & ~copy));
        store_run32(dst, from, unit & ~static_cast<uint32_t>(copy));
        return true;
    }
    // distribute_run4 near the line's end, writing the run's bytes alone.
    // A short copy and a short fill (of the unit at the reference or of a
    // recent colour) are one sequence of four word loads and four word
    // stores, at offsets clamped to the run: a fill reads its one word four
    // times.  Five to eight units take double words the same way.
    bool distribute_exact(int64_t offset, int64_t length)
    {
        if (type == kUnused || length > 32)
            return distribute_run(offset, length);
        uint8_t* dst = current + offset;
        const uint8_t* at = reference + offset;
        const bool line = type == kLine;
        const bool overlap = (dst > at) & (dst - at < length);
        if (line & overlap)
            return distribute_run(offset, length);
        uint32_t a, here;
        std::memcpy(&a, colour_a, 4);
        std::memcpy(&here, at, 4);
        const uint8_t* src = type != kRecent ? at : a != here ? colour_a : colour_b;
        if (length > 16) {
            // A fill's double word is its unit twice.
            const int64_t end = length - 8;
            const int64_t d1 = end < 8 ? end : 8;
            const int64_t d2 = end < 16 ? end : 16;
            uint64_t v0, v1, v2, v3;
            if (line) {
                std::memcpy(&v0, src, 8);
                std::memcpy(&v1, src + d1, 8);
                std::memcpy(&v2, src + d2, 8);
                std::memcpy(&v3, src + end, 8);
            } else {
                uint32_t unit;
                std::memcpy(&unit, src, 4);
                v0 = v1 = v2 = v3 = unit | static_cast<uint64_t>(unit) << 32;
            }
            std::memcpy(dst, &v0, 8);
            std::memcpy(dst + d1, &v1, 8);
            std::memcpy(dst + d2, &v2, 8);
            std::memcpy(dst + end, &v3, 8);
            return true;
        }
        const int64_t last = length - 4;
        const int64_t o1 = last < 4 ? last : 4;
        const int64_t o2 = last < 8 ? last : 8;
        const int64_t keep = line ? -1 : 0;
        uint32_t w0, w1, w2, w3;
        std::memcpy(&w0, src, 4);
        std::memcpy(&w1, src + (o1 & keep), 4);
        std::memcpy(&w2, src + (o2 & keep), 4);
        std::memcpy(&w3, src + (last & keep), 4);
        std::memcpy(dst, &w0, 4);
        std::memcpy(dst + o1, &w1, 4);
        std::memcpy(dst + o2, &w2, 4);
        std::memcpy(dst + last, &w3, 4);
        return true;
    }
    void reconstruct(int32_t position, const uint8_t errors[8]);
    void note_literal(int32_t position);
};

struct PendingSymbol {
    int32_t kind;
    int32_t run;
    uint8_t bytes[8];
};

class Lrle {
public:
    // Builds the image buffer (the encoder's input or the decoder's output)
    // and the five referers; ok() tells whether every piece was had.
    Lrle(const Info& info, bool encoder);
    ~Lrle();
    Lrle(const Lrle&) = delete;
    Lrle& operator=(const Lrle&) = delete;

    bool ok() const { return complete_; }
    ImageBuffer* image() const { return image_; }
    InImageBuffer* input() const { return static_cast<InImageBuffer*>(image_); }
    OutImageBuffer* output() const { return static_cast<OutImageBuffer*>(image_); }

    bool apply_initial_order();
    void background_fill();
    void reset();
    bool init_prefs();

    // Encoder.
    template <typename Unit> void continue_run_enc();
    template <typename Unit> void find_next(int32_t index);
    // After a run: the referer that ran may not run again at once, unless
    // the run was cut at the longest a symbol takes or it is the recent
    // colours.
    void set_exclusion() { exclusion = (pending.run == info_.max_run || mtf_[0]->kind == 240) ? 0 : -1; }
    int32_t max_run() const { return info_.max_run; }
    // Encoder: whether find_next's literals can be told without it: the
    // units have four samples, no tag and additive errors, and each of the
    // five referers is a line or a repeat, so that a unit is a literal
    // exactly when it differs from the unit at index of every referer's
    // reference, whatever the list's order.
    bool quick_literals() const;
    // Encoder, where quick_literals holds: a line's referers by slot, the
    // predictor's reference, and the list's order as the slot of each
    // place, four bits a place, so that a run's search reads no referer
    // through the list and a move to the front is a few shifts.
    // The list's 120 orders by number, so that a run's places and its
    // move to the front are a load each, where the order in one register
    // takes a search of its nibbles for every slot that matches and a few
    // shifts on the run's dependency chain.
    struct QuickOrders {
        static constexpr int kOrders = 120;
        QuickOrders();
        // order[n]: the slot of each place, four bits a place, entry 0
        // lowest.
        uint32_t order[kOrders];
        // places[n][hits]: the places of the slots of hits (bit s: slot s).
        uint8_t places[kOrders][32];
        // to_front[n][j]: the number of order n with place j moved to the
        // front.
        uint8_t to_front[kOrders][8];
        // first[n][hits]: the first of places[n][hits] (hits not 0), and
        // at bits 8 up to_front of it.
        uint16_t first[kOrders][32];
        // first_spread[n][spread_index(m)] is first[n][hits] for the hits
        // m holds at bits 0, 4, 8, 12 and 16 (slot s at bit 4s), as the
        // quick loop's compares leave them: the multiply sends each of the
        // 32 such masks to a place of its own (checked where the table is
        // made), where gathering the bits took seven operations.
        static constexpr uint32_t kSpreadHash = 0x42128125u;
        static constexpr uint32_t spread_index(uint32_t m) { return (m * kSpreadHash) >> 27; }
        uint16_t first_spread[kOrders][32];
    };
    struct Quick {
        const uint8_t* cur;  // the line being coded
        const uint8_t* ref[5];
        const uint8_t* from;
        const QuickOrders* orders;
        uint32_t n;        // the list's order, by number
        uint32_t repeats;  // slot bits of the repeat referers
    };
    Quick quick_begin() const;
    // find_next at index for a unit v that the referers of the slot bits
    // hits match, with the same choice and the same move to the front, in
    // q's order; quick_end puts the order back into the list.
    void quick_run(Quick& q, int32_t index, uint32_t v, uint32_t hits);
    // quick_run's choice alone: the run and, in *place, its place in the
    // list, which is moved to the front in q; pending and the exclusion are
    // left to the caller.  hits is not 0, and every slot of hits runs at
    // least known units (1 or more) from index.
    int32_t quick_choice(Quick& q, int32_t index, uint32_t v, uint32_t hits, int* place, int32_t known = 1);
    // The run of slot s from index, for a unit v that the slot matches and
    // of which known units are known to match.
    int32_t quick_length(const Quick& q, int32_t index, uint32_t v, uint32_t s, int32_t known) const;
    void quick_end(const Quick& q);
    // Decoder: units produced.
    int32_t continue_run_dec();
    int32_t apply_symbol(int32_t position, int32_t kind, int32_t run, const uint8_t* bytes);
    // Decoder, for four-sample untagged units with additive errors (the
    // caller checks): apply_symbol of a literal, its errors as one word
    // with sample b's at bits 8b, and of a run, in line and without the
    // record's bytes, which the decoder never reads back.
    // The predictor's lines and the recent colours' referer (null where
    // the slot is no recent colours) are taken once at the start of the
    // caller's stretch of symbols: only a line's start and the list's order
    // at an EOB marker change them.  The exclusion after a literal is 0,
    // which the caller keeps, as it does for apply_slot_run4; so it does
    // the pending symbol, which both leave with its kind and no run left:
    // the pixel stores could alias it, so that it was stored for every
    // symbol, where the caller stores it once at the end of its stretch.
    struct LiteralLines {
        uint8_t* current;
        const uint8_t* reference;
        Referer* recent;
    };
    LiteralLines literal_lines() const
    {
        Referer* const recent = slot_[ruc_index_];
        return LiteralLines{predictor_->current, predictor_->reference, recent->type == kRecent ? recent : nullptr};
    }
    void apply_literal4(const LiteralLines& lines, int32_t position, uint32_t errors);
    // apply_literal4 by the unit's byte at in the line.
    static void apply_literal4_at(const LiteralLines& lines, int64_t at, uint32_t errors);
    // apply_literal4 with sample b's error bits 16-23 of eb, for the unit
    // at byte at of the line: with SSE2 the four are gathered and added in
    // a vector register, which takes half the operations of gathering them
    // into a word and adding it byte by byte.
    // The unit is at dst, its reference at dst plus reference_at (the
    // distance from lines.current to lines.reference).
    static void apply_literal4_third_bytes(uint8_t* dst, uintptr_t reference_at, Referer* recent, uint32_t e0,
                                           uint32_t e1, uint32_t e2, uint32_t e3);
    // What both store: the literal's unit sum at byte at of the line and
    // the recent colours moved on to it.
    static void store_literal4(uint8_t* dst, Referer* recent, uint32_t sum);
    // number is the list's order by its number in kRunOrders, kept by the
    // caller over a stretch of symbols and moved here in place of the list
    // with the step table, as the caller's runs taken in line move it.
    int32_t apply_run4(int32_t position, int32_t kind, int32_t run, uint32_t& number);
    // Decoder: what apply_run4 reads of a slot's referer for the runs it
    // takes in line, gathered once a stretch of symbols, where every run
    // loaded them through the list and tested the type, the overlap of a
    // near reference and the line's end on its own.  Only the recent
    // colours change within a stretch, and they are read where they lie.
    struct RunSlot {
        uintptr_t copy;  // all ones for a copy, zero for a fill
        // The reference's address less the line's (the predictor's current
        // line, which every slot taking runs in line writes), so that a run
        // is placed by its first unit's address alone.
        uintptr_t reference_at;
        // Where a run's double words come from, less its address for a
        // copy: reference_at, or for a fill a constant's address.
        uintptr_t source_at;
        const Referer* recent;  // the referer itself for the recent colours, else null
        uint32_t fills;  // copy's complement, for the unit
        // A run of 1 to limit units from a position up to the last
        // run_slots gives is one distribute_run4 takes in line, shorter
        // than the longest a symbol takes, so that the exclusion after it
        // is exclusion.
        uint32_t limit;
        // The exclusion after such a run as the decoder's state word holds
        // it: RunOrders::kExcluded where it is -1, else 0.
        uint32_t exclusion_bit;
        // The same for a run of more than limit units, of 64 bytes, from a
        // position up to 8 before the last.
        uint32_t long_limit;
    };
    // The five slots' entries, and a sixth that takes no run (for the
    // places beyond the list); answers the last position from which every
    // slot's runs lie in the line.
    int32_t run_slots(RunSlot slots[6]) const;
    // apply_run4 of a run of the slot's referer that its entry takes in
    // line: it writes 32 bytes whatever the run's length, and the exclusion
    // after it is the entry's; the caller keeps the pending symbol, as for
    // apply_literal4, and moves the run's place to the front.  kLong:
    // 64 bytes, for a run long_limit allows.  dst is the run's first
    // unit's address in the line.  kRecent false: the caller knows no slot
    // is the recent colours.
    template <bool kLong = false, bool kRecent = true>
    static void apply_slot_run4(const RunSlot& slot, uint8_t* dst);
    // The list's order as slot numbers, four bits each, entry 0 lowest,
    // and the list made from one.  Moving a referer to the front is then a
    // few operations in one register, where the list takes five loads,
    // four selects and five stores for every run.
    uint32_t mtf_order() const;
    void set_mtf_order(uint32_t order);

    Predictor* predictor_slot(int i) const { return static_cast<Predictor*>(slot_[i]); }
    Distributor* distributor_slot(int i) const { return static_cast<Distributor*>(slot_[i]); }
    Referer* slot(int i) const { return slot_[i]; }
    Referer* mtf(int i) const { return mtf_[i]; }

    PendingSymbol pending{};
    int32_t exclusion = 0;

private:
    // j is 0 to 4.  Written as selects of the whole list: as a loop the
    // compiler makes a call to memmove of it, for at most four pointers,
    // once for most symbols.  The selects are masks, not conditionals,
    // which the compiler turns into branches on j that are guessed wrong
    // about every other run of a photograph.
    static Referer* select(bool take_a, Referer* a, Referer* b)
    {
        const uintptr_t m = 0 - static_cast<uintptr_t>(take_a);
        return reinterpret_cast<Referer*>((reinterpret_cast<uintptr_t>(a) & m) |
                                          (reinterpret_cast<uintptr_t>(b) & ~m));
    }
    void move_to_front(int j)
    {
        Referer* const m0 = mtf_[0];
        Referer* const m1 = mtf_[1];
        Referer* const m2 = mtf_[2];
        Referer* const m3 = mtf_[3];
        Referer* const r = mtf_[j];
        mtf_[4] = select(j >= 4, m3, mtf_[4]);
        mtf_[3] = select(j >= 3, m2, m3);
        mtf_[2] = select(j >= 2, m1, m2);
        mtf_[1] = select(j >= 1, m0, m1);
        mtf_[0] = r;
    }
    bool is_run(int32_t kind) const { return kind >= 0 && kind <= 4; }
    // find_next's choice among the list's places: the longest run, the
    // first place of equal ones, or the first to reach the longest run a
    // symbol takes.  Only the places of the bits of places are looked at;
    // length(j) is the run at place j and to_front(j) moves place j to the
    // front; may_beat(j, best) false says place j's run is no longer than
    // best without counting it.  Answers the run, its place in *place, or
    // 0 where no place has a run.
    template <typename Length, typename Front, typename MayBeat>
    int32_t choose_run(uint32_t places, Length length, Front to_front, MayBeat may_beat, int* place);

    ImageBuffer* image_ = nullptr;
    Info info_;
    Referer* mtf_[5] = {};
    Referer* predictor_ = nullptr;
    Referer* slot_[5] = {};
    int32_t ruc_index_ = 0;
    bool complete_ = false;
};

// The list's 120 orders by number, for the decoder's runs taken in line: a
// run's slot and the order after its move to the front are one look-up by
// number and place, where from the order as slot numbers they took a shift
// of the order, two masks from tables and five operations on every run's
// chain to the next.  Made at compile time, so that the loop finds the
// table at a fixed address, not through a register it has none to spare
// for.
struct RunOrders {
    static constexpr int kOrders = 120;
    // order[n]: as Lrle::mtf_order() gives it.
    uint32_t order[kOrders] = {};
    // step[n][j], place j below 5: the number of order n with place j moved
    // to the front, and at bits 8 up where the slot of place j lies in the
    // run_slots array, in bytes.
    uint32_t step[kOrders][8] = {};
    // By the slots of places 0-3, three bits each, which tell the fifth.
    uint8_t numbers[1 << 12] = {};
    static constexpr uint32_t key(uint32_t o)
    {
        return (o & 0x7u) | (o >> 1 & 0x38u) | (o >> 2 & 0x1c0u) | (o >> 3 & 0xe00u);
    }
    constexpr uint32_t number(uint32_t o) const { return numbers[key(o)]; }
    // The decoder's state word over a stretch of symbols: the order's
    // number in bits 0-6, kExcluded where the exclusion is -1, and from
    // bit 8 kPending with the pending symbol's kind where the last symbol
    // taken in line left it.  One word in place of three, so that the
    // loop keeps its other state in registers.
    static constexpr uint32_t kExcluded = 0x80u;
    static constexpr uint32_t kPending = 0x800u;
    // by_kind[s][k], s a state's low byte and k a run's kind below 8: the
    // state after the run with bits 16 up where its slot lies in the
    // run_slots array, in bytes, for the run's place k less the exclusion;
    // a place beyond the list (or a kind no run has) gives the sixth slot,
    // which takes no run.  The exclusion after the run is the slot's to
    // add.
    uint32_t by_kind[256][8] = {};
    constexpr RunOrders()
    {
        // Order n in lexicographic sequence of its places' slots: n's
        // digits in the factorial base pick each place's slot among those
        // left.
        for (int n = 0; n < kOrders; ++n) {
            uint32_t left = 0x43210u;
            int rest = n;
            int weight = 24;
            for (int j = 0; j < 5; ++j) {
                const int digit = rest / weight;
                rest %= weight;
                weight = j < 4 ? weight / (4 - j) : 1;
                const uint32_t slot = (left >> (4 * digit)) & 0xfu;
                const uint32_t below = (1u << (4 * digit)) - 1u;
                left = (left & below) | ((left >> 4) & ~below);
                order[n] |= slot << (4 * j);
            }
            numbers[key(order[n])] = static_cast<uint8_t>(n);
        }
        for (int n = 0; n < kOrders; ++n)
            for (int j = 0; j < 5; ++j) {
                // As move_to_front: the places before j move up one.
                const uint32_t o = order[n];
                const uint32_t below = (1u << (4 * j)) - 1u;
                const uint32_t slot = (o >> (4 * j)) & 0xfu;
                step[n][j] = number((o & ~((below << 4) | 0xfu)) | ((o & below) << 4) | slot) |
                             static_cast<uint32_t>(slot * sizeof(Lrle::RunSlot)) << 8;
            }
        for (uint32_t s = 0; s < 256; ++s)
            for (uint32_t k = 0; k < 8; ++k) {
                const uint32_t n = s & 0x7fu;
                const uint32_t j = k + ((s & kExcluded) != 0 ? 1u : 0u);
                if (n >= static_cast<uint32_t>(kOrders) || k >= 5 || j >= 5) {
                    by_kind[s][k] = static_cast<uint32_t>(5 * sizeof(Lrle::RunSlot)) << 16;
                    continue;
                }
                by_kind[s][k] = (step[n][j] & 0xffu) | kPending | k << 8 | (step[n][j] >> 8) << 16;
            }
    }
};
inline constexpr RunOrders kRunOrders{};

[[gnu::always_inline]] inline void Lrle::apply_literal4(const LiteralLines& lines, int32_t position, uint32_t errors)
{
    apply_literal4_at(lines, static_cast<int64_t>(position) * 4, errors);
}

[[gnu::always_inline]] inline void Lrle::apply_literal4_at(const LiteralLines& lines, int64_t at, uint32_t errors)
{
    uint32_t r;
    std::memcpy(&r, lines.reference + at, 4);
    store_literal4(lines.current + at, lines.recent, add_bytes4(r, errors));
}

[[gnu::always_inline]] inline void Lrle::store_literal4(uint8_t* dst, Referer* recent, uint32_t sum)
{
    std::memcpy(dst, &sum, 4);
    if (recent != nullptr) {
        std::memcpy(recent->colour_a, recent->colour_b, sizeof recent->colour_a);
        std::memcpy(recent->colour_b, &sum, 4);
    }
}

[[gnu::always_inline]] inline void Lrle::apply_literal4_third_bytes(uint8_t* dst, uintptr_t reference_at,
                                                                   Referer* recent, uint32_t e0, uint32_t e1,
                                                                   uint32_t e2, uint32_t e3)
{
    const uint8_t* const reference = reinterpret_cast<const uint8_t*>(reference_at + reinterpret_cast<uintptr_t>(dst));
#ifdef __SSE2__
    const __m128i low = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(e0)),
                                          _mm_cvtsi32_si128(static_cast<int32_t>(e1)));
    const __m128i high = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(e2)),
                                           _mm_cvtsi32_si128(static_cast<int32_t>(e3)));
    int32_t r;
    std::memcpy(&r, reference, 4);
    // The four third bytes lie in the third double word.
    const __m128i errors = _mm_shuffle_epi32(_mm_unpacklo_epi16(low, high), 2);
    store_literal4(dst, recent,
                   static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi8(_mm_cvtsi32_si128(r), errors))));
#else
    uint32_t r;
    std::memcpy(&r, reference, 4);
    store_literal4(dst, recent,
                   add_bytes4(r, (e0 >> 16 & 0xffu) | (e1 >> 16 & 0xffu) << 8 | (e2 >> 16 & 0xffu) << 16 |
                                     (e3 >> 16) << 24));
#endif
}

[[gnu::always_inline]] inline int32_t Lrle::apply_run4(int32_t position, int32_t kind, int32_t run,
                                                      uint32_t& number)
{
    const uint32_t j = static_cast<uint32_t>(kind - exclusion);
    if (j > 4 || run <= 0) {
        const uint8_t none[8] = {};
        set_mtf_order(kRunOrders.order[number]);
        const int32_t applied = apply_symbol(position, kind, run, none);
        number = kRunOrders.number(mtf_order());
        return applied;
    }
    pending.kind = kind;
    pending.run = run;
    auto* d = static_cast<Distributor*>(slot_[(kRunOrders.order[number] >> (4 * j)) & 15u]);
    exclusion = (run == info_.max_run || d->kind == 240) ? 0 : -1;
    const int32_t room = info_.units_per_line - position;
    const int32_t n = run < room ? run : room;
    if (!d->distribute_run4(static_cast<int64_t>(position) * 4, static_cast<int64_t>(n) * 4)) {
        pending.kind = kPendingNone;
        return 0;
    }
    pending.run = run - n;
    // As move_to_front.
    number = kRunOrders.step[number][j] & 0xffu;
    return n;
}

template <bool kLong, bool kRecent>
[[gnu::always_inline]] inline void Lrle::apply_slot_run4(const RunSlot& slot, uint8_t* dst)
{
    const uint8_t* const at = reinterpret_cast<const uint8_t*>(slot.reference_at + reinterpret_cast<uintptr_t>(dst));
    uint32_t unit;
    std::memcpy(&unit, at, 4);
    if (kRecent && slot.recent != nullptr) {
        uint32_t a;
        std::memcpy(&a, slot.recent->colour_a, 4);
        if (a == unit)
            std::memcpy(&unit, slot.recent->colour_b, 4);
        else
            unit = a;
    }
    // As distribute_run4: a fill reads its double words from a constant.
    const uint8_t* const from =
        reinterpret_cast<const uint8_t*>(slot.source_at + (reinterpret_cast<uintptr_t>(dst) & slot.copy));
    store_run32(dst, from, unit & slot.fills);
    if (kLong)
        store_run32(dst + 32, from + 32, unit & slot.fills);
}

template <typename Unit>
void Lrle::continue_run_enc()
{
    if (!is_run(pending.kind))
        return;
    const int64_t extended =
        static_cast<int64_t>(pending.run) + static_cast<Predictor*>(mtf_[0])->run_length<Unit>(0);
    pending.run = static_cast<int32_t>(extended < info_.max_run ? extended : info_.max_run);
}

template <typename Unit>
void Lrle::find_next(int32_t index)
{
    int place = 0;
    const int32_t run = choose_run(
        0x1fu, [this, index](int j) { return static_cast<Predictor*>(mtf_[j])->run_length<Unit>(index); },
        [this](int j) { move_to_front(j); }, [](int, int32_t) { return true; }, &place);
    if (run > 0) {
        pending.kind = place + exclusion;
        pending.run = run;
        return;
    }
    pending.kind = kPendingLiteral;
    pending.run = 0;
    static_cast<Predictor*>(predictor_)->error(index, sizeof(Unit), pending.bytes);
    if (slot_[ruc_index_]->type == kRecent)
        predictor_slot(ruc_index_)->note_literal(index, sizeof(Unit));
    exclusion = 0;
}

// Always inlined: as a call, its lambdas go through memory for every place
// of every run.
template <typename Length, typename Front, typename MayBeat>
[[gnu::always_inline]] inline int32_t Lrle::choose_run(uint32_t places, Length length, Front to_front,
                                                       MayBeat may_beat, int* place)
{
    const int32_t a = info_.max_run;
    int32_t best = 0;
    int choice = -1;
    for (uint32_t left = places; left != 0; left &= left - 1) {
        const int j = __builtin_ctz(left);
        if (best > 0 && !may_beat(j, best))
            continue;
        const int32_t rj = length(j);
        if (rj > best) {
            if (rj >= a) {
                to_front(j);
                *place = j;
                return a;
            }
            best = rj;
            choice = j;
        }
    }
    if (choice < 0)
        return 0;
    to_front(choice);
    *place = choice;
    return best;
}

[[gnu::always_inline]] inline void Lrle::quick_run(Quick& q, int32_t index, uint32_t v, uint32_t hits)
{
    int place = 0;
    const int32_t run = quick_choice(q, index, v, hits, &place);
    if (run > 0) {
        pending.kind = place + exclusion;
        pending.run = run;
    }
}

[[gnu::always_inline]] inline int32_t Lrle::quick_length(const Quick& q, int32_t index, uint32_t v, uint32_t s,
                                                         int32_t known) const
{
    const uint8_t* const c = q.cur + static_cast<int64_t>(index) * 4;
    int32_t n = known;
    if ((q.repeats >> s) & 1u) {
        while (Predictor::load<uint32_t>(c + static_cast<int64_t>(n) * 4) == v)
            ++n;
        return n;
    }
    const uint8_t* r = q.ref[s] + static_cast<int64_t>(index) * 4;
    auto same = [&](int32_t k) {
        return Predictor::load<uint32_t>(c + static_cast<int64_t>(k) * 4) ==
               Predictor::load<uint32_t>(r + static_cast<int64_t>(k) * 4);
    };
    if (n == 1) {
        if (!same(1))
            return 1;
        n = 2;
    }
#ifdef __SSE2__
    // A copy that goes on past its second unit is most often long (a line
    // of flattened blocks under the one above): four units a compare while
    // they lie in the line, then one at a time up to the sentinel.
    const int32_t room = info_.units_per_line - index;
    for (; n + 4 <= room; n += 4) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + static_cast<int64_t>(n) * 4));
        const __m128i there = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + static_cast<int64_t>(n) * 4));
        const uint32_t miss =
            ~static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(here, there)))) & 0xfu;
        if (miss != 0)
            return n + __builtin_ctz(miss);
    }
#endif
    while (same(n))
        ++n;
    return n;
}

[[gnu::always_inline]] inline int32_t Lrle::quick_choice(Quick& q, int32_t index, uint32_t v, uint32_t hits,
                                                         int* place, int32_t known)
{
    const uint8_t* const c = q.cur + static_cast<int64_t>(index) * 4;
    auto length = [&](uint32_t s) __attribute__((always_inline)) { return quick_length(q, index, v, s, known); };
    const QuickOrders& t = *q.orders;
    auto to_front = [&q, &t](int j) { q.n = t.to_front[q.n][j]; };
    const uint32_t order = t.order[q.n];
    auto slot_at = [order](int j) { return (order >> (4 * j)) & 0xfu; };
    // The list's places by slot: a slot whose first unit differs has no
    // run, and a place whose unit at the best run's end differs has no
    // longer run than the best.
    const uint32_t places = t.places[q.n][hits];
    auto may_beat = [&](int j, int32_t best) {
        const uint32_t s = slot_at(j);
        const uint32_t unit = Predictor::load<uint32_t>(c + static_cast<int64_t>(best) * 4);
        return ((q.repeats >> s) & 1u) != 0
                   ? unit == v
                   : unit == Predictor::load<uint32_t>(q.ref[s] + static_cast<int64_t>(index + best) * 4);
    };
    return choose_run(places, [&](int j) __attribute__((always_inline)) { return length(slot_at(j)); }, to_front,
                      may_beat, place);
}

}  // namespace alla

#endif
