// Code buffers: the bit-level writer and reader of the code streams.
//
// A stream is a plain bit string packed most significant bit first; padding
// (alignment and the end of a stream) is 1-bits.  Bytes move between the
// codec and its user in blocks of 1024 through callback_out (encoder) or
// callback_in (decoder).
#ifndef RAST_ALLA_ALLA_CODEBUFFER_H
#define RAST_ALLA_ALLA_CODEBUFFER_H

#include <cstdint>
#include <cstring>

#include "rast/alla/alla_Info.h"

namespace alla {

// Base of every object that owns a data block taken through the allocator.
class Buffer {
public:
    // Takes a block of block_size bytes; on failure records error 130 and
    // leaves block() null, which the builder of the object tests.
    Buffer(const Info& info, int64_t block_size, void* user);
    virtual ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    uint8_t* block() const { return block_; }
    int64_t block_size() const { return block_size_; }

protected:
    Info info_;
    int64_t block_size_;
    uint8_t* block_;
    void* user_;
};

class CodeBuffer : public Buffer {
public:
    CodeBuffer(const Info& info, void* user, bool writer);

    // Writer: appends the n (0..32) low bits of value; value holds no bits
    // above n.
    [[gnu::always_inline]] void put_bits(int n, uint32_t value)
    {
        if (n == 0)
            return;
        const int fill = static_cast<int>(bit_count_ & 31);
        const int free_bits = 32 - n - fill;
        bit_count_ += n;
        if (free_bits > 0) {
            accumulator_ |= value << free_bits;
        } else {
            write_word(static_cast<uint32_t>(accumulator_) | (value >> -free_bits));
            accumulator_ = free_bits == 0 ? 0 : value << (32 + free_bits);
        }
    }
    // Writer: the word's four bytes, most significant first.  In line, as
    // every put that fills a word makes it: the area is handed over exactly
    // when it becomes full, so only a word that straddles the end goes
    // byte by byte, around the hand-over.
    [[gnu::always_inline]] void write_word(uint32_t word)
    {
        if (data_start_ + info_.code_buffer_bytes - position_ < 5) {
            write_word_bytes(word);
            return;
        }
        store_word(position_, word);
        position_ += 4;
        bytes_taken_ += 4;
    }
    void write_word_bytes(uint32_t word);
    // The word's bytes at `at`, first byte highest.
    [[gnu::always_inline]] static void store_word(uint8_t* at, uint32_t word)
    {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        const uint32_t bytes = __builtin_bswap32(word);
#else
        const uint32_t bytes = word;
#endif
        std::memcpy(at, &bytes, sizeof bytes);
    }
    void write_byte(uint8_t byte);
    // Writer: its state copied into locals over a stretch of puts, where
    // put_bits reads and stores it in memory for every code.  put_held
    // writes the same bits and makes the same hand-overs as put_bits; the
    // state is put back (put_back_put) before anything else writes the
    // stream.  The area's place and end are held as well, where each word
    // read them and counted its bytes in memory: only the hand-over
    // (write_word_bytes) moves them, and it finds them put back.
    struct PutHeld {
        uint64_t held;  // the fill bits, low
        // bit_count_ less the fill bits and the bytes stored since from.
        int64_t words;
        int fill;
        uint8_t* at;
        uint8_t* from;  // at when held or handed over
        const uint8_t* end;
    };
    PutHeld hold_put() const
    {
        const int fill = static_cast<int>(bit_count_ & 31);
        // The fill bits lie at the top of the 32-bit accumulator.
        return PutHeld{fill != 0 ? static_cast<uint64_t>(static_cast<uint32_t>(accumulator_)) >> (32 - fill) : 0,
                       bit_count_ - fill,
                       fill,
                       position_,
                       position_,
                       data_start_ + info_.code_buffer_bytes};
    }
    [[gnu::always_inline]] void put_held(PutHeld& p, int n, uint32_t value)
    {
        p.held = (p.held << n) | value;
        p.fill += n;
        if (p.fill < 32)
            return;
        p.fill -= 32;
        const uint32_t word = static_cast<uint32_t>(p.held >> p.fill);
        if (p.end - p.at < 5) {
            p.words += (p.at - p.from) * 8 + 32;
            position_ = p.at;
            bytes_taken_ += p.at - p.from;
            write_word_bytes(word);
            p.at = p.from = position_;
            p.end = data_start_ + info_.code_buffer_bytes;
            return;
        }
        store_word(p.at, word);
        p.at += 4;
    }
    // put_held without the fill's test, a branch no processor guesses
    // well, where the word lies before the area's last word, which the
    // hand-over writes: the word is stored whether it is full or not, and
    // the place moves on only when it is, so a word not yet full is stored
    // again over the same bytes, and nothing past the place is handed over.
    [[gnu::always_inline]] void put_held_stored(PutHeld& p, int n, uint32_t value)
    {
        if (p.end - p.at < 5) {
            put_held(p, n, value);
            return;
        }
        put_held_storing(p, n, value);
    }
    // put_held_stored where the word is known to lie before the area's last.
    [[gnu::always_inline]] static void put_held_storing(PutHeld& p, int n, uint32_t value)
    {
        p.held = (p.held << n) | value;
        p.fill += n;
        // fill is below 64: below 32 before the code, which adds at most 32.
        const uint64_t full = static_cast<uint32_t>(p.fill) >> 5;
        p.fill &= 31;
        store_word(p.at, static_cast<uint32_t>(p.held >> p.fill));
        p.at += full * 4;
    }
    void put_back_put(const PutHeld& p)
    {
        bit_count_ = p.words + (p.at - p.from) * 8 + p.fill;
        accumulator_ = p.fill != 0 ? static_cast<uint32_t>(p.held << (32 - p.fill)) : 0;
        position_ = p.at;
        bytes_taken_ += p.at - p.from;
    }
    // Writer: put_bits of count codes in turn, code(i) giving the i-th as
    // its length (0..32) and bits, on the held state: put_held_storing over
    // as many codes as the words left before the area's last word can take
    // whatever their lengths (a code is at most 32 bits, so at most one word
    // a code), then again over as many as the words left after them can
    // take, and so on; put_held only where the next word is the area's last
    // (its hand-over gives a new area, and the stored puts go on in it).
    // Codes are mostly far shorter than a word, so that a room counted once
    // for a whole count left about half of a batch of them to the tested
    // put, a branch no processor guesses well.
    template <typename Code>
    [[gnu::always_inline]] void put_codes(int32_t count, Code code)
    {
        PutHeld p = hold_put();
        int32_t i = 0;
        while (i < count) {
            const int64_t room = (p.end - p.at - 1) / 4;
            if (room <= 0) {
                const auto c = code(i);
                put_held(p, c.first, c.second);
                ++i;
                continue;
            }
            const int32_t stored = count - i <= room ? count : i + static_cast<int32_t>(room);
            for (; i < stored; ++i) {
                const auto c = code(i);
                put_held_storing(p, c.first, c.second);
            }
        }
        put_back_put(p);
    }

