// Encoder and decoder cores of the line-image codec, and the memory sizes
// a user reserves for them.
#include "rast/alla/alla_Core.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace alla {

namespace {

int32_t widened_unit(int32_t samples)
{
    if (samples == 3)
        return 4;
    if (samples >= 5 && samples <= 7)
        return 8;
    return samples;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

int clamp_int(int64_t v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

template <typename T>
void destroy(T*& object, const Allocator* allocator)
{
    if (object != nullptr) {
        object->~T();
        release(object, allocator);
        object = nullptr;
    }
}

template <typename T>
T* build(const Info& info, bool flag)
{
    void* memory = allocate(sizeof(T), info.allocator);
    return memory != nullptr ? new (memory) T(info, flag) : nullptr;
}

template <typename T>
T* build(const Info& info)
{
    void* memory = allocate(sizeof(T), info.allocator);
    return memory != nullptr ? new (memory) T(info) : nullptr;
}

}  // namespace

// ------------------------------------------------------------------- core

Core::Core(const Info& user_info)
    : user_allocator_(user_info.allocator), user_error_(user_info.error_record)
{
    void* memory = allocate(sizeof(Info), user_allocator_);
    if (memory == nullptr) {
        fail(kErrCoreAlloc, "Core::Core(): bad alloc");
        return;
    }
    info_ = new (memory) Info(user_info);
    if (info_->error_record == nullptr)
        info_->error_record = &own_error_;
    info_->samples_per_pixel = info_->derive_samples_per_pixel();
    info_->bytes_per_unit = info_->samples_per_pixel;
    if (!info_->normalize_alla_info()) {
        release_info();
        fail(kErrCoreAlloc, "Core::Core(): bad alloc");
    }
}

Core::~Core() { release_info(); }

void Core::release_info()
{
    if (info_ != nullptr) {
        info_->~Info();
        release(info_, user_allocator_);
        info_ = nullptr;
    }
}

void Core::fail(int32_t code, const char* message) const
{
    if (info_ != nullptr)
        info_->fail(code, message);
    else
        record_error(user_error_ != nullptr ? user_error_ : const_cast<Error*>(&own_error_), code,
                     message);
}

void Core::set_buffer_sizes()
{
    Info& f = *info_;
    f.left_margin_bytes = kLeftMarginUnits * f.bytes_per_unit;
    f.margin_bytes = kMarginUnits * f.bytes_per_unit;
    f.pixel_bytes = f.derive_pixel_bytes();
    f.io_line_bytes = f.derive_io_line_bytes();
    f.code_buffer_bytes = kCodeBufferBytes;
}

static std::atomic<bool> any_processor_loops{false};

void Core::set_any_processor_loops(bool on)
{
    any_processor_loops.store(on, std::memory_order_relaxed);
}

// Whether the processor has BMI1 and BMI2, asked once.
static bool shifts_any_register()
{
    if (any_processor_loops.load(std::memory_order_relaxed))
        return false;
#if defined(__x86_64__) || defined(__i386__)
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    }();
    return supported;
#else
    return false;
#endif
}

bool Core::has_processor_loops()
{
    return shifts_any_register();
}

// ---------------------------------------------------------------- encoder

CoreEnc::CoreEnc(const Info& user_info) : Core(user_info)
{
    if (info_ == nullptr)
        return;
    info_->bytes_per_unit = widened_unit(info_->samples_per_pixel);
    if (info_->normalize_alla_info()) {
        set_buffer_sizes();
        table_sizes();
        huffman_ = build<HuffmanEnc>(*info_);
        lrle_ = build<Lrle>(*info_, true);
    }
    if (huffman_ != nullptr)
        huffman_->set_processor_loops(shifts_any_register());
    if (huffman_ == nullptr || !huffman_->ok() || lrle_ == nullptr || !lrle_->ok()) {
        destroy(huffman_, info_->allocator);
        destroy(lrle_, info_->allocator);
        fail(kErrCoreEncAlloc, "CoreEnc::CoreEnc(): bad alloc");
    }
}

CoreEnc::~CoreEnc()
{
    if (info_ != nullptr) {
        destroy(huffman_, info_->allocator);
        destroy(lrle_, info_->allocator);
    }
}

void CoreEnc::table_sizes()
{
    Info& f = *info_;
    f.table_sizes[0] = 7;
    f.table_sizes[1] = 256;
    f.table_sizes[2] = 256;
    f.table_sizes[3] = f.marker_table == 5 ? 3 : 8;
    f.table_sizes[4] = 1 << f.tag_bits;
}

bool CoreEnc::usable() const
{
    if (lrle_ != nullptr && huffman_ != nullptr)
        return true;
    fail(kErrCoreEncAlloc, "CoreEnc::CoreEnc(): bad alloc");
    return false;
}

int CoreEnc::written_total() const
{
    int64_t total = 0;
    for (int i = 0; i < 5; ++i)
        total += huffman_->written_bytes_of(i);
    return clamp_int(total);
}

int CoreEnc::written_bytes_of(int component) const
{
    return huffman_ != nullptr ? clamp_int(huffman_->written_bytes_of(component)) : 0;
}

void CoreEnc::write_run(int32_t kind, int32_t run) { huffman_->encode_run(kind, run); }

void CoreEnc::write_marker(int32_t marker)
{
    if (lrle_->pending.kind >= 0 && lrle_->pending.kind <= 4)
        write_run(lrle_->pending.kind, lrle_->pending.run);
    lrle_->pending.kind = kPendingNone;
    // Every marker that may only open a line clears the exclusion on the
    // decoder's side, with or without a pending run.
    lrle_->exclusion = 0;
    huffman_->encode_marker(marker);
}

// A run found at pos is coded, unless it reaches the line end: then it
// stays pending into the next line (false).
[[gnu::always_inline]] inline bool CoreEnc::take_pending_run(int32_t& pos, int32_t n)
{
    Lrle& m = *lrle_;
    pos += m.pending.run;
    if (pos >= n)
        return false;
    huffman_->encode_run(m.pending.kind, m.pending.run);
    m.set_exclusion();
    m.pending.kind = kPendingNone;
    return true;
}

// code_units' loop of quick referers on separate streams.  Four units are
// told at a time, and a literal's errors wait in a queue until its colour
// streams are written one at a time (encode_literal_errors): only the order
// stream takes a run's codes between literals', so each stream gets its
// codes in the same order as a literal at a time would give them.
[[gnu::always_inline]] inline void CoreEnc::quick_separate(Lrle::Quick& q, const uint8_t* cur, int32_t& pos,
                                                           int32_t n)
{
    Lrle& m = *lrle_;
    HuffmanEnc& h = *huffman_;
    constexpr int32_t kQueue = 512;
    // Room for a block of four stored past the queue's last counted place.
    uint32_t queue[kQueue + 4];
    // A 64-bit index, so that the queue's store each step needs no widening.
    int64_t queued = 0;
    // Where the loop starts: every run taken leaves pos inside the line, so
    // a loop that ran and ends without a pending run ends on literals.
    const int32_t start = pos;
    // Only this loop writes stream 0 until it ends.
    CodeBuffer::PutHeld order_stream = h.route(0)->hold_put();
    // The exclusion, kept here until the loop ends: only this loop's runs
    // read it.
    int32_t exclusion = m.exclusion;
    const int32_t max_run = m.max_run();
    // Stream 0's codes are joined here from codes made once a line, and the
    // order balance and the list's order are kept in locals until the loop
    // ends: every code read the tables, and every run the balance and the
    // order, again from memory, which the queue's stores might reach.
    CodeBuffer* const order_buffer = h.route(0);
    uint32_t literal_codes[5];
    for (int32_t k = 0; k < 5; ++k)
        literal_codes[k] = h.literal_orders_code(k);
    int32_t zero_runs = 0;  // short runs of order 0, which the balance counts
    uint32_t order_n = q.n;
    auto hits_at = [&](int64_t at, uint32_t v) __attribute__((always_inline)) {
        auto hit = [&](int i) { return static_cast<uint32_t>(v == Predictor::load<uint32_t>(q.ref[i] + at)) << i; };
        return hit(0) | hit(1) | hit(2) | hit(3) | hit(4);
    };
    // The state find_next and the literal's coding leave after the last
    // literal of a stretch: a run's search needs only the exclusion, and
    // the last literal's errors and the run are put into the pending
    // symbol once the loop ends.  The last literal is the queue's last
    // until it is written, so its errors are taken only then.
    uint32_t last_errors = 0;
    bool literal_seen = false;
    auto write_queue = [&]() __attribute__((always_inline)) {
        last_errors = queue[queued - 1];
        literal_seen = true;
        h.encode_literal_errors(queue, static_cast<int32_t>(queued));
        h.add_order_balance(-static_cast<int32_t>(queued));
        queued = 0;
    };
    // The last run's length, -1 until one is found, put into the pending
    // symbol once the loop ends.
    int32_t last_run = -1;
    bool run_pending = false;
    // The next k units, whose errors are queued, are literals.  The
    // exclusion after a literal is 0: set here, where it was set when the
    // next run ended the stretch, since only a run reads it.
    auto literals = [&](int32_t k) __attribute__((always_inline)) {
        const uint32_t c = literal_codes[k];
        order_buffer->put_held(order_stream, static_cast<int>(c & 0xffu), c >> 8);
        queued += k;
        pos += k;
        exclusion = 0;
    };
    // A run of length units at pos, from the list's place, coded with the
    // state take_pending_run leaves; false where it reaches the line end
    // and stays pending.  The list is put back only at quick_end, but no
    // quick referer is the recent colours set_exclusion asks for.
    auto code_run = [&](int32_t length, int place) __attribute__((always_inline)) {
        const int32_t kind = place + exclusion;
        last_run = length;
        pos += length;
        if (pos >= n) {
            m.pending.kind = kind;
            run_pending = true;
            return false;
        }
        h.encode_run_held(order_stream, kind, length);
        exclusion = length != max_run ? -1 : 0;
        if (queued >= kQueue - 4)
            write_queue();
        return true;
    };
    // The run at pos, whose unit the referers of the slot bits hits match.
    auto run = [&](uint32_t hits, int32_t known = 1) __attribute__((always_inline)) {
        int place = 0;
        q.n = order_n;
        const int32_t length = m.quick_choice(q, pos, Predictor::load<uint32_t>(cur + static_cast<int64_t>(pos) * 4),
                                              hits, &place, known);
        order_n = q.n;
        return code_run(length, place);
    };
#ifdef __SSE2__
    // Most runs of a flattened page end inside the four units just told
    // (a block's last two pixels repeating its first): their lengths are
    // then read off the compares at once, four bits a slot, slot 4's at
    // bits 16 to 19.  Only where those runs are shorter than the longest a
    // symbol takes and every repeat referer repeats the unit before, so
    // that its compares are those of a run.
    bool short_runs = max_run > 3;
    for (int s = 0; s < 5; ++s)
        short_runs = short_runs && (((q.repeats >> s) & 1u) == 0 || q.ref[s] == cur - 4);
    const Lrle::QuickOrders& orders = *q.orders;
    // The codes of a short run and the k literals before it (k < 3: the
    // run starts inside the four units and ends inside them too), joined,
    // by k, the run's order (-1 to 4, at [order + 1]) and its length, in
    // the form of literal_orders_code: only where the run table takes them
    // in line and every join fits the 24 bits that form leaves a code.
    uint32_t short_codes[3][6][4] = {};
    bool joins_fit = h.run_lookup_size() > 3;
    for (int32_t k = 0; k < 3; ++k) {
        const uint32_t lit = literal_codes[k];
        for (int32_t order = -1; order < 5; ++order) {
            for (int32_t length = 1; length < 4; ++length) {
                const uint32_t code = h.run_code(order, length);
                const uint32_t joined = (lit & 0xffu) + (code & 0xffu);
                joins_fit = joins_fit && joined <= 24;
                short_codes[k][order + 1][length] =
                    joined <= 24 ? (((lit >> 8) << (code & 0xffu)) | (code >> 8)) << 8 | joined : 0;
            }
        }
    }
    short_runs = short_runs && joins_fit;
    // By k: each slot's bits of the units past the four, once the slots'
    // compares are shifted down by k.
    static constexpr uint32_t past_four[4] = {0, 0x88888u, 0xcccccu, 0xeeeeeu};
    // Each referer's distance from the line being coded, the predictor's
    // at [5]: a step's six loads are then made from one pointer into the
    // line, where six pointers of their own outnumbered the registers and
    // each was reloaded and offset every step.
    uintptr_t apart[6];
    for (int i = 0; i < 5; ++i)
        apart[i] = reinterpret_cast<uintptr_t>(q.ref[i]) - reinterpret_cast<uintptr_t>(cur);
    apart[5] = reinterpret_cast<uintptr_t>(q.from) - reinterpret_cast<uintptr_t>(cur);
#endif
    // The last place four units start from.  The loop tests the line's end
    // only where fewer than four units are left: a step of four, the
    // commonest, then goes on to the next without it.
    const int32_t last_four = n - 4;
    for (;;) {
        const int64_t at = static_cast<int64_t>(pos) * 4;
        // Bit j: unit pos + j matches some referer.
        uint32_t any = 0;
        int32_t block = 1;
        if (pos <= last_four) {
            block = 4;
#ifdef __SSE2__
            const uintptr_t here = reinterpret_cast<uintptr_t>(cur + at);
            auto four_at = [here, &apart](int i) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(here + apart[i]));
            };
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here));
            auto equal = [&](int i) { return _mm_cmpeq_epi32(c, four_at(i)); };
            const __m128i e0 = equal(0), e1 = equal(1), e2 = equal(2), e3 = equal(3), e4 = equal(4);
            const __m128i e = _mm_or_si128(_mm_or_si128(_mm_or_si128(e0, e1), _mm_or_si128(e2, e3)), e4);
            any = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(e)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(queue + queued),
                             _mm_sub_epi8(c, four_at(5)));
            if (any != 0) {
                // Slot i's four compares at bits 4i to 4i + 3, slot 4's
                // apart; the first matching unit's hits gathered from them.
                const int k = __builtin_ctz(any);
                const uint32_t four = static_cast<uint32_t>(
                    _mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(e0, e1), _mm_packs_epi32(e2, e3))));
                // The slots that may take the run, and the units from k on
                // that every one of them is known to run.
                uint32_t hits;
                int32_t known = 1;
                if (short_runs) {
                    // Each slot's units from k on, those past the four set.
                    const uint32_t y =
                        ((four | static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(e4))) << 16) >> k) |
                        past_four[k];
                    // Bit 4s of t_j: slot s runs j units or more.
                    const uint32_t t1 = y & 0x11111u;
                    const uint32_t t2 = t1 & (y >> 1);
                    const uint32_t t3 = t2 & (y >> 2);
                    if ((t3 & (y >> 3)) == 0) {
                        // No run takes the last of the four, so none goes
                        // on past them: the longest at its first place, as
                        // quick_choice takes it.
                        const int32_t length = t3 != 0 ? 3 : t2 != 0 ? 2 : 1;
                        const uint32_t best = t3 != 0 ? t3 : t2 != 0 ? t2 : t1;
                        const uint32_t first = orders.first_spread[order_n][Lrle::QuickOrders::spread_index(best)];
                        const int place = static_cast<int>(first & 0xffu);
                        order_n = first >> 8;
                        // The k literals before the run and the run, coded
                        // as literals then code_run code them, in one put.
                        queued += k;
                        pos += k;
                        // Literals before the run leave the exclusion 0.
                        const int32_t kind = place + (k != 0 ? 0 : exclusion);
                        const uint32_t code = short_codes[k][kind + 1][length];
                        order_buffer->put_held_stored(order_stream, static_cast<int>(code & 0xffu), code >> 8);
                        zero_runs += kind == 0 ? 1 : 0;
                        last_run = length;
                        // Inside the line: pos + 4 <= n.
                        pos += length;
                        exclusion = -1;
                        if (queued >= kQueue - 4)
                            write_queue();
                        continue;
                    }
                    // Only the slots that run to the end of the four can
                    // take the run: every other one ends inside them, so it
                    // is shorter, and shorter than the longest a symbol
                    // takes (which is more than 3).
                    const uint32_t t4 = t3 & (y >> 3);
                    hits = ((((t4 & 0xffffu) * 0x249u) >> 9) & 0xfu) | ((t4 >> 12) & 0x10u);
                    known = 4 - k;
                } else {
                    // Bits 0, 4, 8 and 12 of t to bits 9 to 12 in one
                    // multiply: the four shifted copies' bits never meet,
                    // so nothing carries.
                    const uint32_t t = (four >> k) & 0x1111u;
                    hits = (((t * 0x249u) >> 9) & 0xfu) |
                           (((static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(e4))) >> k) & 1u) << 4);
                }
                if (k > 0)
                    literals(k);
                if ((hits & (hits - 1)) == 0) {
                    // One slot takes the run (most runs past the four): its
                    // place and the order after it are one look-up, as for
                    // a short run, and its length the longest a symbol
                    // takes at most, as quick_choice gives them.
                    const uint32_t first = orders.first[order_n][hits];
                    order_n = first >> 8;
                    const int32_t length =
                        m.quick_length(q, pos, Predictor::load<uint32_t>(cur + static_cast<int64_t>(pos) * 4),
                                       static_cast<uint32_t>(__builtin_ctz(hits)), known);
                    if (!code_run(length < max_run ? length : max_run, static_cast<int>(first & 0xffu)))
                        break;
                    continue;
                }
                if (!run(hits, known))
                    break;
                continue;
            }
