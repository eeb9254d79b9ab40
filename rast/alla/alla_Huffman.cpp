// Huffman code tables and the encoder's and decoder's coders.
#include "rast/alla/alla_Huffman.h"

#include <cstring>
#include <new>
#include <utility>

namespace alla {

namespace {

// Filler for the rows after a table's last group, marked by its length of 0. The encoder's search
// steps over such a row, while the decoder's search ends at the first one it meets, so the real
// groups have to come before the fillers.
constexpr GroupRow kZero = {0, 0, 0, 0, 0, 0, 0};

// Sign groups are stored with low = -high; groups of negative values only
// have a negative low and no sign bit.
constexpr GroupRow kOrder1[7] = {
    {5, 5, 5, 2, 0, 0, 0b10},      {0, 0, 0, 1, 0, 0, 0b0},       {1, 1, 1, 3, 0, 0, 0b110},
    {2, 2, 2, 5, 0, 0, 0b11100},   {3, 3, 3, 5, 0, 0, 0b11101},   {4, 4, 4, 5, 0, 0, 0b11110},
    {6, 6, 6, 5, 0, 0, 0b11111},
};
// Value 5 has the one-bit code here and value 0 the two-bit one, the reverse of kOrder1; the other
// five codes are the same in both. HuffmanEnc::end_line relies on value 6 staying equal when it
// announces a switch between the two.
constexpr GroupRow kOrder2[7] = {
    {5, 5, 5, 1, 0, 0, 0b0},       {0, 0, 0, 2, 0, 0, 0b10},      {1, 1, 1, 3, 0, 0, 0b110},
    {2, 2, 2, 5, 0, 0, 0b11100},   {3, 3, 3, 5, 0, 0, 0b11101},   {4, 4, 4, 5, 0, 0, 0b11110},
    {6, 6, 6, 5, 0, 0, 0b11111},
};
// Each group's extra bits count up from its base. A run of 12 falls in 10 to 25, so it is prefix
// 110 followed by 12 - 10 = 2 in four bits, 1100010. The longest run is 674 + 16383 = 17057, and a
// longer one has no code.
constexpr GroupRow kRun1[16] = {
    {1, 1, 1, 2, 0, 0, 0b00},            {2, 2, 2, 3, 0, 0, 0b010},
    {3, 3, 3, 3, 0, 0, 0b011},           {4, 5, 4, 3, 0, 1, 0b100},
    {6, 9, 6, 3, 0, 2, 0b101},           {10, 25, 10, 3, 0, 4, 0b110},
    {26, 33, 26, 6, 0, 3, 0b111000},     {34, 41, 34, 6, 0, 3, 0b111001},
    {42, 49, 42, 6, 0, 3, 0b111010},     {50, 65, 50, 6, 0, 4, 0b111011},
    {66, 97, 66, 6, 0, 5, 0b111100},     {98, 161, 98, 6, 0, 6, 0b111101},
    {162, 673, 162, 6, 0, 9, 0b111110},  {674, 17057, 674, 6, 0, 14, 0b111111},
    kZero,                               kZero,
};
// Favours short runs: a run of 1 takes one bit here against two in kRun1. The price is a lower
// limit, 17 + 1023 = 1040.
constexpr GroupRow kRun2[16] = {
    {1, 1, 1, 1, 0, 0, 0b0},         {2, 2, 2, 2, 0, 0, 0b10},       {3, 4, 3, 3, 0, 1, 0b110},
    {5, 8, 5, 4, 0, 2, 0b1110},      {9, 16, 9, 5, 0, 3, 0b11110},   {17, 1040, 17, 5, 0, 10, 0b11111},
    kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero,
};
// The signed ranges overlap, so the first row that contains a value is the right one and the rows
// must stay in growing order of magnitude. For example -20 passes over the rows up to 15 and lands
// in the 47 row: prefix 110, sign bit 1, then 20 - 16 = 4 in five bits, 110100100.
constexpr GroupRow kError1[10] = {
    {0, 0, 0, 3, 0, 0, 0b000},         {1, 1, 1, 3, 0, 0, 0b001},
    {-1, -1, 1, 3, 0, 0, 0b010},       {-3, 3, 2, 3, 1, 1, 0b011},
    {-7, 7, 4, 3, 1, 2, 0b100},        {-15, 15, 8, 3, 1, 3, 0b101},
    {-47, 47, 16, 3, 1, 5, 0b110},     {-79, 79, 48, 4, 1, 5, 0b1110},
    {-128, 128, 80, 4, 1, 6, 0b1111},  kZero,
};
// The second row has a sign bit but no extra bits, so 1 is 0010 and -1 is 0011. Rows overlap as in
// kError1 and depend on their order in the same way.
constexpr GroupRow kError2[10] = {
    {0, 0, 0, 3, 0, 0, 0b000},         {-1, 1, 1, 3, 1, 0, 0b001},
    {-3, 3, 2, 2, 1, 1, 0b01},         {-5, 5, 4, 3, 1, 1, 0b100},
    {-9, 9, 6, 3, 1, 2, 0b101},        {-13, 13, 10, 4, 1, 2, 0b1100},
    {-21, 21, 14, 4, 1, 3, 0b1101},    {-37, 37, 22, 4, 1, 4, 0b1110},
    {-69, 69, 38, 5, 1, 5, 0b11110},   {-128, 128, 70, 5, 1, 6, 0b11111},
};
// 128 and -128 share a prefix: the decoder reads 128, which is -128 as a byte.
constexpr GroupRow kError3[10] = {
    {1, 2, 1, 3, 0, 1, 0b000},         {4, 4, 4, 4, 0, 0, 0b0010},
    {8, 8, 8, 4, 0, 0, 0b0011},        {16, 16, 16, 4, 0, 0, 0b0100},
    {32, 32, 32, 4, 0, 0, 0b0101},     {64, 64, 64, 4, 0, 0, 0b0110},
    {128, 128, 128, 4, 0, 0, 0b0111},  {-128, -128, 128, 4, 0, 0, 0b0111},
    {-127, 127, 0, 1, 1, 7, 0b1},      kZero,
};
// A flat table in which each value takes eight bits. The negative group needs no sign bit because
// its prefix already tells the sign: -1 is 1 followed by 1 - 1 = 0 in seven bits, and -128 is 1
// followed by 127.
constexpr GroupRow kError4[10] = {
    {0, 127, 0, 1, 0, 7, 0b0}, {-128, -1, 1, 1, 0, 7, 0b1},
    kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero,
};
constexpr GroupRow kTag1[6] = {
    {0, 0, 0, 1, 0, 0, 0b0}, {1, 1, 1, 1, 0, 0, 0b1}, kZero, kZero, kZero, kZero,
};
constexpr GroupRow kTag2[6] = {
    {0, 0, 0, 1, 0, 0, 0b0},   {1, 1, 1, 2, 0, 0, 0b10},  {2, 2, 2, 3, 0, 0, 0b110},
    {3, 3, 3, 3, 0, 0, 0b111}, kZero,                     kZero,
};
// Tags from 2 up share a prefix in pairs, and the extra bit picks one of the two: tag 5 is 110 and
// then 1. Tag 0 keeps a one-bit code, as in the two smaller tables.
constexpr GroupRow kTag3[6] = {
    {0, 0, 0, 1, 0, 0, 0b0},     {1, 1, 1, 3, 0, 0, 0b100}, {2, 3, 2, 3, 0, 1, 0b101},
    {4, 5, 4, 3, 0, 1, 0b110},   {6, 7, 6, 3, 0, 1, 0b111}, kZero,
};
constexpr GroupRow kMarker5[4] = {
    {0, 0, 0, 1, 0, 0, 0b0}, {1, 1, 1, 3, 0, 0, 0b110}, {2, 2, 2, 3, 0, 0, 0b111},
    {3, 7, 3, 2, 0, 0, 0b10},
};
constexpr GroupRow kMarker6[4] = {
    {0, 2, 0, 3, 0, 4, 0b100}, {3, 7, 3, 3, 0, 4, 0b101}, kZero, kZero,
};

// Samples from the fifth on go to route 0. The encoder and the decoder both choose the route
// through this function in their general loops, so they agree on the stream of a sample.
int colour_route(int sample) { return sample < 4 ? kColourRoute[sample] : 0; }

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

// The count includes filler rows, so Run2 reports 16 although it has six groups. The returned
// pointer also serves as the identity of the table: FastTables compares it with the pointers it
// stored, so a table must not be handed out as a copy.
const GroupRow* table_rows(Table table, int32_t* count)
{
    switch (table) {
    case Table::Order1: *count = 7; return kOrder1;
    case Table::Order2: *count = 7; return kOrder2;
    case Table::Run1: *count = 16; return kRun1;
    case Table::Run2: *count = 16; return kRun2;
    case Table::Error1: *count = 10; return kError1;
    case Table::Error2: *count = 10; return kError2;
    case Table::Error3: *count = 10; return kError3;
    case Table::Error4: *count = 10; return kError4;
    case Table::Tag1: *count = 6; return kTag1;
    case Table::Tag2: *count = 6; return kTag2;
    case Table::Tag3: *count = 6; return kTag3;
    case Table::Marker5: *count = 4; return kMarker5;
    case Table::Marker6: *count = 4; return kMarker6;
    }
    *count = 0;
    return nullptr;
}

// Maps a kind of table to its slot in Info::table_sizes. The slot order is fixed here and need not
// follow the numbering of the kinds; anything but the four named kinds, which includes kTag, gets
// slot 4.
int table_size_index(int kind)
{
    switch (kind) {
    case kOrder: return 0;
    case kRun: return 1;
    case kError: return 2;
    case kMarker: return 3;
    default: return 4;
    }
}

Huffman::Huffman(const Info& info) : info_(info) {}

// The streams are not freed here: the destructors of HuffmanEnc and HuffmanDec call
// destroy_streams themselves.
Huffman::~Huffman() = default;

// Runs the destructor by hand and then returns the memory to the allocator, which is two separate
// steps because the allocator knows nothing of the object. Clearing the pointers makes a second
// call harmless.
void Huffman::destroy_streams()
{
    for (int i = 0; i < 5; ++i) {
        if (stream_[i] != nullptr) {
            stream_[i]->~CodeBuffer();
            release(stream_[i], info_.allocator);
            stream_[i] = nullptr;
        }
        route_[i] = nullptr;
    }
}

// With one shared stream all five routes point to stream 0, so the coding methods can write to a
// route without asking which layout is in use.
void Huffman::set_routes()
{
    for (int i = 0; i < 5; ++i)
        route_[i] = info_.separate_streams != 0 ? stream_[i] : stream_[0];
}

// Changes only the descriptor. The lookup built from the previous rows stays in place until
// build_lookup runs for that kind.
static void set_table(TableDescriptor* d, Table table, int32_t lookup_size, int32_t base_value)
{
    d->rows = table_rows(table, &d->group_count);
    d->lookup_size = lookup_size;
    d->base_value = base_value;
}

// An unknown kind is recorded as a failure and leaves the current table and order_kind_ as they
// were. After a success the caller has to run build_lookup(kOrder), as reset, end_line and
// toggle_order do, or coding goes on with the old codes.
bool Huffman::set_order(int32_t kind)
{
    if (kind != 1 && kind != 2) {
        info_.fail(kErrOrderTable, "Huffman::set_order(): unknown order table");
        return false;
    }
    order_kind_ = kind;
    set_table(&tables_[kOrder], kind == 1 ? Table::Order1 : Table::Order2,
              info_.table_sizes[table_size_index(kOrder)], 0);
    return true;
}

// The base value of 1 makes the first lookup entry stand for a run of 1, since neither run table
// has a code for 0. With 256 entries the last one is run 256, which the encoder keeps in slot 0.
bool Huffman::set_run()
{
    if (info_.run_table != 1 && info_.run_table != 2) {
        info_.fail(kErrRunTable, "Huffman::set_run(): unknown run table");
        return false;
    }
    set_table(&tables_[kRun], info_.run_table == 1 ? Table::Run1 : Table::Run2,
              info_.table_sizes[table_size_index(kRun)], 1);
    return true;
}

// Starting at -128, a full lookup of 256 entries covers -128 to 127. Stored by low byte, that
// gives each possible sample byte an entry, with -1 at slot 255.
bool Huffman::set_error()
{
    static constexpr Table kTables[4] = {Table::Error1, Table::Error2, Table::Error3, Table::Error4};
    if (info_.error_table < 1 || info_.error_table > 4) {
        info_.fail(kErrErrorTable, "Huffman::set_error(): unknown error table");
        return false;
    }
    set_table(&tables_[kError], kTables[info_.error_table - 1],
              info_.table_sizes[table_size_index(kError)], -128);
    return true;
}

bool Huffman::set_marker()
{
    if (info_.marker_table != 5 && info_.marker_table != 6) {
        info_.fail(kErrMarkerTable, "Huffman::set_marker(): unknown marker table");
        return false;
    }
    set_table(&tables_[kMarker], info_.marker_table == 5 ? Table::Marker5 : Table::Marker6,
              info_.table_sizes[table_size_index(kMarker)], 0);
    return true;
}

// Untagged data selects Tag1 as well, which keeps the descriptor filled although encode_literal
// and read_symbol use no tag when tag_bits is 0.
bool Huffman::set_tag()
{
    if (info_.tag_bits < 0 || info_.tag_bits > 3) {
        info_.fail(kErrTagTable, "Huffman::set_tag(): unknown tag table");
        return false;
    }
    const Table t = info_.tag_bits <= 1 ? Table::Tag1 : info_.tag_bits == 2 ? Table::Tag2 : Table::Tag3;
    set_table(&tables_[kTag], t, info_.table_sizes[table_size_index(kTag)], 0);
    return true;
}

bool Huffman::select_tables()
{
    // Each selection records its own failure; all are tried so that the
    // first failure is not hidden by a half-set coder.
    bool ok = set_order(1);
    // The call stands to the left of the && so that it runs even when an earlier selection failed;
    // the other way round, the short circuit would skip it.
    ok = set_run() && ok;
    ok = set_error() && ok;
    ok = set_tag() && ok;
    ok = set_marker() && ok;
    return ok;
}

void Huffman::align_all()
{
    for (int i = 0; i < stream_count(); ++i)
        stream_[i]->align();
}

// ---------------------------------------------------------------- encoder

HuffmanEnc::HuffmanEnc(const Info& info) : Huffman(info)
{
    finish_construction(*this, create_streams<OutCodeBuffer>(info_.out_user));
}

HuffmanEnc::~HuffmanEnc() { destroy_streams(); }

// Returns the first group whose range holds the value, which is what gives the overlapping signed
// rows their meaning. A value outside all groups records a failure and gives -1, so callers must
// test the result before they index the rows.
int32_t HuffmanEnc::get_group(const GroupRow* rows, int32_t value, int32_t group_count) const
{
    for (int32_t g = 0; g < group_count; ++g) {
        if (rows[g].length != 0 && rows[g].low <= value && value <= rows[g].high)
            return g;
    }
    info_.fail(kErrUndefinedSymbol, "HuffmanEnc::get_group(): undefined symbol");
    return -1;
}

// Computes the complete code of each value once, so that coding a symbol is one load and one put.
// The slot is the low byte of the value, which lets callers index with a raw sample. The values
// from base_value on, lookup_size of them, must all lie in the table's groups, because a miss is
// recorded as a failure of the coder.
void HuffmanEnc::build_lookup(int kind)
{
    const TableDescriptor& d = tables_[kind];
    // Past 256 values the low-byte index would wrap and overwrite earlier entries, so the size is
    // capped.
    for (int32_t i = 0; i < d.lookup_size && i < 256; ++i) {
        const int32_t v = d.base_value + i;
        EncEntry& e = lookup_[kind][v & 0xff];
        const int32_t g = get_group(d.rows, v, d.group_count);
        if (g < 0) {
            e = EncEntry{0, 0};
            continue;
        }
        const GroupRow& r = d.rows[g];
        // The code is laid out as prefix, sign bit, extra bits. With Error1, -6 has prefix 100,
        // then sign 1, then 6 - 4 = 2 in two bits, giving 100110 and a length of 3 + 1 + 2 = 6.
        uint32_t code = static_cast<uint32_t>(r.code) << (r.extra + r.sign);
        if (r.sign != 0 && v < 0)
            code |= 1u << r.extra;
        code |= static_cast<uint32_t>(magnitude(v) - magnitude(r.base));
        // Sixteen bits are enough: the widest entries are runs, and up to run 256 they need at
        // most 6 + 9 = 15 bits in Run1 and 5 + 10 = 15 in Run2.
        e.code = static_cast<uint16_t>(code);
        e.length = static_cast<uint8_t>(r.length + r.sign + r.extra);
    }
}

// Takes the order entry already looked up and searches the run table directly, so the run may
// exceed what the lookup holds. A run of 700 in Run1 is 111111 followed by 700 - 674 = 26 in
// fourteen bits. The order code is written before the search, so it is already in the stream when
// a run without a code fails.
void HuffmanEnc::encode_long_run(const EncEntry& o, int32_t run)
{
    route_[0]->put_bits(o.length, o.code);
    const TableDescriptor& d = tables_[kRun];
    const int32_t g = get_group(d.rows, run, d.group_count);
    if (g < 0)
        return;
    const GroupRow& row = d.rows[g];
    route_[0]->put_bits(row.length + row.extra,
                        (static_cast<uint32_t>(row.code) << row.extra) |
                            static_cast<uint32_t>(run - row.base));
}

// Literals pull order_balance_ down, and end_line reads the balance to choose the order table for
// what follows. Markers do not come through here and leave the balance alone.
void HuffmanEnc::encode_order(int32_t order)
{
    if (order == kOrderLiteral)
        --order_balance_;
    const EncEntry& o = lookup_[kOrder][order & 0xff];
    route_[0]->put_bits(o.length, o.code);
}

// The order code that announces a marker and the marker's own code are joined into one put. The
// decoder reads them as two symbols, first from the order table and then from the marker table.
void HuffmanEnc::encode_marker(int32_t marker)
{
    const EncEntry& o = lookup_[kOrder][kOrderMarker];
    const EncEntry& m = lookup_[kMarker][marker & 0xff];
    route_[0]->put_bits(o.length + m.length, (static_cast<uint32_t>(o.code) << m.length) | m.code);
}

void HuffmanEnc::encode_literal(const uint8_t* samples)
{
    const int spp = info_.samples_per_pixel;
    const bool tagged = info_.tag_bits != 0;
    // The tag is the first or the last sample of the unit, and its code goes before or after the
    // colour codes accordingly. read_symbol follows the same order; on a shared stream any
    // difference would shift all later codes.
    const int tag_at = info_.tag_first != 0 ? 0 : spp - 1;
    const uint32_t tag_mask = (1u << info_.tag_bits) - 1u;
    auto put_tag = [&] {
        const EncEntry& t = lookup_[kTag][samples[tag_at] & tag_mask];
        route_[0]->put_bits(t.length, t.code);
    };
    if (tagged && info_.tag_first != 0)
        put_tag();
    int sample = 0;
    for (int b = 0; b < spp; ++b) {
        if (tagged && b == tag_at)
            continue;
        // The route follows the count of colour samples, not the byte position. With four samples
        // and the tag first, bytes 1, 2 and 3 use the routes of samples 0, 1 and 2.
        const EncEntry& e = lookup_[kError][samples[b]];
        route_[colour_route(sample++)]->put_bits(e.length, e.code);
    }
    if (tagged && info_.tag_first == 0)
        put_tag();
}

// Four untagged samples are packed into one word, sample 0 in the low byte, and take the shorter
// path. Widening each byte before the shift keeps sample 3 from being shifted into the sign of an
// int.
void HuffmanEnc::encode_literal_symbol(const uint8_t* samples)
{
    if (info_.samples_per_pixel != 4 || info_.tag_bits != 0) {
        encode_order(kOrderLiteral);
        encode_literal(samples);
        return;
    }
    encode_literal4(static_cast<uint32_t>(samples[0]) | static_cast<uint32_t>(samples[1]) << 8 |
                    static_cast<uint32_t>(samples[2]) << 16 | static_cast<uint32_t>(samples[3]) << 24);
}

// Writes the codes of one sample position for all literals before it turns to the next position.
// This matches the decoder only when the four positions have streams of their own, since
// read_symbol takes the four samples of a literal together. Being always inlined, the body is
// compiled anew inside each of its two callers, with that caller's instruction set.
[[gnu::always_inline]] inline void HuffmanEnc::literal_errors(const uint32_t* errors, int32_t count)
{
    const EncEntry* const table = lookup_[kError];
    for (int b = 0; b < 4; ++b) {
        // Sample b of literal i.  The word's bytes are its samples in
        // memory order on a little-endian machine, so each is one load.
        auto sample = [errors, b](int32_t i) -> uint32_t {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return reinterpret_cast<const uint8_t*>(errors + i)[b];
#else
            return (errors[i] >> (8 * b)) & 0xffu;
#endif
        };
        // Two codes a put: a code is at most 16 bits, so a pair fits the
        // 32 a put takes, and the stream gets the same bits and words.
        CodeBuffer* s = route_[kColourRoute[b]];
        s->put_codes(count / 2, [&](int32_t k) {
            const EncEntry& e = table[sample(2 * k)];
            const EncEntry& f = table[sample(2 * k + 1)];
            return std::pair<int, uint32_t>(e.length + f.length, (static_cast<uint32_t>(e.code) << f.length) | f.code);
        });
        // The last literal of an odd batch has no partner. With five literals the pairs are 0 and
        // 1, then 2 and 3, and literal 4 is put on its own.
        if (count % 2 != 0) {
            const EncEntry& e = table[sample(count - 1)];
            s->put_bits(e.length, e.code);
        }
    }
}

void HuffmanEnc::literal_errors_any(const uint32_t* errors, int32_t count)
{
    literal_errors(errors, count);
}

#if defined(__x86_64__) || defined(__i386__)
// On x86 this copy may use BMI1 and BMI2 instructions and must run only on a processor that has
// them, so calls go through encode_literal_errors. On other processors it is the same as the plain
// copy.
__attribute__((target("bmi,bmi2")))
#endif
void HuffmanEnc::literal_errors_bmi(const uint32_t* errors, int32_t count)
{
    literal_errors(errors, count);
}

void HuffmanEnc::encode_literal_errors(const uint32_t* errors, int32_t count)
{
    if (processor_loops_)
        literal_errors_bmi(errors, count);
    else
        literal_errors_any(errors, count);
}

void HuffmanEnc::write_bytes(const uint8_t* bytes, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        route_[0]->put_bits(8, bytes[i]);
}

void HuffmanEnc::write_raw_unit(const uint8_t* unit) { write_bytes(unit, info_.samples_per_pixel); }

// Chooses the order table for the next line from the balance of the line just ended. A balance of
// -9 under table 1 moves to table 2, while anything from -8 to 8 keeps the current table, so small
// swings cost no marker. The balance restarts at 0, so each line is judged alone.
void HuffmanEnc::end_line()
{
    int32_t wanted = order_kind_;
    if (order_balance_ > 8 && order_kind_ == 2)
        wanted = 1;
    else if (-order_balance_ > 8 && order_kind_ == 1)
        wanted = 2;
    if (wanted != order_kind_) {
        // Order value 6 has the same code in both tables, so the switch
        // marker is written before the lookup changes.
        encode_marker(0);
        set_order(wanted);
        build_lookup(kOrder);
    }
    order_balance_ = 0;
}

// A failing stream does not stop the loop, so the remaining streams are still flushed. One failure
// is enough to make the result -1 in place of the byte total.
int64_t HuffmanEnc::flush_all()
{
    int64_t total = 0;
    bool failed = false;
    for (int i = 0; i < stream_count(); ++i) {
        const int64_t n = out(i)->flush_buffer();
        if (n < 0)
            failed = true;
        else
            total += n;
    }
    return failed ? -1 : total;
}

bool HuffmanEnc::has_output() const
{
    for (int i = 0; i < stream_count(); ++i) {
        if (stream_[i]->bit_count() > 0)
            return true;
    }
    return false;
}

// With a shared stream only component 0 has a count. The others answer 0 before stream_ is
// indexed, as do numbers outside 0 to 4.
int64_t HuffmanEnc::written_bytes_of(int component) const
{
    if (component < 0 || component > 4)
        return 0;
    if (info_.separate_streams == 0 && component != 0)
        return 0;
    return stream_[component]->written_bytes();
}

// Goes back to order table 1 before the streams start again. HuffmanDec::reset does the same, and
// both sides must begin from the same table because the switch marker does not name one. The run,
// error, tag and marker lookups stay valid and are not rebuilt.
void HuffmanEnc::reset()
{
    set_order(1);
    build_lookup(kOrder);
    for (int i = 0; i < stream_count(); ++i)
        out(i)->start();
    order_balance_ = 0;
}

// A null users array clears all five user pointers. They are kept in info_ for all components, but
// only the streams in use are given the callback.
void HuffmanEnc::set_callback_out(Callback callback, void* const users[5])
{
    info_.callback_out = callback;
    for (int i = 0; i < 5; ++i)
        info_.out_user[i] = users != nullptr ? users[i] : nullptr;
    for (int i = 0; i < stream_count(); ++i)
        out(i)->set_callback(callback, info_.out_user[i]);
}

// ---------------------------------------------------------------- decoder

HuffmanDec::HuffmanDec(const Info& info) : Huffman(info)
{
    finish_construction(*this, create_streams<InCodeBuffer>(info_.in_user));
}

HuffmanDec::~HuffmanDec() { destroy_streams(); }

// Finds the group whose code matches the leading bits of a six-bit prefix and packs the code
// length into the high byte and the group number into the low one. For Error1, prefix 101100
// starts with 101, which is group 5, so the entry is 0x305. The value 0xffff is kept for a prefix
// that matches nothing.
uint16_t HuffmanDec::get_group(uint32_t prefix, int32_t group_count, const GroupRow* rows) const
{
    for (int32_t g = 0; g < group_count; ++g) {
        const int32_t len = rows[g].length;
        if (len == 0 || static_cast<int32_t>(prefix >> (6 - len)) == rows[g].code)
            return static_cast<uint16_t>((len << 8) | g);
    }
    info_.fail(kErrUndefinedCode, "HuffmanDec::get_group(): undefined code");
    return 0xffff;
}

namespace {

// The whole-symbol tables of every static table, built once: the tables
// never change, and a decoder switching its order table at a line end then
// only swaps a pointer.
class FastTables {
public:
    // The order of the steps matters: the pair tables are made from the single-symbol entries, and
    // the order-and-run tables from both.
    FastTables()
    {
        for (int t = 0; t < kTables; ++t) {
            int32_t count = 0;
            rows_[t] = table_rows(static_cast<Table>(t), &count);
            build(rows_[t], count, entries_[t]);
        }
        for (int t = 0; t < kErrorTables; ++t)
            build_pairs(entries_[kFirstError + t], pairs_[t]);
        for (int o = 0; o < 2; ++o) {
            for (int r = 0; r < 2; ++r) {
                for (int e = 0; e <= kErrorTables; ++e)
                    build_order_runs(entries_[kFirstOrder + o], entries_[kFirstRun + r],
                                     e < kErrorTables ? pairs_[e] : nullptr, order_runs_[o][r][e]);
            }
        }
    }
    const FastEntry* of(const GroupRow* rows) const
    {
        for (int t = 0; t < kTables; ++t) {
            if (rows_[t] == rows)
                return entries_[t];
        }
        return nullptr;
    }
    // The pair table of an error table, NULL for any other.
    const PairEntry* pairs_of(const GroupRow* rows) const
    {
        for (int t = kFirstError; t < kFirstError + kErrorTables; ++t) {
            if (rows_[t] == rows)
                return pairs_[t - kFirstError];
        }
        return nullptr;
    }

