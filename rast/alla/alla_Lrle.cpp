// Run and prediction model: referers, the move-to-front list and the run
// modeller shared by the encoder and the decoder.
#include "rast/alla/alla_Lrle.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace alla {

namespace {

// Works modulo 256, so a difference below zero wraps: with op 1, c = 3 and r = 5 give 254. An op
// other than 1 or 2 yields the sample itself, with no prediction.
uint8_t apply_error_op(int32_t op, uint8_t c, uint8_t r)
{
    switch (op) {
    case 1: return static_cast<uint8_t>(c - r);
    case 2: return static_cast<uint8_t>(c ^ r);
    default: return c;
    }
}

// Inverse of apply_error_op for the same op: with op 1, r = 5 and e = 254 sum to 259, which the
// cast brings back to 3. In the default case e already is the sample and r is ignored.
uint8_t undo_error_op(int32_t op, uint8_t r, uint8_t e)
{
    switch (op) {
    case 1: return static_cast<uint8_t>(r + e);
    case 2: return static_cast<uint8_t>(r ^ e);
    default: return e;
    }
}

// The index of the tag sample within a unit, first or last. The -1 for units without tag bits
// equals no sample index, so the per-sample loops then treat all samples alike.
int tag_position(const Info& info)
{
    if (info.tag_bits == 0)
        return -1;
    return info.tag_first != 0 ? 0 : info.samples_per_pixel - 1;
}

}  // namespace

Referer::Referer(const Info& info_value) : info(info_value)
{
    // Three tag bits give the mask 7, and none give 0. The shift needs tag_bits below 32.
    tag_mask = static_cast<int32_t>((1u << info.tag_bits) - 1u);
}

Referer::~Referer() = default;

// Turns kind into a pointer that is read at the same offset as current, so one index serves both.
// It has to be called again for a new line, since both pointers are taken from the image's present
// lines.
bool Referer::init_pref(const ImageBuffer& image, int32_t unit_bytes)
{
    current = image.current_line();
    if (kind >= 1 && kind <= 32) {
        // Kind 2 with 4-byte units lies 8 bytes back. At index 0 this points before the line's
        // first unit, so the buffer needs that many readable bytes there.
        reference = current - static_cast<int64_t>(kind) * unit_bytes;
    } else if (kind >= 128 && kind <= 131) {
        // Kind 129 is the unit directly above, 128 the one to its left, and 130 and 131 are one
        // and two units to its right.
        reference = image.previous_line() + static_cast<int64_t>(kind - 129) * unit_bytes;
    } else if (kind == 240 || kind == 255) {
        reference = current - unit_bytes;
    } else {
        // A null reference marks a referer that could not be placed; run_slots computes its
        // distances on integers because of it.
        reference = nullptr;
        info.fail(kErrReferer, "Referer::init_pref(): referer can't constructed");
        return false;
    }
    return true;
}

Predictor::~Predictor() = default;

void Predictor::error(int32_t index, int32_t unit_bytes, uint8_t out[8]) const
{
    const uint8_t* c = current + static_cast<int64_t>(index) * unit_bytes;
    const uint8_t* r = reference + static_cast<int64_t>(index) * unit_bytes;
    const int tag_at = tag_position(info);
    // Clears all eight bytes because the code below fills just the unit's samples, while the whole
    // array goes on as the pending symbol's bytes.
    for (int b = 0; b < 8; ++b)
        out[b] = 0;
    // Gives the same bytes as the loop below. The condition must agree with the arithmetic of
    // sub_bytes4: four samples, none of them a tag, and plain differences.
    if (unit_bytes == 4 && info.samples_per_pixel == 4 && tag_at < 0 && info.error_op == 1) {
        // The common unit: four byte-wise differences in one word.
        uint32_t cv, rv;
        std::memcpy(&cv, c, 4);
        std::memcpy(&rv, r, 4);
        const uint32_t difference = sub_bytes4(cv, rv);
        std::memcpy(out, &difference, 4);
        return;
    }
    for (int b = 0; b < info.samples_per_pixel; ++b) {
        // Masking keeps a tag error within the tag's bits: with one tag bit, 0 - 1 = 255 becomes
        // 1, and reconstruct gets (1 + 1) & 1 = 0 back.
        if (b == tag_at)
            out[b] = static_cast<uint8_t>(apply_error_op(info.tag_error_op, c[b], r[b]) & tag_mask);
        else
            out[b] = apply_error_op(info.error_op, c[b], r[b]);
    }
}