#else
            for (int j = 0; j < 4; ++j) {
                const uint32_t v = Predictor::load<uint32_t>(cur + at + 4 * j);
                any |= static_cast<uint32_t>(hits_at(at + 4 * j, v) != 0) << j;
                queue[queued + j] = sub_bytes4(v, Predictor::load<uint32_t>(q.from + at + 4 * j));
            }
#endif
        } else {
            if (pos >= n)
                break;
            const uint32_t v = Predictor::load<uint32_t>(cur + at);
            any = hits_at(at, v) != 0 ? 1u : 0u;
            queue[queued] = sub_bytes4(v, Predictor::load<uint32_t>(q.from + at));
        }
        if (any == 0) {
            literals(block);
            if (queued >= kQueue)
                write_queue();
            continue;
        }
        const int32_t k = __builtin_ctz(any);
        if (k > 0)
            literals(k);
        const int64_t here = static_cast<int64_t>(pos) * 4;
        if (!run(hits_at(here, Predictor::load<uint32_t>(cur + here))))
            break;
    }
    if (last_run >= 0) {
        // A run left pending has set its kind already.
        if (!run_pending)
            m.pending.kind = kPendingNone;
        m.pending.run = last_run;
    }
    if (!run_pending && start < n)
        m.pending.run = 0;
    m.exclusion = exclusion;
    q.n = order_n;
    h.add_order_balance(zero_runs);
    order_buffer->put_back_put(order_stream);
    if (queued > 0)
        write_queue();
    if (literal_seen) {
        std::memcpy(m.pending.bytes, &last_errors, sizeof last_errors);
        std::memset(m.pending.bytes + sizeof last_errors, 0, sizeof last_errors);
    }
}

