// Code buffers: block exchange and bit packing of the code streams.
#include "rast/alla/alla_CodeBuffer.h"

#include <cstring>

namespace alla {

namespace {
// The data area starts this far into the block.
constexpr int kDataOffset = 4;
// A valid stream never needs more bytes past its end than this: a symbol's
// 6-bit look-ahead reaches at most one byte further, and the 16-bit refill
// may take one more.
constexpr int kMaxPadding = 2;
}  // namespace

Buffer::Buffer(const Info& info, int64_t block_size, void* user)
    : info_(info), block_size_(block_size), block_(nullptr), user_(user)
{
    // The allocator comes with info, and the destructor gives the block back through the copy kept
    // in info_, so both ends use the same allocator.
    block_ = static_cast<uint8_t*>(allocate(static_cast<size_t>(block_size), info.allocator));
    if (block_ == nullptr)
        info_.fail(kErrBufferAlloc, "Buffer::Buffer(): bad alloc");
}

Buffer::~Buffer() { release(block_, info_.allocator); }

CodeBuffer::CodeBuffer(const Info& info, void* user, bool writer)
    : Buffer(info, static_cast<int64_t>(info.code_buffer_bytes) + kDataOffset, user),
      writer_(writer)
{
    if (block_ != nullptr)
        data_start_ = block_ + kDataOffset;
}

// Gives the area's first length bytes to the user, who must answer exactly length. With no
// callback the answer is taken as -1, so a missing callback is reported like a refused block.
void CodeBuffer::hand_over(int32_t length, int32_t code, const char* message)
{
    const int taken = callback_ != nullptr ? callback_(data_start_, length, user_) : -1;
    if (taken != length)
        info_.fail(code, message);
    bytes_exchanged_ += length;
}

void CodeBuffer::write_byte(uint8_t byte)
{
    *position_++ = byte;
    ++bytes_taken_;
    // The area goes out the moment its last byte is stored, so position_ always has room for one
    // more byte on entry.
    if (position_ == data_start_ + info_.code_buffer_bytes) {
        hand_over(info_.code_buffer_bytes, kErrWriteCallback,
                  "CodeBuffer::write_byte(): callback_out returns bad bytes");
        position_ = data_start_;
    }
}

void CodeBuffer::write_word_bytes(uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        write_byte(static_cast<uint8_t>(word >> shift));
}

void CodeBuffer::align()
{
    // For the writer bit_count_ is the stream's length so far: at 13 bits, partial is 5 and three
    // 1-bits bring it to 16. For the reader it is the number of bits held; refills bring whole
    // bytes, so 13 held bits mean 5 left of the current byte, and dropping them leaves 8.
    const int partial = static_cast<int>(bit_count_ & 7);
    if (writer_) {
        if (partial != 0)
            put_bits(8 - partial, (1u << (8 - partial)) - 1u);
    } else {
        bit_count_ -= partial;
    }
}

int64_t CodeBuffer::consumed_bytes() const
{
    // Whole bytes still held are taken back off, while a partly read byte counts as consumed: 4
    // bytes taken with 19 bits held gives 4 - 2 = 2.
    const int64_t consumed = bytes_taken_ - bit_count_ / 8;
    // Padding past the end of the input is never counted as received data.
    return consumed > bytes_exchanged_ ? bytes_exchanged_ : consumed;
}

uint32_t CodeBuffer::pad(int bytes, bool bits_pending, int32_t code)
{
    // The count runs over the whole stream until start(), so two single bytes of padding use up
    // the allowance just as one pair does.
    padding_bytes_ += bytes;
    if (!bits_pending || padding_bytes_ > kMaxPadding)
        info_.fail(code, "CodeBuffer::read_2Bytes(): callback_in returns 0 byte");
    return bytes == 2 ? 0xffffu : 0xffu;
}

uint32_t CodeBuffer::read_2Bytes(bool bits_pending)
{
    // Counted even when padding makes up part of the pair; consumed_bytes() caps the result for
    // that reason.
    bytes_taken_ += 2;
    const int64_t avail = data_end_ - position_;
    if (avail >= 2) {
        const uint32_t value = (static_cast<uint32_t>(position_[0]) << 8) | position_[1];
        position_ += 2;
        return value;
    }
    const int32_t area = info_.code_buffer_bytes;
    auto fetch = [this](uint8_t* at, int32_t length) {
        const int got = callback_ != nullptr ? callback_(at, length, user_) : 0;
        // A callback claiming more than it was offered is treated as giving
        // nothing, so the reader never runs past its area.
        return got < 0 || got > length ? -1 : got;
    };
    if (avail == 1) {
        // Must be read before the fetch, which refills the same area from its start and may
        // overwrite this byte.
        const uint32_t kept = *position_;
        const int got = fetch(data_start_, area);
        if (got <= 0) {
            if (got < 0)
                info_.fail(kErrReadOneLeft, "CodeBuffer::read_2Bytes(): callback_in returns 0 byte");
            position_ = data_end_;
            return (kept << 8) | pad(1, true, kErrReadOneLeft);
        }
        bytes_exchanged_ += got;
        data_end_ = data_start_ + got;
        // The first new byte is already used as the low half of this pair, so reading goes on from
        // the second.
        position_ = data_start_ + 1;
        return (kept << 8) | data_start_[0];
    }
    int got = fetch(data_start_, area);
    // A lone byte cannot make a pair, so the callback is asked once more for the rest of the area.
    // If it then gives 0, got stays 1 and the low half is padded below.
    if (got == 1) {
        const int more = fetch(data_start_ + 1, area - 1);
        got = more < 0 ? -1 : got + more;
    }
    if (got <= 0) {
        if (got < 0)
            info_.fail(kErrReadEmpty, "CodeBuffer::read_2Bytes(): callback_in returns 0 byte");
        // Leaves the area empty, so a later refill asks the callback again.
        position_ = data_end_ = data_start_;
        return pad(2, bits_pending, kErrReadEmpty);
    }
    bytes_exchanged_ += got;
    data_end_ = data_start_ + got;
    position_ = data_start_;
    if (got == 1) {
        const uint32_t high = *position_++;
        return (high << 8) | pad(1, true, kErrReadEmpty);
    }
    const uint32_t value = (static_cast<uint32_t>(position_[0]) << 8) | position_[1];
    position_ += 2;
    return value;
}

OutCodeBuffer::OutCodeBuffer(const Info& info, void* user) : CodeBuffer(info, user, true)
{
    callback_ = info.callback_out;
    start();
}

OutCodeBuffer::~OutCodeBuffer() = default;

void OutCodeBuffer::start()
{
    bytes_taken_ = 0;
    accumulator_ = 0;
    bit_count_ = 0;
    bytes_exchanged_ = 0;
    padding_bytes_ = 0;
    position_ = data_start_;
}

void OutCodeBuffer::set_callback(Callback callback, void* user)
{
    callback_ = callback;
    user_ = user;
}

int64_t OutCodeBuffer::flush_buffer()
{
    align();
    // After align() the bits not yet stored are 0 to 3 whole bytes at the top of the 32-bit
    // accumulator. With 45 bits put, align() makes 48, 48 & 31 is 16, and two bytes are written
    // from bits 31-24 and 23-16.
    const int held = static_cast<int>(bit_count_ & 31) / 8;
    for (int i = 0; i < held; ++i)
        write_byte(static_cast<uint8_t>(accumulator_ >> (24 - 8 * i)));
    accumulator_ = 0;
    // Full areas have already been handed over, so the remainder is what lies in the area now:
    // 2500 bytes with an area of 1024 leave 452. On an exact multiple the callback is still
    // called, with length 0, and must answer 0.
    const int32_t rest = static_cast<int32_t>(bytes_taken_ % info_.code_buffer_bytes);
    const int taken = callback_ != nullptr ? callback_(data_start_, rest, user_) : -1;
    bytes_exchanged_ += rest;
    position_ = data_start_;
    if (taken != rest) {
        info_.fail(kErrFlushCallback,
                   "OutCodeBuffer::flush_buffer(): callback_out returns bad bytes");
        return -1;
    }
    return bytes_taken_;
}

InCodeBuffer::InCodeBuffer(const Info& info, void* user) : CodeBuffer(info, user, false)
{
    callback_ = info.callback_in;
    start();
}

InCodeBuffer::~InCodeBuffer() = default;

void InCodeBuffer::start()
{
    bytes_taken_ = 0;
    accumulator_ = 0;
    bit_count_ = 0;
    bytes_exchanged_ = 0;
    padding_bytes_ = 0;
    // An empty area makes the first read call the callback, and drops input left from an earlier
    // stream.
    position_ = data_end_ = data_start_;
}

void InCodeBuffer::set_callback(Callback callback, void* user)
{
    callback_ = callback;
    user_ = user;
}

}  // namespace alla