    // The order-and-run table of an order table and a run table, with the
    // first samples of a literal when `error` is an error table (its
    // samples are on the same stream), NULL unless order and run are known.
    const OrderRunEntry* order_runs_of(const GroupRow* order, const GroupRow* run, const GroupRow* error) const
    {
        // Index kErrorTables stands for the tables without samples. It stays in force when error
        // is null or is not one of the error tables.
        int e = kErrorTables;
        for (int t = 0; t < kErrorTables; ++t) {
            if (error != nullptr && rows_[kFirstError + t] == error)
                e = t;
        }
        for (int o = 0; o < 2; ++o) {
            for (int r = 0; r < 2; ++r) {
                if (rows_[kFirstOrder + o] == order && rows_[kFirstRun + r] == run)
                    return order_runs_[o][r][e];
            }
        }
        return nullptr;
    }

private:
    // These constants, and the loops that add 0 or 1 to them, depend on the Table enumeration:
    // Marker6 has to be its last value, and the order, run and error tables have to stand next to
    // each other in their groups.
    static constexpr int kTables = static_cast<int>(Table::Marker6) + 1;
    static constexpr int kFirstOrder = static_cast<int>(Table::Order1);
    static constexpr int kFirstRun = static_cast<int>(Table::Run1);
    static constexpr int kFirstError = static_cast<int>(Table::Error1);
    static constexpr int kErrorTables = 4;