template <typename Unit>
void CoreEnc::code_units(bool raw)
{
    constexpr int32_t u = sizeof(Unit);
    Info& f = *info_;
    Lrle& m = *lrle_;
    HuffmanEnc& h = *huffman_;
    const int32_t n = f.units_per_line;
    uint8_t* const cur = m.image()->current_line();
    uint8_t* const after = cur + static_cast<int64_t>(n) * u;

    m.init_prefs();
    // The sentinel after the line differs from what every referer sees
    // there, so no run count runs past the line end.
    uint8_t saved[8];
    std::memcpy(saved, after, u);
    uint8_t sentinel = 0;
    for (int i = 0; i < 5; ++i) {
        const uint8_t seen = m.slot(i)->reference[static_cast<int64_t>(n) * u];
        sentinel |= static_cast<uint8_t>(((~seen >> i) & 1u) << i);
    }
    after[0] = sentinel;

    if ((line_count_ + 1) % f.v_sub == 0) {
        if (raw) {
            write_marker(kMarkerRaw);
            h.align_all();
            for (int32_t k = 0; k < n; ++k)
                h.write_raw_unit(cur + static_cast<int64_t>(k) * u);
        } else {
            int32_t pos = 0;
            bool whole_line = false;
            if (m.pending.kind >= 0 && m.pending.kind <= 4) {
                const int32_t p = m.pending.run;
                m.continue_run_enc<Unit>();
                const int32_t q = m.pending.run;
                if (static_cast<int64_t>(q) == static_cast<int64_t>(p) + n) {
                    whole_line = true;
                } else {
                    m.set_exclusion();
                    pos = q - p;
                    write_run(m.pending.kind, q);
                    m.pending.kind = kPendingNone;
                }
            }
            auto take_run = [&]() __attribute__((always_inline)) { return take_pending_run(pos, n); };
            // With references of a line or a repeat only (Lrle::Quick), the
            // units are coded in a loop of their own: most units of a
            // photograph are literals, each told by five compares and coded
            // in line, and a run is searched among the referers its first
            // unit matches only.  Any other line goes to find_next.
            // The error word has sample b at bits 8b only on a
            // little-endian machine.
            if (!whole_line && u == 4 && kLittleEndian && m.quick_literals() && f.separate_streams != 0) {
                Lrle::Quick q = m.quick_begin();
                quick_separate(q, cur, pos, n);
                m.quick_end(q);
            } else if (!whole_line && u == 4 && kLittleEndian && m.quick_literals()) {
                Lrle::Quick q = m.quick_begin();
                while (pos < n) {
                    const int64_t at = static_cast<int64_t>(pos) * 4;
                    const uint32_t v = Predictor::load<uint32_t>(cur + at);
                    // Which referers match is the data's, and guessed
                    // wrong as branches: a mask of them, by slot.
                    uint32_t hits = 0;
                    for (int i = 0; i < 5; ++i)
                        hits |= static_cast<uint32_t>(v == Predictor::load<uint32_t>(q.ref[i] + at)) << i;
                    if (hits == 0) {
                        const uint32_t errors = sub_bytes4(v, Predictor::load<uint32_t>(q.from + at));
                        // The state find_next and the literal's coding leave.
                        std::memcpy(m.pending.bytes, &errors, sizeof errors);
                        std::memset(m.pending.bytes + sizeof errors, 0, sizeof errors);
                        m.pending.run = 0;
                        m.exclusion = 0;
                        h.encode_literal4(errors);
                        ++pos;
                        continue;
                    }
                    m.quick_run(q, pos, v, hits);
                    // The list is put back only at quick_end, but no quick
                    // referer is the recent colours set_exclusion asks for.
                    if (!take_run())
                        break;
                }
                m.quick_end(q);
            } else {
                while (!whole_line && pos < n) {
                    m.find_next<Unit>(pos);
                    if (m.pending.kind == kPendingLiteral) {
                        ++pos;
                        h.encode_literal_symbol(m.pending.bytes);
                        m.pending.kind = kPendingNone;
                    } else if (!take_run()) {
                        break;
                    }
                }
            }
        }
    }
    std::memcpy(after, saved, u);
    h.end_line();
}