// Keeps the last two literal units, colour_b being the newer. The older must move to colour_a
// before colour_b is overwritten. The decoder's version has to shift in the same way, or the
// recent-colour runs of the two sides part.
void Predictor::note_literal(int32_t index, int32_t unit_bytes)
{
    std::memcpy(colour_a, colour_b, sizeof colour_a);
    std::memcpy(colour_b, current + static_cast<int64_t>(index) * unit_bytes,
                static_cast<size_t>(unit_bytes));
}

Distributor::~Distributor() = default;

// Offset and length are in bytes and apply to both pointers. For the fills, length must be a
// multiple of the sample count, since whole units are written until it is reached.
bool Distributor::distribute_run(int64_t offset, int64_t length)
{
    const int spp = info.samples_per_pixel;
    uint8_t* dst = current + offset;
    switch (type) {
    case kLine: {
        const uint8_t* src = reference + offset;
        // With a reference 8 bytes back and a run of 24, the forward byte loop writes the same 8
        // bytes three times. A memmove would instead copy what lay in the line before the run.
        if (dst > src && dst - src < length) {
            // A same-line reference nearer than the run repeats what the
            // run itself has just written.
            for (int64_t i = 0; i < length; ++i)
                dst[i] = src[i];
        } else if (length >= 4 && length <= 16) {
            // The short runs of a photograph: every byte read before any is
            // written, as memmove would, without the call.
            copy_short(dst, src, length);
        } else {
            std::memmove(dst, src, static_cast<size_t>(length));
        }
        return true;
    }
    case kRepeat:
    case kRecent: {
        uint8_t unit[8];
        // The recent-colours fill takes colour_a unless that equals the unit just before the run,
        // and then colour_b. Predictor::run_length chooses by the same test, and the two must stay
        // in step for a run to mean the same colour on both sides.
        const uint8_t* at = reference + offset;
        if (type == kRepeat)
            std::memcpy(unit, at, static_cast<size_t>(spp));
        else
            std::memcpy(unit, std::memcmp(colour_a, at, static_cast<size_t>(spp)) != 0 ? colour_a : colour_b,
                        static_cast<size_t>(spp));
        if (spp == 4) {
            uint32_t word;
            std::memcpy(&word, unit, 4);
            for (int64_t i = 0; i < length; i += 4)
                std::memcpy(dst + i, &word, 4);
            return true;
        }
        for (int64_t i = 0; i < length; i += spp)
            std::memcpy(dst + i, unit, static_cast<size_t>(spp));
        return true;
    }
    default:
        info.fail(kErrRefererUnused, "Distributor::distribute_run(): stated is no in use");
        return false;
    }
}

// Undoes Predictor::error: adds or XORs the errors onto the reference unit, which must already
// hold its final value when it lies on the same line.
void Distributor::reconstruct(int32_t position, const uint8_t errors[8])
{
    const int spp = info.samples_per_pixel;
    uint8_t* c = current + static_cast<int64_t>(position) * spp;
    const uint8_t* r = reference + static_cast<int64_t>(position) * spp;
    const int tag_at = tag_position(info);
    if (spp == 4 && tag_at < 0 && info.error_op == 1) {
        // The common unit: four byte-wise sums in one word.
        uint32_t rv, ev;
        std::memcpy(&rv, r, 4);
        std::memcpy(&ev, errors, 4);
        const uint32_t sum = add_bytes4(rv, ev);
        std::memcpy(c, &sum, 4);
        return;
    }
    for (int b = 0; b < spp; ++b) {
        if (b == tag_at)
            c[b] = static_cast<uint8_t>(undo_error_op(info.tag_error_op, r[b], errors[b]) & tag_mask);
        else
            c[b] = undo_error_op(info.error_op, r[b], errors[b]);
    }
}