    // The first of two symbols on a kPairBits-bit index p.
    static FastEntry first_of(const FastEntry* table, uint32_t p) { return table[p >> (kPairBits - kFastBits)]; }
    // The symbol after a first one of `used` bits: a code of at most
    // `length` bits is the same entry whatever bits follow it, so it is
    // looked up on the rest of the index padded with zeros, and kept (true)
    // only when its bits all lie in the rest.
    static bool second_of(const FastEntry* table, uint32_t p, int used, FastEntry* out)
    {
        const int rest = kPairBits - used;
        const uint32_t tail = p & ((1u << rest) - 1u);
        // A long rest gives its leading kFastBits bits as the index. A shorter one is moved up
        // with zeros below it, and the length test then rejects an entry that needed those zeros.
        const uint32_t index = rest >= kFastBits ? tail >> (rest - kFastBits) : tail << (kFastBits - rest);
        *out = table[index];
        return out->length != kFastSlow && out->length <= rest;
    }

    static void build_pairs(const FastEntry* single, PairEntry* out)
    {
        for (uint32_t p = 0; p < (1u << kPairBits); ++p) {
            // Length 0 means that no pair fits the index, and the reader has to decode the symbols
            // one by one. A stored pair has its samples cut to bytes, so -1 is kept as 255.
            out[p] = PairEntry{0, 0, 0};
            const FastEntry a = first_of(single, p);
            FastEntry b{};
            if (a.length == kFastSlow || a.length > kPairBits || !second_of(single, p, a.length, &b))
                continue;
            out[p] = PairEntry{static_cast<uint8_t>(a.value), static_cast<uint8_t>(b.value),
                               static_cast<uint8_t>(a.length + b.length)};
        }
    }