bool CoreEnc::code_line(bool raw, int32_t line_in_group)
{
    if (!lrle_->input()->read_line(line_in_group))
        return false;
    switch (info_->bytes_per_unit) {
    case 1: code_units<uint8_t>(raw); break;
    case 2: code_units<uint16_t>(raw); break;
    case 4: code_units<uint32_t>(raw); break;
    case 8: code_units<uint64_t>(raw); break;
    default:
        fail(kErrUnknownComponent, "CoreEnc::encode_line(): unknown component");
        return false;
    }
    return true;
}

int CoreEnc::encode_line(int32_t marker, const uint8_t* fill)
{
    if (!usable())
        return -1;
    const Info& f = *info_;
    // Markers are checked before the line is taken, so a refused marker
    // leaves the stream and the input untouched.  Marker table 5 codes only
    // markers 0 to 2.
    bool known = marker == kMarkerNone || marker == kMarkerLineStart || marker == kMarkerRaw ||
                 marker == kMarkerCpy || marker == kMarkerFil || marker == kMarkerEob;
    if (f.marker_table == 5 && marker != kMarkerNone && marker != kMarkerLineStart)
        known = false;
    if (marker == kMarkerFil && fill == nullptr)
        known = false;
    if (!known) {
        fail(kErrEncodeBadMarker, "CoreEnc::encode_line(): bad marker");
        return -1;
    }
    if ((marker == kMarkerCpy || marker == kMarkerFil) && (line_count_ + 1) % f.v_sub != 0) {
        if (marker == kMarkerCpy)
            fail(kErrCpyMidline, "CoreEnc::encode_line(): CPY not supprted for midline");
        else
            fail(kErrFilMidline, "CoreEnc::encode_line(): FIL not supprted for midline");
        return -1;
    }
    if (f.samples_per_pixel < 1 || f.samples_per_pixel > 7) {
        fail(kErrUnknownComponent, "CoreEnc::encode_line(): unknown component");
        return -1;
    }
    if (!code_line(marker == kMarkerRaw, line_count_ % f.v_sub))
        return -1;
    switch (marker) {
    case kMarkerLineStart:
        write_marker(marker);
        lrle_->exclusion = 0;
        break;
    case kMarkerCpy:
        write_marker(marker);
        line_count_ += f.v_sub;
        break;
    case kMarkerFil:
        write_marker(marker);
        huffman_->route(0)->put_bits(8, *fill);
        lrle_->image()->fill_current_samples(*fill);
        line_count_ += f.v_sub;
        break;
    case kMarkerEob:
        write_marker(marker);
        lrle_->apply_initial_order();
        lrle_->background_fill();
        huffman_->align_all();
        break;
    default:
        break;
    }
    ++line_count_;
    ++lines_since_reset_;
    return failed() ? -1 : written_total();
}

int CoreEnc::insert_marker(int32_t marker, const uint8_t* text, int32_t length)
{
    if (!usable())
        return -1;
    if (marker == kMarkerNone)
        return written_total();
    // The length travels in one byte.
    if (marker != kMarkerText || info_->marker_table == 5 || length < 0 || length > 255 ||
        (text == nullptr && length > 0)) {
        fail(kErrInsertBadMarker, "CoreEnc::insert_marker(): bad marker");
        return -1;
    }
    huffman_->encode_marker(kMarkerText);
    huffman_->align_all();
    huffman_->route(0)->put_bits(8, static_cast<uint32_t>(length));
    huffman_->write_bytes(text, length);
    return failed() ? -1 : written_total();
}

int CoreEnc::insert_marker(int32_t marker, const char* text)
{
    const int64_t length = text != nullptr ? static_cast<int64_t>(std::strlen(text)) : 0;
    return insert_marker(marker, reinterpret_cast<const uint8_t*>(text),
                         length > 255 ? 256 : static_cast<int32_t>(length));
}

int CoreEnc::terminate(int32_t marker, int32_t raw)
{
    if (!usable())
        return -1;
    const Info& f = *info_;
    // Lines coded entirely as a pending run, or a group still waiting for its
    // second line, hold no bits yet but must still reach the stream.
    if (!huffman_->has_output() && lines_since_reset_ == 0)
        return 0;
    if (marker != kMarkerEoi && !(marker == kMarkerEob && f.marker_table == 6)) {
        fail(kErrTerminateMarker, "CoreEnc::terminate(): only EOI and EOB are acceptable");
        return -1;
    }
    while (line_count_ % f.v_sub != 0) {
        if (!code_line(raw != 0, -1))
            return -1;
        ++line_count_;
    }
    write_marker(marker);
    const int64_t total = huffman_->flush_all();
    if (total < 0 || failed())
        return -1;
    return clamp_int(total);
}

void CoreEnc::reset()
{
    if (!usable())
        return;
    lrle_->reset();
    huffman_->reset();
    lines_since_reset_ = 0;
}

void CoreEnc::set_callback_out(Callback callback, void* const users[5])
{
    if (!usable())
        return;
    info_->callback_out = callback;
    for (int i = 0; i < 5; ++i)
        info_->out_user[i] = users != nullptr ? users[i] : nullptr;
    huffman_->set_callback_out(callback, users);
}

// ---------------------------------------------------------------- decoder