// Reads the unit back from the line, so it must follow reconstruct for the same position.
void Distributor::note_literal(int32_t position)
{
    const int spp = info.samples_per_pixel;
    std::memcpy(colour_a, colour_b, sizeof colour_a);
    std::memcpy(colour_b, current + static_cast<int64_t>(position) * spp, static_cast<size_t>(spp));
}

// Builds in stages and returns at the first failure, leaving complete_ false so that ok() reports
// it. The image and slot pointers start null and are set once their object exists, which lets the
// destructor release a half-built model.
Lrle::Lrle(const Info& info, bool encoder) : info_(info)
{
    void* memory = allocate(encoder ? sizeof(InImageBuffer) : sizeof(OutImageBuffer), info_.allocator);
    if (memory == nullptr)
        return;
    if (encoder)
        image_ = new (memory) InImageBuffer(info_, info_.in_user[0]);
    else
        image_ = new (memory) OutImageBuffer(info_, info_.out_user[0]);
    if (image_->block() == nullptr)
        return;
    for (int i = 0; i < 5; ++i) {
        void* m = allocate(encoder ? sizeof(Predictor) : sizeof(Distributor), info_.allocator);
        if (m == nullptr)
            return;
        if (encoder)
            slot_[i] = new (m) Predictor(info_);
        else
            slot_[i] = new (m) Distributor(info_);
    }
    if (!apply_initial_order())
        return;
    background_fill();
    reset();
    complete_ = true;
}

Lrle::~Lrle()
{
    for (int i = 0; i < 5; ++i) {
        if (slot_[i] != nullptr) {
            // The objects were made by placement new in memory from allocate, so the destructor is
            // run by hand before release. Being virtual, it reaches the Predictor or Distributor
            // part.
            slot_[i]->~Referer();
            release(slot_[i], info_.allocator);
        }
    }
    if (image_ != nullptr) {
        image_->~ImageBuffer();
        release(image_, info_.allocator);
    }
}

// Derives each slot's type from its configured kind. A kind that names no reference, such as 50,
// passes here as a line and is refused later by init_pref. The recent colours may take one slot at
// most, because ruc_index_ can remember just one.
bool Lrle::apply_initial_order()
{
    for (int i = 0; i < 5; ++i)
        slot_[i]->type = kUnused;
    // Index 0 also stands when no slot holds the recent colours, so users of ruc_index_ test that
    // slot's type first.
    ruc_index_ = 0;
    bool ruc_seen = false;
    for (int p = 0; p < 5; ++p) {
        Referer* s = slot_[p];
        s->kind = info_.aprm_list[p];
        switch (s->kind) {
        case 1: s->type = kRepeat; break;
        case 240:
            if (ruc_seen) {
                info_.fail(kErrRucTwice, "Lrle::apply_initial_order(): RUC defined doubly");
                return false;
            }
            ruc_seen = true;
            ruc_index_ = p;
            s->type = kRecent;
            break;
        case 255: s->type = kUnused; break;
        default: s->type = kLine; break;
        }
    }
    return true;
}

void Lrle::background_fill() { image_->fill(image_->background()); }

// Returns the model to its starting state, with the list in slot order. The references become
// null, so init_prefs must run before the next symbol is coded. Kinds and types stay as
// apply_initial_order set them.
void Lrle::reset()
{
    for (int i = 0; i < 5; ++i) {
        mtf_[i] = slot_[i];
        slot_[i]->reference = nullptr;
        slot_[i]->current = nullptr;
        // A strip decoded by a fresh decoder must match one decoded by a
        // reset one, so the recent colours start over too.
        std::memset(slot_[i]->colour_a, 0, sizeof slot_[i]->colour_a);
        std::memset(slot_[i]->colour_b, 0, sizeof slot_[i]->colour_b);
    }
    // This kind is not a run, so neither side's continue_run tries to carry one into the first
    // line.
    pending.kind = kPendingNone;
    pending.run = 2;
    std::memset(pending.bytes, 0, sizeof pending.bytes);
    // Chosen by slot, not by place in the list, so moves to the front never change which reference
    // literals are predicted from. The index must be 0 to 4.
    predictor_ = slot_[info_.differ];
    exclusion = 0;
    uint8_t first[8];
    std::memset(first, image_->background()[0], sizeof first);
    image_->fill(first);
}