    // Reader: the next n (0..16) bits.
    uint32_t get_bits(int n)
    {
        const int64_t held = bit_count_;
        bit_count_ -= n;
        if (bit_count_ < 0) {
            accumulator_ = (accumulator_ << 16) | read_2Bytes(held > 0);
            bit_count_ += 16;
        }
        return static_cast<uint32_t>(accumulator_ >> bit_count_) & ((1u << n) - 1u);
    }
    uint32_t get_bit() { return get_bits(1); }
    void unget_bits(int n) { bit_count_ += n; }
    // Reader: the next n (1..16) bits without taking them, when at least n
    // are already held; a look-up by several bits at once then needs no
    // refill, so it leaves the reader exactly as bit-by-bit reads would.
    bool holds(int n) const { return bit_count_ >= n; }
    uint32_t peek_held(int n) const
    {
        return static_cast<uint32_t>(accumulator_ >> (bit_count_ - n)) & ((1u << n) - 1u);
    }
    void skip_held(int n) { bit_count_ -= n; }
    // Reader: takes the next bytes early while they already lie in the
    // area, four at a time where it can; no callback is made and no padding
    // counted before get_bits would have done so, so the stream is read
    // exactly as before.
    void top_up()
    {
        if (bit_count_ >= 16)
            return;
        const int64_t avail = data_end_ - position_;
        if (avail >= 4) {
            accumulator_ = (accumulator_ << 32) | (static_cast<uint32_t>(position_[0]) << 24) |
                           (static_cast<uint32_t>(position_[1]) << 16) |
                           (static_cast<uint32_t>(position_[2]) << 8) | position_[3];
            position_ += 4;
            bytes_taken_ += 4;
            bit_count_ += 32;
        } else if (avail >= 2) {
            accumulator_ = (accumulator_ << 16) | (static_cast<uint32_t>(position_[0]) << 8) | position_[1];
            position_ += 2;
            bytes_taken_ += 2;
            bit_count_ += 16;
        }
    }