CoreDec::CoreDec(const Info& user_info) : Core(user_info)
{
    if (info_ == nullptr)
        return;
    set_buffer_sizes();
    table_sizes();
    huffman_ = build<HuffmanDec>(*info_);
    lrle_ = build<Lrle>(*info_, false);
    if (huffman_ == nullptr || !huffman_->ok() || lrle_ == nullptr || !lrle_->ok()) {
        destroy(huffman_, info_->allocator);
        destroy(lrle_, info_->allocator);
        fail(kErrCoreDecAlloc, "CoreDec::CoreDec(): bad alloc");
    }
    const Info& f = *info_;
    plain_units_ = f.samples_per_pixel == 4 && f.bytes_per_unit == 4 && f.tag_bits == 0 &&
                   f.error_op == 1 && huffman_ != nullptr && huffman_->fast_of(kError) != nullptr;
    separate_units_ = huffman_ != nullptr && huffman_->stream_count() > 1;
    units_loop_ = units_loop_for(separate_units_);
}

CoreDec::~CoreDec()
{
    if (info_ != nullptr) {
        destroy(huffman_, info_->allocator);
        destroy(lrle_, info_->allocator);
    }
}

void CoreDec::table_sizes()
{
    for (int i = 0; i < 5; ++i)
        info_->table_sizes[i] = 64;
}

bool CoreDec::usable() const
{
    if (lrle_ != nullptr && huffman_ != nullptr)
        return true;
    fail(kErrCoreDecAlloc, "CoreDec::CoreDec(): bad alloc");
    return false;
}

bool CoreDec::proc_terminating_marker(int32_t position)
{
    if (position != 0) {
        fail(kErrMarkerPosition, "CoreDec::proc_terminating_marker(): bad marker position");
        return false;
    }
    lrle_->exclusion = 0;
    return true;
}

int CoreDec::feed_marker(int32_t marker, int32_t position)
{
    const Info& f = *info_;
    const int32_t n = f.units_per_line;
    ImageBuffer* image = lrle_->image();
    switch (marker) {
    case kMarkerOrderSwitch:
        huffman_->toggle_order();
        return position;
    case kMarkerLineStart:
        return proc_terminating_marker(position) ? position : -1;
    case kMarkerEoi:
        if (proc_terminating_marker(position)) {
            huffman_->align_all();
            fail(kErrEarlyEoi, "CoreDec::feed_marker(): early EOI");
        }
        return -1;
    case kMarkerRaw: {
        if (!proc_terminating_marker(position))
            return -1;
        huffman_->align_all();
        uint8_t* cur = image->current_line();
        for (int32_t k = 0; k < n; ++k)
            huffman_->read_raw_unit(cur + static_cast<int64_t>(k) * f.samples_per_pixel);
        return n;
    }
    case kMarkerCpy:
        if (!proc_terminating_marker(position))
            return -1;
        std::memcpy(image->current_line(), image->previous_line(), static_cast<size_t>(f.line_bytes));
        return n;
    case kMarkerFil: {
        if (!proc_terminating_marker(position))
            return -1;
        uint8_t byte;
        huffman_->read_bytes(&byte, 1);
        image->fill_current_samples(byte);
        return n;
    }
    case kMarkerText: {
        huffman_->align_all();
        uint8_t count;
        huffman_->read_bytes(&count, 1);
        uint8_t* text = static_cast<uint8_t*>(allocate(count > 0 ? count : 1, f.allocator));
        if (text == nullptr) {
            fail(kErrTextAlloc, "CoreDec::feed_marker(): bad alloc");
            return -1;
        }
        huffman_->read_bytes(text, count);
        if (!failed())
            text_handler_(text, count);
        release(text, f.allocator);
        return position;
    }
    case kMarkerEob:
        if (!proc_terminating_marker(position))
            return -1;
        lrle_->apply_initial_order();
        lrle_->background_fill();
        lrle_->init_prefs();
        huffman_->align_all();
        return position;
    default:
        fail(kErrUnknownMarker, "CoreDec::feed_marker(): unknown marker");
        return -1;
    }
}

namespace {

// The entry of the samples' table for the held bits left-aligned in bits:
// its length in bits 0-7, its value in bits 16-31.  On a little-endian
// machine that is the entry's memory order, so it is one load; elsewhere
// it is made from the fields.
static_assert(sizeof(FastEntry) == 4 && offsetof(FastEntry, length) == 0 && offsetof(FastEntry, value) == 2 &&
                  kFastBits < 128,
              "fast_word reads an entry as one word");
[[gnu::always_inline]] inline uint32_t fast_word(const FastEntry* table, uint64_t bits)
{
    const FastEntry* const e = table + (bits >> (64 - kFastBits));
    uint32_t w;
    if constexpr (kLittleEndian)
        std::memcpy(&w, e, sizeof w);
    else
        w = static_cast<uint32_t>(e->length) | static_cast<uint32_t>(static_cast<uint16_t>(e->value)) << 16;
    return w;
}

}  // namespace