bool Lrle::init_prefs()
{
    bool ok = true;
    // The call stands left of the && so that the remaining slots are still set up after one has
    // failed.
    for (int i = 0; i < 5; ++i)
        ok = slot_[i]->init_pref(*image_, info_.bytes_per_unit) && ok;
    return ok;
}

namespace {

// Slot s of hits at bit 4s.
constexpr uint32_t spread_mask(uint32_t hits)
{
    // Slots 1 and 4, hits 0b10010, become 0x10010.
    uint32_t m = 0;
    for (uint32_t s = 0; s < 5; ++s)
        m |= ((hits >> s) & 1u) << (4 * s);
    return m;
}

// Marks one bit per index reached; 32 masks can fill all 32 bits only if no two share an index. A
// changed kSpreadHash that collides therefore stops the build.
constexpr bool spread_index_is_one_to_one()
{
    uint32_t taken = 0;
    for (uint32_t hits = 0; hits < 32; ++hits)
        taken |= 1u << Lrle::QuickOrders::spread_index(spread_mask(hits));
    return taken == 0xffffffffu;
}
static_assert(spread_index_is_one_to_one(), "every slot mask needs its own entry");

}  // namespace

Lrle::QuickOrders::QuickOrders() : order{}, places{}, to_front{}, first{}, first_spread{}
{
    // The orders in lexicographic sequence of their places' slots.
    uint32_t slots[5] = {0, 1, 2, 3, 4};
    // Order 0 is 0x43210, slot 0 at the front; order 1 is 0x34210, with the last two places
    // exchanged.
    for (int n = 0; n < kOrders; ++n) {
        for (int j = 0; j < 5; ++j)
            order[n] |= slots[j] << (4 * j);
        std::next_permutation(slots, slots + 5);
    }
    // Has no end test, so o must be one of the 120 orders already filled in.
    auto number = [this](uint32_t o) {
        int n = 0;
        while (order[n] != o)
            ++n;
        return static_cast<uint8_t>(n);
    };
    for (int n = 0; n < kOrders; ++n) {
        const uint32_t o = order[n];
        for (int j = 0; j < 5; ++j) {
            // As move_to_front: the places before j move up one.
            const uint32_t below = (1u << (4 * j)) - 1u;
            const uint32_t slot = (o >> (4 * j)) & 0xfu;
            // For order 0x43210 and j = 2, below is 0xff: places 3 and 4 stay as 0x43000, the
            // first two move up as 0x100, and slot 2 goes in front, giving 0x43102.
            to_front[n][j] = number((o & ~((below << 4) | 0xfu)) | ((o & below) << 4) | slot);
        }
        for (uint32_t hits = 0; hits < 32; ++hits) {
            for (int j = 0; j < 5; ++j) {
                if ((hits >> ((o >> (4 * j)) & 0xfu)) & 1u)
                    places[n][hits] |= static_cast<uint8_t>(1u << j);
            }
        }
        // Starts at 1 because __builtin_ctz is undefined for 0. Any other hits has at least one
        // place, as every slot occurs in every order.
        for (uint32_t hits = 1; hits < 32; ++hits) {
            const int j = __builtin_ctz(places[n][hits]);
            first[n][hits] = static_cast<uint16_t>(j | to_front[n][j] << 8);
        }
    }
    for (uint32_t hits = 0; hits < 32; ++hits) {
        const uint32_t at = spread_index(spread_mask(hits));
        for (int n = 0; n < kOrders; ++n)
            first_spread[n][at] = first[n][hits];
    }
}