    static uint64_t big_endian(uint64_t v)
    {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        return __builtin_bswap64(v);
#else
        return v;
#endif
    }

    // A reader's state copied into locals over a stretch of symbols: a
    // store through any byte pointer may alias the reader's fields, which
    // would otherwise be stored and read back for every symbol, in the
    // chain one symbol's length feeds to the next.  The same reads as
    // top_up, holds, peek_held and skip_held; put back before anything else
    // uses the reader.
    struct Held {
        uint8_t* position;
        uint8_t* data_end;
        uint64_t accumulator;
        int64_t bit_count;

        void top_up()
        {
            if (bit_count >= 16)
                return;
            const int64_t avail = data_end - position;
            if (avail >= 4) {
                accumulator = (accumulator << 32) | (static_cast<uint32_t>(position[0]) << 24) |
                              (static_cast<uint32_t>(position[1]) << 16) |
                              (static_cast<uint32_t>(position[2]) << 8) | position[3];
                position += 4;
                bit_count += 32;
            } else if (avail >= 2) {
                accumulator = (accumulator << 16) | (static_cast<uint32_t>(position[0]) << 8) | position[1];
                position += 2;
                bit_count += 16;
            }
        }
        // Away from the area's end, brings the accumulator to 48 to 63 bits
        // without a branch on how many it holds, which no processor guesses
        // well: a symbol's top-ups after it then find enough bits and
        // return.  It takes an even number of bytes, as the two- and
        // four-byte takes do, so the area still runs out at the same byte
        // and every refill from the user is asked for as before.
        void fill()
        {
            if (data_end - position < 8) {
                top_up();
                return;
            }
            uint64_t next;
            std::memcpy(&next, position, 8);
            next = big_endian(next);
            const int64_t take = ((63 - bit_count) >> 4) * 2;
            const int shift = static_cast<int>(take * 8);
            accumulator = (accumulator << shift) | ((next >> 1) >> (63 - shift));
            position += take;
            bit_count += shift;
        }
        bool holds(int n) const { return bit_count >= n; }
        uint32_t peek_held(int n) const
        {
            return static_cast<uint32_t>(accumulator >> (bit_count - n)) & ((1u << n) - 1u);
        }
        void skip_held(int n) { bit_count -= n; }
        // The held bits left-aligned with a 1-bit after the last: a look-up
        // and a skip then need this one register, where the accumulator
        // and the count take two, and the count is where the 1-bit lies.
        uint64_t aligned() const { return (accumulator << 1 | 1u) << (63 - bit_count); }
        // The accumulator and the count again from such bits; the
        // accumulator's bits above the count, which no read looks at, are
        // left 0.
        void take_aligned(uint64_t bits)
        {
            bit_count = 63 - __builtin_ctzll(bits);
            accumulator = (bits >> 1) >> (63 - bit_count);
        }
        // fill on such bits, at least 8 bytes before the area's end: the
        // same bytes taken, the accumulator and the count left for
        // take_aligned.
        // Worked from the bits free after the held ones, 63 less the count,
        // where the count took more operations on each fill.
        void fill_aligned(uint64_t& bits)
        {
            const uint32_t free = static_cast<uint32_t>(__builtin_ctzll(bits));
            uint64_t next;
            std::memcpy(&next, position, 8);
            next = big_endian(next);
            // Two bytes for every 16 bits free.
            position += (free >> 4) * 2;
            const uint32_t rest = free & 15u;
            // The new bits go after the held ones, in place of the 1-bit,
            // which is put after them; free is below 64, so 63 less it is
            // free ^ 63.
            const uint64_t joined = (bits & (bits - 1)) | (next >> (free ^ 63u));
            bits = (joined >> rest | 1u) << rest;
        }
        // fill_aligned anywhere in the area: within 8 bytes of its end, the
        // bytes it would take as far as an even number of them lies in the
        // area, and none after it, so the symbols there are read as
        // elsewhere and only a read past the area asks for more.
        [[gnu::always_inline]] void fill_aligned_in_area(uint64_t& bits)
        {
            if (__builtin_expect(data_end - position >= 8, 1))
                fill_aligned(bits);
            else
                bits = filled_short(bits);
        }
        // Out of line and by value, so that the bits of a caller's loop
        // can stay in a register.
        [[gnu::noinline]] uint64_t filled_short(uint64_t bits)
        {
            const uint32_t free = static_cast<uint32_t>(__builtin_ctzll(bits));
            const int64_t even = (data_end - position) & ~int64_t{1};
            const int64_t wanted = (free >> 4) * 2;
            const int64_t take = wanted < even ? wanted : even;
            uint64_t next = 0;
            for (int64_t i = 0; i < take; ++i)
                next |= static_cast<uint64_t>(position[i]) << (56 - 8 * i);
            position += take;
            const uint32_t rest = free - static_cast<uint32_t>(take * 8);
            const uint64_t joined = (bits & (bits - 1)) | (next >> (free ^ 63u));
            return (joined >> rest | 1u) << rest;
        }
    };
    Held hold() const { return Held{position_, data_end_, accumulator_, bit_count_}; }
    // The bytes taken are counted from how far the position moved: a held
    // state moves only forward through the area, by what it takes, so one
    // register fewer is carried over a stretch of symbols.
    void put_back(const Held& h)
    {
        bytes_taken_ += h.position - position_;
        position_ = h.position;
        data_end_ = h.data_end;
        accumulator_ = h.accumulator;
        bit_count_ = h.bit_count;
    }