// The reads are those of read_symbol for these units, on the readers' state
// held in locals over the whole stretch, and the failure test after each
// symbol is the one line_step makes, so the streams are read exactly as
// there.
template <bool kSeparate>
[[gnu::always_inline]] inline int32_t CoreDec::decode_units(int32_t pos, int32_t n, SymbolRecord* marker)
{
    HuffmanDec& hd = *huffman_;
    Lrle& m = *lrle_;
    const Error& error = *info_->error_record;
    CodeBuffer* const s0 = hd.route(0);
    CodeBuffer* const s1 = hd.route(1);
    CodeBuffer* const s2 = hd.route(2);
    CodeBuffer* const s3 = hd.route(3);
    CodeBuffer* const s4 = hd.route(4);
    CodeBuffer::Held h0 = s0->hold();
    CodeBuffer::Held h1{}, h2{}, h3{}, h4{};
    if (kSeparate) {
        h1 = s1->hold();
        h2 = s2->hold();
        h3 = s3->hold();
        h4 = s4->hold();
    }
    marker->kind = -1;
    // The list's order by its number in kRunOrders, the exclusion and the
    // pending symbol's kind over the stretch, in one word (see
    // RunOrders::kExcluded); the order as slot numbers only around the
    // symbols apply_run4 leaves to the model.
    const RunOrders& orders = kRunOrders;
    // In the state: the model holds the pending symbol (at the start, and
    // after a run apply_run4 takes), above the bits a step gives.
    constexpr uint32_t kModelPending = 0x1000u;
    static_assert((RunOrders::kExcluded | RunOrders::kPending | 0x7ffu) < kModelPending,
                  "a step's bits lie below kModelPending");
    uint32_t state = orders.number(m.mtf_order()) | (m.exclusion != 0 ? RunOrders::kExcluded : 0u) | kModelPending;
    const Lrle::LiteralLines lines = m.literal_lines();
    Lrle::RunSlot slots[6];
    // The loop below takes the symbols up to the last position from which
    // every slot's runs lie in the line, so that its test for the
    // stretch's end is also a run's test of its place in the line.
    const int32_t last = m.run_slots(slots);
    const int32_t bound = n <= last ? n : last + 1;
    bool recent_slot = lines.recent != nullptr;
    for (int i = 0; i < 5; ++i)
        recent_slot = recent_slot || slots[i].recent != nullptr;
    // The step of a run of kind k (below 8) from the state, and the slot
    // a step names, which holds its place in slots in bytes.
    const auto step_of = [](uint32_t st, uint32_t k) { return kRunOrders.by_kind[st & 0xffu][k]; };
    const auto slot_at = [&slots](uint32_t step) -> const Lrle::RunSlot& {
        return *reinterpret_cast<const Lrle::RunSlot*>(reinterpret_cast<const char*>(slots) + (step >> 16));
    };
    // The exclusion and the pending symbol are kept in the state over the
    // stretch and in the model only around apply_run4's own: the pixel
    // stores could alias them, so they were loaded and stored again for
    // every symbol.  A literal leaves the exclusion 0 and itself pending,
    // told by neither kPending nor kModelPending, so that it clears all
    // but the order's bits with one operation.
    // A fill leaves 48 bits or more: the literals whose samples that holds,
    // with the whole-symbol look-up's bits still held for the last.
    const int32_t widest = hd.widest(kError);
    // The samples' table, present whenever the units are plain (see the
    // constructor) and, like the widest code, set when the tables are
    // chosen: loaded once here, where every literal loaded it through the
    // decoder.
    const FastEntry* const errors_fast = hd.fast_of(kError);
    const int32_t filled_group = !kSeparate ? 0 : 48 / widest < 38 / widest + 1 ? 48 / widest : 38 / widest + 1;
    int32_t filled = 0;
    // While aligned holds, the colour streams' bits as aligned() gives
    // them, from one group of filled literals to the next, which settle
    // puts back.
    bool aligned = false;
    uint64_t a1 = 0, a2 = 0, a3 = 0, a4 = 0;
    // Whether a group of literals is filled: 8 bytes or more left in each
    // colour stream's area, where one fill takes at most 6, so that the
    // least room left tells how many fills may follow without a look, where
    // each tested the four areas' ends.  Only a read outside the groups can
    // move an area, and it clears the count.
    int32_t safe_fills = 0;
    const auto room_for_group = [&]() {
        if (safe_fills == 0) {
            int64_t room = h1.data_end - h1.position;
            room = h2.data_end - h2.position < room ? h2.data_end - h2.position : room;
            room = h3.data_end - h3.position < room ? h3.data_end - h3.position : room;
            room = h4.data_end - h4.position < room ? h4.data_end - h4.position : room;
            if (filled_group == 0 || room < 8)
                return false;
            safe_fills = static_cast<int32_t>((room > INT_MAX ? INT_MAX : room - 8) / 6 + 1);
        }
        --safe_fills;
        return true;
    };
    const auto fill_group = [&]() __attribute__((always_inline)) {
        h1.fill_aligned(a1);
        h2.fill_aligned(a2);
        h3.fill_aligned(a3);
        h4.fill_aligned(a4);
        filled = filled_group;
    };
    // A run its slot's entry takes in line, applied: the state it leaves.
    const auto took_slot_run = [&](const Lrle::RunSlot& slot, uint32_t step) __attribute__((always_inline)) {
        state = (step & 0xffffu) | slot.exclusion_bit;
    };
    const auto settle = [&]() {
        h1.take_aligned(a1);
        h2.take_aligned(a2);
        h3.take_aligned(a3);
        h4.take_aligned(a4);
    };
    // Loaded once here: the pixel stores of the stretch could alias the
    // decoder's members, so in the loop every symbol loaded it again.
    // Only an order switch changes the tables, and it ends the stretch.
    // In place of no table, one whose every entry sends the symbol to the
    // look-ups of its own codes, as no table does: no symbol then tests it.
    alignas(64) static const OrderRunEntry kNoOrderRuns[1 << kPairBits] = {};
    const OrderRunEntry* const order_runs = hd.order_runs() != nullptr ? hd.order_runs() : kNoOrderRuns;
    // The loop of whole-entry symbols; kRecent false where no slot is
    // the recent colours (the recompressor's lists), so that neither a
    // literal nor a run tests for them.
    const auto whole_entries = [&](auto recent) __attribute__((always_inline)) {
        constexpr bool kRecent = decltype(recent)::value;
        Referer* const recent_colours = kRecent ? lines.recent : nullptr;
        const uintptr_t reference_at =
            reinterpret_cast<uintptr_t>(lines.reference) - reinterpret_cast<uintptr_t>(lines.current);
        // The symbols most of a photograph's are, each whole from its
        // table entry: a run its slot's entry takes in line, and a
        // literal of a filled group whose samples all come from the
        // table.  Each is told from the entry before anything is
        // taken, so that any other symbol leaves this loop with the
        // state as it found it, for the reads below; neither makes a
        // read that can fail, so neither tests for a failure.  A loop
        // of its own, so that the compiler keeps its state in
        // registers, where the whole loop's left it on the stack.
        // While 32 bits are held the reads below make no top-up
        // before the entry either.  The order stream's bits are held
        // here as the colour streams' are in a filled group: 32 bits
        // or more are held while the 1-bit after them lies in the low
        // half.
        uint64_t a0 = h0.aligned();
        // The units by their first byte's address in the line over the
        // loop, where every store widened and scaled the unit's number, and
        // then added the line's address.  The bounds as numbers: the last
        // place a run may start can lie before the line.
        uint8_t* at = lines.current + static_cast<int64_t>(pos) * 4;
        const uintptr_t line = reinterpret_cast<uintptr_t>(lines.current);
        const uintptr_t bound_at = line + static_cast<uintptr_t>(static_cast<int64_t>(bound) * 4);
        const uintptr_t long_at = line + static_cast<uintptr_t>((static_cast<int64_t>(last) - 8) * 4);
        while (reinterpret_cast<uintptr_t>(at) < bound_at) {
            // As the fill below, at the same symbols; near the area's
            // end it takes what lies there, and where that still leaves
            // fewer than 32 bits, the symbol is left to that fill.
            if ((a0 & 0xffffffffu) == 0) {
                h0.fill_aligned_in_area(a0);
                if ((a0 & 0xffffffffu) == 0)
                    break;
            }
            const OrderRunEntry e = order_runs[a0 >> (64 - kPairBits)];
            // A literal's entry always holds its order code whole, which
            // every code of both order tables fits (alla_test checks it),
            // so it needs no test of the length.
            if (e.kind == kOrderLiteral) {
                // The fill below, at the same literals, where the
                // colour streams' bits are aligned already.
                // Counted down before its use, so that one operation
                // tests and moves it; a literal left to the loops below
                // gives its place back.
                if (--filled < 0) {
                    if (!aligned || !room_for_group()) {
                        filled = 0;
                        break;
                    }
                    fill_group();
                    --filled;
                }
                // Each sample's entry as one word: a load where its
                // fields took two.  No code the table holds is as long
                // as 128 bits, so a slow entry's length is the only one
                // with its top bit set, and one test of the four ORed
                // tells them.
                const uint32_t w2 = fast_word(errors_fast, a2);
                const uint32_t w3 = fast_word(errors_fast, a3);
                const uint32_t w4 = fast_word(errors_fast, a4);
                const uint32_t w1 = fast_word(errors_fast, a1);
                if (((w2 | w3 | w4 | w1) & 0x80u) != 0) {
                    ++filled;
                    break;
                }
                a0 <<= e.length;
                a2 <<= w2 & 0xffu;
                a3 <<= w3 & 0xffu;
                a4 <<= w4 & 0xffu;
                a1 <<= w1 & 0xffu;
                Lrle::apply_literal4_third_bytes(at, reference_at, recent_colours, w2, w3, w4, w1);
                at += 4;
                state &= 0x7fu;
            } else {
                // A marker's kind, or a run beyond the list, gives the
                // slot that takes no run.  The table's kinds are order
                // values, 0-6 on separate streams (alla_test checks it;
                // separate_units_ picks this loop by the table's setting).
                const uint32_t step = step_of(state, static_cast<uint8_t>(e.kind));
                const Lrle::RunSlot& slot = slot_at(step);
                const int32_t run = e.run;
                // An entry of no run has 0, which no slot takes.
                if (static_cast<uint32_t>(run - 1) >= slot.limit) {
                    if (static_cast<uint32_t>(run - 1) >= slot.long_limit || reinterpret_cast<uintptr_t>(at) > long_at)
                        break;
                    Lrle::apply_slot_run4<true, kRecent>(slot, at);
                } else {
                    Lrle::apply_slot_run4<false, kRecent>(slot, at);
                }
                a0 <<= e.length;
                took_slot_run(slot, step);
                at += static_cast<int64_t>(run) * 4;
            }
        }
        pos = static_cast<int32_t>((at - lines.current) >> 2);
        h0.take_aligned(a0);
    };
    while (pos < n) {
        if (kSeparate) {
            if (recent_slot)
                whole_entries(std::true_type{});
            else
                whole_entries(std::false_type{});
            if (pos >= n)
                break;
        }
        int32_t run = 0;
        // On separate streams the order stream holds only order and run
        // codes, a few bits for most symbols: one fill serves several, and
        // is off the chain of reads from one symbol to the next.  Where it
        // takes bytes makes no difference to what is read.
        if (!kSeparate || !h0.holds(32))
            h0.fill();
        bool looked_up;
        const int32_t kind = hd.decode_order_run_told(order_runs, s0, h0, &run, &looked_up);
        if (kind == kOrderLiteral) {
            uint32_t errors;
            if (kSeparate) {
                // Samples 0 to 3 are on streams 2, 3, 4 and 1.
                // Away from the areas' ends, one fill of each colour stream
                // holds a few literals' samples, which then need no test for
                // a top-up, guessed wrong for about every fourth sample, nor
                // their area's end in a register.  Where a fill takes bytes
                // makes no difference to what is read: it takes them two at
                // a time, as every top-up does.
                if (filled == 0) {
                    if (room_for_group()) {
                        if (!aligned) {
                            a1 = h1.aligned();
                            a2 = h2.aligned();
                            a3 = h3.aligned();
                            a4 = h4.aligned();
                            aligned = true;
                        }
                        fill_group();
                    } else if (aligned) {
                        settle();
                        aligned = false;
                    }
                }
                if (filled != 0) {
                    // The state holds at least the widest symbol: no top-up
                    // is looked at.  The four look-ups, on streams of their
                    // own, are made first: a literal whose samples all come
                    // from the table takes them here, and where its order
                    // code did too no read of it could fail, so it skips
                    // the failure test.  Otherwise the samples are read one
                    // by one below, as before.
                    const FastEntry e2 = errors_fast[a2 >> (64 - kFastBits)];
                    const FastEntry e3 = errors_fast[a3 >> (64 - kFastBits)];
                    const FastEntry e4 = errors_fast[a4 >> (64 - kFastBits)];
                    const FastEntry e1 = errors_fast[a1 >> (64 - kFastBits)];
                    if (__builtin_expect(e2.length != kFastSlow && e3.length != kFastSlow &&
                                             e4.length != kFastSlow && e1.length != kFastSlow,
                                         1)) {
                        a2 <<= e2.length;
                        a3 <<= e3.length;
                        a4 <<= e4.length;
                        a1 <<= e1.length;
                        errors = static_cast<uint32_t>(static_cast<uint8_t>(e2.value)) |
                                 static_cast<uint32_t>(static_cast<uint8_t>(e3.value)) << 8 |
                                 static_cast<uint32_t>(static_cast<uint8_t>(e4.value)) << 16 |
                                 static_cast<uint32_t>(static_cast<uint8_t>(e1.value)) << 24;
                        --filled;
                        if (!looked_up && !error.ok())
                            break;
                        m.apply_literal4(lines, pos, errors);
                        ++pos;
                        state &= 0x7fu;
                        continue;
                    }
                    const auto sample = [&](CodeBuffer* s, CodeBuffer::Held& h, uint64_t& a) {
                        const FastEntry e = errors_fast[a >> (64 - kFastBits)];
                        if (__builtin_expect(e.length != kFastSlow, 1)) {
                            a <<= e.length;
                            return static_cast<uint32_t>(static_cast<uint8_t>(e.value));
                        }
                        h.take_aligned(a);
                        const int32_t value = hd.decode_held_slow(kError, s, h);
                        a = h.aligned();
                        safe_fills = 0;
                        return static_cast<uint32_t>(static_cast<uint8_t>(value));
                    };
                    errors = sample(s2, h2, a2);
                    errors |= sample(s3, h3, a3) << 8;
                    errors |= sample(s4, h4, a4) << 16;
                    errors |= sample(s1, h1, a1) << 24;
                    --filled;
                } else {
                    const auto sample = [&](CodeBuffer* s, CodeBuffer::Held& h) {
                        return static_cast<uint32_t>(
                            static_cast<uint8_t>(hd.decode_held_on(errors_fast, kError, s, h)));
                    };
                    errors = sample(s2, h2);
                    errors |= sample(s3, h3) << 8;
                    errors |= sample(s4, h4) << 16;
                    errors |= sample(s1, h1) << 24;
                }
            } else {
                errors = (run & kPairRead) != 0 ? static_cast<uint32_t>(run & 0xffff) : hd.decode_error_pair(s0, h0);
                errors |= hd.decode_error_pair(s0, h0) << 16;
            }
            if (!error.ok())
                break;
            m.apply_literal4(lines, pos, errors);
            ++pos;
            state &= 0x7fu;
        } else if (kind != kOrderMarker) {
            // Every symbol before found no failure, and a run looked up
            // whole made no read that could fail.
            if (!looked_up && !error.ok())
                break;
            // A run a slot's entry takes in line leaves no error to test.
            const uint32_t step = step_of(state, static_cast<uint32_t>(kind) < 8 ? static_cast<uint32_t>(kind) : 7u);
            const Lrle::RunSlot& slot = slot_at(step);
            if (static_cast<uint32_t>(run - 1) < slot.limit && pos <= last) {
                Lrle::apply_slot_run4(slot, lines.current + static_cast<int64_t>(pos) * 4);
                took_slot_run(slot, step);
                pos += run;
                continue;
            }
            uint32_t order = state & 0x7fu;
            m.exclusion = (state & RunOrders::kExcluded) != 0 ? -1 : 0;
            pos += m.apply_run4(pos, kind, run, order);
            state = order | (m.exclusion != 0 ? RunOrders::kExcluded : 0u) | kModelPending;
            if (!error.ok())
                break;
        } else {
            s0->put_back(h0);
            marker->kind = kOrderMarker;
            marker->value = hd.decode(kMarker, 0);
            h0 = s0->hold();
            break;
        }
    }
    m.set_mtf_order(orders.order[state & 0x7fu]);
    m.exclusion = (state & RunOrders::kExcluded) != 0 ? -1 : 0;
    if ((state & RunOrders::kPending) != 0) {
        m.pending.kind = static_cast<int32_t>(state >> 8 & 7u);
        m.pending.run = 0;
    } else if ((state & kModelPending) == 0) {
        m.pending.kind = kPendingLiteral;
        m.pending.run = 0;
    }
    s0->put_back(h0);
    if (kSeparate) {
        if (aligned)
            settle();
        s1->put_back(h1);
        s2->put_back(h2);
        s3->put_back(h3);
        s4->put_back(h4);
    }
    return pos;
}