    // As build_pairs, with the run's code taken only after an order code
    // that names a run, and a pair of pairs' samples (when given) after one
    // that names a literal: an entry of the pair table is the same whatever
    // bits follow its length, so it is looked up on the rest padded with
    // zeros and kept only when its bits all lie in the rest.
    static void build_order_runs(const FastEntry* order, const FastEntry* run, const PairEntry* pairs,
                                 OrderRunEntry* out)
    {
        for (uint32_t p = 0; p < (1u << kPairBits); ++p) {
            out[p] = OrderRunEntry{0, 0, 0};
            const FastEntry a = first_of(order, p);
            if (a.length == kFastSlow || a.length > kPairBits)
                continue;
            // Even when nothing more fits, the order code alone is worth keeping. Its value of 0
            // cannot be confused with a run, since runs start at 1.
            out[p] = OrderRunEntry{0, static_cast<int8_t>(a.value), a.length};
            if (a.value == kOrderLiteral && pairs != nullptr) {
                const int rest = kPairBits - a.length;
                // Drops the order code's bits and moves the rest to the top of the index, which
                // fills the freed low bits with zeros.
                const PairEntry e = pairs[(p & ((1u << rest) - 1u)) << a.length];
                if (e.length != 0 && e.length <= rest)
                    out[p] = OrderRunEntry{static_cast<uint16_t>(e.first | (e.second << 8)),
                                           static_cast<int8_t>(kOrderLiteral | kWithPair),
                                           static_cast<uint8_t>(a.length + e.length)};
                continue;
            }
            FastEntry b{};
            if (a.value == kOrderLiteral || a.value == kOrderMarker || !second_of(run, p, a.length, &b))
                continue;
            out[p] = OrderRunEntry{static_cast<uint16_t>(b.value), static_cast<int8_t>(a.value),
                                   static_cast<uint8_t>(a.length + b.length)};
        }
    }