    // The refill: the next two bytes, big-endian.  Past the end of the input
    // it supplies 1-bits for the look-ahead (at most two bytes) and records
    // an error once more is asked for, or at once when no bits were pending.
    uint32_t read_2Bytes(bool bits_pending = true);

    // Writer: pads with 1-bits to a byte boundary.  Reader: drops the rest of
    // the current byte.
    void align();

    int64_t written_bytes() const { return (bit_count_ + 7) / 8; }
    int64_t consumed_bytes() const;
    int64_t unread_bytes() const { return bytes_exchanged_ - consumed_bytes(); }
    int64_t bit_count() const { return bit_count_; }

protected:
    void hand_over(int32_t length, int32_t code, const char* message);
    uint32_t pad(int bytes, bool bits_pending, int32_t code);

    bool writer_;
    Callback callback_ = nullptr;
    uint8_t* data_start_ = nullptr;
    uint8_t* position_ = nullptr;
    uint8_t* data_end_ = nullptr;
    int64_t bytes_taken_ = 0;
    // The writer holds at most 32 bits here, the reader at most 63.
    uint64_t accumulator_ = 0;
    int64_t bit_count_ = 0;
    int64_t bytes_exchanged_ = 0;
    int32_t padding_bytes_ = 0;
};

// The encoder's writer.
class OutCodeBuffer : public CodeBuffer {
public:
    OutCodeBuffer(const Info& info, void* user);
    ~OutCodeBuffer() override;
    void start();
    void set_callback(Callback callback, void* user);
    // Ends the stream: pads, writes what is held and hands the partly filled
    // area over.  Answers the stream's length in bytes, or -1.
    int64_t flush_buffer();
};

// The decoder's reader.
class InCodeBuffer : public CodeBuffer {
public:
    InCodeBuffer(const Info& info, void* user);
    ~InCodeBuffer() override;
    void start();
    void set_callback(Callback callback, void* user);
};

}  // namespace alla

#endif