template <bool kSeparate>
int32_t CoreDec::decode_units_any(int32_t pos, int32_t n, SymbolRecord* marker)
{
    return decode_units<kSeparate>(pos, n, marker);
}

template <bool kSeparate>
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("bmi,bmi2")))
#endif
int32_t CoreDec::decode_units_bmi(int32_t pos, int32_t n, SymbolRecord* marker)
{
    return decode_units<kSeparate>(pos, n, marker);
}

// Here, after the loops' definitions: a loop's address taken before them
// makes it from the class's declaration, without the target.
CoreDec::UnitsLoop CoreDec::units_loop_for(bool separate)
{
    if (shifts_any_register())
        return separate ? &CoreDec::decode_units_bmi<true> : &CoreDec::decode_units_bmi<false>;
    return separate ? &CoreDec::decode_units_any<true> : &CoreDec::decode_units_any<false>;
}

void CoreDec::line_step()
{
    const Info& f = *info_;
    const int32_t n = f.units_per_line;
    int32_t pos = 0;
    lrle_->init_prefs();
    if (line_count_ % f.v_sub == 0) {
        pos += lrle_->continue_run_dec();
        while (pos < n && !failed()) {
            SymbolRecord s;
            if (plain_units_) {
                pos = (this->*units_loop_)(pos, n, &s);
                if (s.kind != kOrderMarker || failed())
                    continue;
                std::memset(s.bytes, 0, sizeof s.bytes);
            } else {
                huffman_->read_symbol(&s);
            }
            if (failed())
                break;
            if (s.kind == kOrderMarker) {
                lrle_->apply_symbol(pos, s.kind, s.value, s.bytes);
                const int next = feed_marker(s.value, pos);
                if (next < 0)
                    break;
                pos = next;
            } else {
                pos += lrle_->apply_symbol(pos, s.kind, s.value, s.bytes);
            }
        }
    }
    // A line that could not be decoded is not handed out.
    if (!failed())
        lrle_->output()->write_line((line_count_ + 1) % f.v_sub);
}