// Takes a snapshot of the line's pointers and the list's order, so it must follow init_prefs for
// that line. Later moves change q alone until quick_end writes the order back.
Lrle::Quick Lrle::quick_begin() const
{
    static const QuickOrders orders;
    Quick q{};
    for (uint32_t i = 0; i < 5; ++i) {
        q.ref[i] = slot_[i]->reference;
        if (slot_[i]->type == kRepeat)
            q.repeats |= 1u << i;
    }
    q.cur = predictor_->current;
    q.from = predictor_->reference;
    uint32_t order = 0;
    for (int j = 0; j < 5; ++j)
        for (uint32_t i = 0; i < 5; ++i)
            if (mtf_[j] == slot_[i])
                order |= i << (4 * j);
    q.orders = &orders;
    // The list is always an order of the five slots.
    while (q.n < QuickOrders::kOrders - 1 && orders.order[q.n] != order)
        ++q.n;
    return q;
}

void Lrle::quick_end(const Quick& q)
{
    const uint32_t order = q.orders->order[q.n];
    for (int j = 0; j < 5; ++j)
        mtf_[j] = slot_[(order >> (4 * j)) & 0xfu];
}

// The recent colours are ruled out because their match depends on earlier literals, and an unused
// slot because it never runs; comparing units at one index settles neither.
bool Lrle::quick_literals() const
{
    const Info& p = predictor_->info;
    if (info_.bytes_per_unit != 4 || p.samples_per_pixel != 4 || tag_position(p) >= 0 || p.error_op != 1)
        return false;
    for (const Referer* s : slot_) {
        if (s->type != kLine && s->type != kRepeat)
            return false;
    }
    return true;
}

// Carries a run cut at the line's end into the next line from unit 0. With 150 units left and 100
// to a line, it returns 100 and then 50. The referer is at place 0 because apply_symbol moved it
// there.
int32_t Lrle::continue_run_dec()
{
    if (!is_run(pending.kind) || pending.run <= 0)
        return 0;
    const int32_t n = pending.run < info_.units_per_line ? pending.run : info_.units_per_line;
    const int spp = info_.samples_per_pixel;
    if (!static_cast<Distributor*>(mtf_[0])->distribute_run(0, static_cast<int64_t>(n) * spp))
        return 0;
    pending.run -= n;
    return n;
}

int32_t Lrle::run_slots(RunSlot slots[6]) const
{
    slots[5] = RunSlot{};
    int32_t last = INT_MAX;
    // A run of max_run units leaves a different exclusion, so it is kept out of the limits:
    // max_run 8 gives 7, while 9 gives 8. max_run must be at least 1, or the subtraction wraps.
    const uint32_t longest = info_.max_run > 8 ? 8 : static_cast<uint32_t>(info_.max_run - 1);
    const uint32_t longest_long = info_.max_run > 16 ? 16 : static_cast<uint32_t>(info_.max_run - 1);
    for (int i = 0; i < 5; ++i) {
        const Referer& d = *slot_[i];
        RunSlot& r = slots[i];
        const bool line = d.type == kLine;
        r.copy = 0 - static_cast<uintptr_t>(line);
        r.fills = ~static_cast<uint32_t>(r.copy);
        // A reference before the line wraps to a large unsigned value, which wraps back when the
        // run's address is added.
        const uintptr_t reference_at = reinterpret_cast<uintptr_t>(d.reference) - reinterpret_cast<uintptr_t>(d.current);
        r.reference_at = reference_at;
        r.source_at = line ? reference_at : reinterpret_cast<uintptr_t>(kNoBytes);
        r.recent = d.type == kRecent ? &d : nullptr;
        // A copy from a reference nearer than 32 bytes before the run
        // overlaps a run longer than the distance.
        // As addresses: a referer that could not be set up has none.
        const int64_t distance = static_cast<int64_t>(reinterpret_cast<uintptr_t>(d.current) -
                                                      reinterpret_cast<uintptr_t>(d.reference));
        // A reference 8 bytes back allows 2 units, since a third would read bytes the run itself
        // writes. Fills and other copies may take all 8.
        uint32_t limit = line && distance > 0 && distance < 32 ? static_cast<uint32_t>(distance / 4) : 8;
        limit = limit < longest ? limit : longest;
        // The decoder places a run by its address in the predictor's line,
        // which every referer writes; one that wrote another would take its
        // runs through apply_run4.
        const bool usable = d.type != kUnused && d.current == predictor_->current;
        r.limit = usable ? limit : 0;
        // Most of a photograph's runs too long for 32 bytes fit in 64.
        uint32_t long_limit = line && distance > 0 && distance < 64 ? static_cast<uint32_t>(distance / 4) : 16;
        long_limit = long_limit < longest_long ? long_limit : longest_long;
        r.long_limit = usable ? long_limit : 0;
        // Eight units from last on lie in the line.
        const int32_t units = d.info.units_per_line < info_.units_per_line ? d.info.units_per_line
                                                                              : info_.units_per_line;
        // In a line of 100 units last is 92, and the 32 bytes stored from there end with unit 99.
        // A line shorter than 8 units gives a negative last, which no position satisfies.
        last = units - 8 < last ? units - 8 : last;
        r.exclusion_bit = d.kind == 240 ? 0 : RunOrders::kExcluded;
    }
    return last;
}