    // Follows the bit-by-bit decode: the 6-bit prefix picks the group as in
    // HuffmanDec::get_group, then the sign bit and the extra bits.
    static void build(const GroupRow* rows, int32_t count, FastEntry* out)
    {
        for (uint32_t p = 0; p < (1u << kFastBits); ++p) {
            out[p] = FastEntry{kFastSlow, 0, 0};
            const uint32_t prefix = p >> (kFastBits - 6);
            int32_t g = 0;
            // Stops at the first match or at the first row of length 0, the same rule as
            // get_group, so that the fast and the slow path pick the same group.
            while (g < count && rows[g].length != 0 &&
                   static_cast<int32_t>(prefix >> (6 - rows[g].length)) != rows[g].code)
                ++g;
            if (g == count)
                continue;
            const GroupRow& r = rows[g];
            const int total = r.length + r.sign + r.extra;
            // A symbol longer than the index keeps the slow mark set above, as does a prefix
            // without a group; both are left to the bit-by-bit decode.
            if (total > kFastBits)
                continue;
            const uint32_t rest = p & ((1u << (kFastBits - r.length)) - 1u);
            const uint32_t extra = (rest >> (kFastBits - total)) & ((1u << r.extra) - 1u);
            const int32_t m = static_cast<int32_t>(extra) + r.base;
            // A group without a sign bit takes its sign from its range: the -1 row of Error1 and
            // the negative half of Error4 have a negative low. Where there is a sign bit, it is
            // the first bit after the prefix and overrides this.
            bool negative = r.low < 0;
            if (r.sign != 0)
                negative = ((rest >> (kFastBits - r.length - 1)) & 1u) != 0;
            out[p] = FastEntry{static_cast<uint8_t>(total), 0, static_cast<int16_t>(negative ? -m : m)};
        }
    }