int CoreDec::decode_line()
{
    if (!usable())
        return -1;
    line_step();
    if (failed()) {
        // The record keeps the failure, so that a caller testing it after
        // the call learns of it; an early EOI answers 0.
        return info_->error_record->code() == kErrEarlyEoi ? 0 : -1;
    }
    ++line_count_;
    return read_bytes();
}

int CoreDec::terminate()
{
    if (!usable())
        return -1;
    SymbolRecord s;
    huffman_->read_symbol(&s);
    // Exhausted input records an error, which ends the loop.
    while (!failed() && s.kind == kOrderMarker &&
           (s.value == kMarkerOrderSwitch || s.value == kMarkerLineStart || s.value == kMarkerCpy ||
            s.value == kMarkerEob)) {
        if (s.value == kMarkerEob)
            huffman_->align_all();
        if (feed_marker(s.value, 0) < 0)
            break;
        huffman_->read_symbol(&s);
    }
    if (!failed() && s.kind == kOrderMarker && s.value == kMarkerEoi)
        return unread_bytes();
    fail(kErrNoEoi, "CoreDec::terminate(): no EOI");
    return -1;
}

void CoreDec::reset()
{
    if (!usable())
        return;
    lrle_->reset();
    huffman_->reset();
}

void CoreDec::set_callback_in(Callback callback, void* const users[5])
{
    if (!usable())
        return;
    info_->callback_in = callback;
    for (int i = 0; i < 5; ++i)
        info_->in_user[i] = users != nullptr ? users[i] : nullptr;
    huffman_->set_callback_in(callback, users);
}

int CoreDec::unread_bytes() const
{
    if (huffman_ == nullptr)
        return 0;
    int64_t total = 0;
    for (int i = 0; i < huffman_->stream_count(); ++i)
        total += huffman_->unread_bytes_of(i);
    return clamp_int(total);
}

int CoreDec::unread_bytes_of(int component) const
{
    return huffman_ != nullptr ? clamp_int(huffman_->unread_bytes_of(component)) : 0;
}

int CoreDec::read_bytes_of(int component) const
{
    return huffman_ != nullptr ? clamp_int(huffman_->consumed_bytes_of(component)) : 0;
}

int CoreDec::read_bytes() const
{
    int64_t total = 0;
    for (int i = 0; i < 5; ++i)
        total += read_bytes_of(i);
    return clamp_int(total);
}

// ----------------------------------------------------------- memory sizes

namespace {

int64_t memory_size(bool encoder, int32_t width, int32_t image_bit, int32_t tag_bits,
                    uint8_t with_core, uint8_t with_conversion_area, uint8_t separate,
                    int32_t alignment)
{
    Info t;
    t.set_image(width, 1, image_bit);
    if (tag_bits != 0)
        t.set_tag(tag_bits, 0);
    t.samples_per_pixel = t.derive_samples_per_pixel();
    t.bytes_per_unit = encoder ? widened_unit(t.samples_per_pixel) : t.samples_per_pixel;
    t.margin_bytes = kMarginUnits * t.bytes_per_unit;
    t.pixel_bytes = t.derive_pixel_bytes();
    t.io_line_bytes = t.derive_io_line_bytes();
    if (!t.normalize_alla_info())
        return -1;
    const int64_t a = alignment > 1 ? alignment : 1;
    auto r = [a](int64_t n) { return (n + a - 1) / a * a; };
    const int64_t image = ImageBuffer::block_bytes(t, with_conversion_area != 0);
    const int64_t streams = separate != 0 ? 5 : 1;
    const int64_t code_area = kCodeBufferBytes + 4;
    int64_t total = r(sizeof(Lrle)) + r(sizeof(Info)) + r(image);
    if (encoder) {
        total += r(sizeof(InImageBuffer)) + 5 * r(sizeof(Predictor)) + r(sizeof(HuffmanEnc)) +
                 streams * (r(sizeof(OutCodeBuffer)) + r(code_area));
        if (with_core != 0)
            total += r(sizeof(CoreEnc));
    } else {
        total += r(sizeof(OutImageBuffer)) + 5 * r(sizeof(Distributor)) + r(sizeof(HuffmanDec)) +
                 streams * (r(sizeof(InCodeBuffer)) + r(code_area));
        if (with_core != 0)
            total += r(sizeof(CoreDec));
    }
    return total;
}

}  // namespace

int64_t encoder_memory_size(int32_t width, int32_t image_bit, int32_t tag_bits, uint8_t with_core,
                            uint8_t with_conversion_area, uint8_t separate, int32_t alignment)
{
    return memory_size(true, width, image_bit, tag_bits, with_core, with_conversion_area, separate,
                       alignment);
}

int64_t decoder_memory_size(int32_t width, int32_t image_bit, int32_t tag_bits, uint8_t with_core,
                            uint8_t with_conversion_area, uint8_t separate, int32_t alignment)
{
    return memory_size(false, width, image_bit, tag_bits, with_core, with_conversion_area, separate,
                       alignment);
}

}  // namespace alla