// The front place's slot is in the lowest four bits, so the starting list reads 0x43210.
// set_mtf_order is the inverse.
uint32_t Lrle::mtf_order() const
{
    uint32_t order = 0;
    for (int i = 0; i < 5; ++i) {
        uint32_t k = 0;
        while (k < 4 && slot_[k] != mtf_[i])
            ++k;
        order |= k << (4 * i);
    }
    return order;
}

void Lrle::set_mtf_order(uint32_t order)
{
    for (int i = 0; i < 5; ++i)
        mtf_[i] = slot_[(order >> (4 * i)) & 15u];
}

// Returns the units produced, or 0 on failure or for a kind that is neither literal nor run. What
// a run has left past the line's end stays in pending for continue_run_dec.
int32_t Lrle::apply_symbol(int32_t position, int32_t kind, int32_t run, const uint8_t* bytes)
{
    pending.kind = kind;
    pending.run = run;
    std::memcpy(pending.bytes, bytes, sizeof pending.bytes);
    if (kind == kPendingLiteral) {
        static_cast<Distributor*>(predictor_)->reconstruct(position, bytes);
        exclusion = 0;
        if (slot_[ruc_index_]->type == kRecent)
            distributor_slot(ruc_index_)->note_literal(position);
        return 1;
    }
    if (!is_run(kind))
        return 0;
    // After a run that may not repeat, exclusion is -1 and kinds count from place 1: kind 0 means
    // place 1, and kind 4 gives 5, beyond the list. The encoder's find_next forms kind as place +
    // exclusion.
    const int j = kind - exclusion;
    if (j > 4 || run <= 0) {
        // Only a corrupt stream codes a run from beyond the list.
        info_.fail(kErrRefererUnused, "Distributor::distribute_run(): stated is no in use");
        pending.kind = kPendingNone;
        return 0;
    }
    // Uses the coded run, before it is cut to the line, and the referer at its old place j. The
    // encoder's set_exclusion applies the same rule after its move, when that referer is at the
    // front.
    exclusion = (run == info_.max_run || mtf_[j]->kind == 240) ? 0 : -1;
    const int32_t room = info_.units_per_line - position;
    // A run of 25 from position 90 in a line of 100 writes 10 units here and leaves 15 pending.
    const int32_t n = run < room ? run : room;
    const int spp = info_.samples_per_pixel;
    if (!static_cast<Distributor*>(mtf_[j])->distribute_run(static_cast<int64_t>(position) * spp,
                                                            static_cast<int64_t>(n) * spp)) {
        pending.kind = kPendingNone;
        return 0;
    }
    pending.run = run - n;
    // Moves after the copy, since j names the place in the old order.
    move_to_front(j);
    return n;
}

}  // namespace alla