    const GroupRow* rows_[kTables] = {};
    FastEntry entries_[kTables][1 << kFastBits] = {};
    PairEntry pairs_[kErrorTables][1 << kPairBits] = {};
    // The last of each order and run pair is the one without samples.
    OrderRunEntry order_runs_[2][2][kErrorTables + 1][1 << kPairBits] = {};
};

const FastTables& fast_tables()
{
    // Built at the first call and then shared by all decoders. C++ guarantees that a local static
    // is initialised once even when several threads arrive together, and the tables are only read
    // afterwards.
    static const FastTables tables;
    return tables;
}

}  // namespace

// Sets up both decoding paths for one kind: the 64 prefix entries for decode_slow and the pointer
// to the shared whole-symbol table. It reads the descriptor, so the matching set method has to run
// first.
void HuffmanDec::build_lookup(int kind)
{
    const TableDescriptor& d = tables_[kind];
    for (uint32_t p = 0; p < 64; ++p)
        lookup_[kind][p] = get_group(p, d.group_count, d.rows);
    fast_[kind] = fast_tables().of(d.rows);
    // Six is the floor because decode_slow takes six bits at once, however short the code is. The
    // loop raises it to the longest symbol of the table, which is 6 + 14 = 20 bits for Run1.
    widest_[kind] = 6;
    for (int32_t g = 0; g < d.group_count; ++g) {
        const GroupRow& row = d.rows[g];
        const int32_t bits = row.length + (row.sign != 0 ? 1 : 0) + row.extra;
        if (bits > widest_[kind])
            widest_[kind] = bits;
    }
    if (kind == kError)
        error_pairs_ = fast_tables().pairs_of(d.rows);
    // This table combines several kinds, so a change to any of them has to select it again.
    // Samples are included only on a shared stream, because on separate streams the bits after a
    // literal's order code in stream 0 are not its samples.
    if (kind == kOrder || kind == kRun || kind == kError)
        order_runs_ = fast_tables().order_runs_of(tables_[kOrder].rows, tables_[kRun].rows,
                                                  info_.separate_streams != 0 ? nullptr : tables_[kError].rows);
}

// Reads a symbol in steps: six bits for the prefix, then the sign, then the extra bits. For
// 110100100 in Error1 it takes 110100, gives back the last three bits, reads sign 1 and then 00100
// as 4, and answers -(16 + 4) = -20. An undefined prefix records a failure and answers 0.
int32_t HuffmanDec::decode_slow(int kind, CodeBuffer* s)
{
    const uint32_t prefix = s->get_bits(6);
    const uint16_t entry = lookup_[kind][prefix];
    if (entry == 0xffff) {
        info_.fail(kErrUndefinedCode, "HuffmanDec::get_group(): undefined code");
        return 0;
    }
    const int length = entry >> 8;
    const GroupRow& row = tables_[kind].rows[entry & 0xff];
    s->unget_bits(6 - length);
    if (row.sign != 0) {
        const uint32_t negative = s->get_bit();
        const int32_t m = static_cast<int32_t>(s->get_bits(row.extra)) + row.base;
        return negative != 0 ? -m : m;
    }
    const int32_t m = static_cast<int32_t>(s->get_bits(row.extra)) + row.base;
    return row.low < 0 ? -m : m;
}

namespace {

// The record's bytes from a word holding byte b at bits 8b.
inline void store_bytes(SymbolRecord* record, uint64_t bytes)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(record->bytes, &bytes, sizeof bytes);
#else
    for (int b = 0; b < 8; ++b)
        record->bytes[b] = static_cast<uint8_t>(bytes >> (8 * b));
#endif
}

}  // namespace

void HuffmanDec::read_symbol(SymbolRecord* record)
{
    CodeBuffer* const s0 = route_[0];
    // The reader's state is kept in a local while several codes are taken from stream 0. Each path
    // below puts it back before it returns or uses the stream in another way; without that the
    // stream would not know which bits were consumed.
    CodeBuffer::Held h0 = s0->hold();
    const int32_t kind = decode_held(kOrder, s0, h0);
    if (kind == kOrderLiteral && info_.samples_per_pixel == 4 && info_.tag_bits == 0 &&
        info_.separate_streams == 0) {
        // The common unit on one shared stream: its five codes are read on
        // the held state, and the record is stored once at the end.
        const uint32_t low = decode_error_pair(s0, h0);
        // Each call yields two samples in its low 16 bits, so the second pair belongs 16 bits
        // higher, as bytes 2 and 3.
        const uint64_t bytes = low | (static_cast<uint64_t>(decode_error_pair(s0, h0)) << 16);
        s0->put_back(h0);
        record->kind = kind;
        record->value = 0;
        store_bytes(record, bytes);
        return;
    }
    if (kind != kOrderLiteral && kind != kOrderMarker) {
        record->value = decode_held(kRun, s0, h0);
        s0->put_back(h0);
        record->kind = kind;
        return;
    }
    s0->put_back(h0);
    record->kind = kind;
    record->value = 0;
    if (record->kind == kOrderLiteral) {
        const int spp = info_.samples_per_pixel;
        const bool tagged = info_.tag_bits != 0;
        const int tag_at = info_.tag_first != 0 ? 0 : spp - 1;
        // Collected in a register, byte b at bits 8b: a store into the
        // record may alias the readers, and bytes stored one at a time and
        // read back as one word stall the load that reads them.
        uint64_t bytes = 0;
        auto put = [&bytes](int at, int32_t v) {
            bytes |= static_cast<uint64_t>(static_cast<uint8_t>(v)) << (8 * at);
        };
        if (spp == 4 && !tagged) {
            // The common unit on separate streams, unrolled, so that the
            // four readers decode side by side.
            for (int b = 0; b < 4; ++b) {
                CodeBuffer* const s = route_[kColourRoute[b]];
                CodeBuffer::Held h = s->hold();
                put(b, decode_held(kError, s, h));
                s->put_back(h);
            }
            store_bytes(record, bytes);
            return;
        }
        if (tagged && info_.tag_first != 0)
            put(tag_at, decode(kTag, 0));
        // Counts colour samples without the tag, as encode_literal does, so that each sample is
        // read from the stream it was written to.
        int sample = 0;
        for (int b = 0; b < spp; ++b) {
            if (tagged && b == tag_at)
                continue;
            put(b, decode(kError, colour_route(sample++)));
        }
        if (tagged && info_.tag_first == 0)
            put(tag_at, decode(kTag, 0));
        store_bytes(record, bytes);
    } else if (record->kind == kOrderMarker) {
        record->value = decode(kMarker, 0);
    } else {
        record->value = decode(kRun, 0);
    }
}

void HuffmanDec::read_bytes(uint8_t* buffer, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        buffer[i] = static_cast<uint8_t>(route_[0]->get_bits(8));
}

void HuffmanDec::read_raw_unit(uint8_t* buffer) { read_bytes(buffer, info_.samples_per_pixel); }

// The counterpart of the switch in HuffmanEnc::end_line. The marker says only that the table
// changes, so the decoder flips between the two, and a single missed or extra switch would leave
// the sides on different tables.
void HuffmanDec::toggle_order()
{
    set_order(order_kind_ == 1 ? 2 : 1);
    build_lookup(kOrder);
}

int64_t HuffmanDec::consumed_bytes_of(int component) const
{
    if (component < 0 || component > 4)
        return 0;
    if (info_.separate_streams == 0 && component != 0)
        return 0;
    return stream_[component]->consumed_bytes();
}

// Limits the component by stream_count, so that no stream is touched which the current layout does
// not use.
int64_t HuffmanDec::unread_bytes_of(int component) const
{
    if (component < 0 || component >= stream_count())
        return 0;
    return stream_[component]->unread_bytes();
}

// Restores the state the encoder has after its own reset, order table 1 and restarted streams. A
// strip that ended on table 2 would otherwise have the next one read with the wrong order codes.
void HuffmanDec::reset()
{
    set_order(1);
    build_lookup(kOrder);
    for (int i = 0; i < stream_count(); ++i)
        in(i)->start();
    order_balance_ = 0;
}

// The user pointers are stored before the streams are given theirs, since the second loop reads
// them back from info_. A null array stands for five null pointers.
void HuffmanDec::set_callback_in(Callback callback, void* const users[5])
{
    info_.callback_in = callback;
    for (int i = 0; i < 5; ++i)
        info_.in_user[i] = users != nullptr ? users[i] : nullptr;
    for (int i = 0; i < stream_count(); ++i)
        in(i)->set_callback(callback, info_.in_user[i]);
}

}  // namespace alla
