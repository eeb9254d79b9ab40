// An owned-or-borrowed byte block with a movable start.
//
// The encoder writes a message at the end of the block and moves the start
// to its first byte; the session sends the bytes from the start; a
// received datagram is attached with the allocator that must free it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pmc {

class CPmcByteBuffer {
 public:
  // How an attached block is freed.
  static constexpr int kOwnLibrary = 1;  // pmc_byte_alloc / pmc_byte_free
  static constexpr int kOwnCrt = 2;      // malloc / free
  static constexpr int kBorrowed = 0;    // any other value: never freed here

  // A new empty buffer; CODE (when given) -3 and NULL without memory.
  static CPmcByteBuffer* create(int32_t* code);
  void destroy();

  void attach(uint8_t* block, size_t size, int mode);
  // Hands the block to the caller; the buffer is empty afterwards.
  uint8_t* detach(size_t* size);
  void release();
  bool allocate(size_t n);

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  uint8_t* start() const { return start_; }
  // Moves the start OFFSET bytes into the block (at most to its end).
  uint8_t* set_start(size_t offset);
  size_t length_from_start() const { return data_ == nullptr ? 0 : size_ - (start_ - data_); }

 private:
  CPmcByteBuffer() = default;
  ~CPmcByteBuffer() = default;
  uint8_t* data_ = nullptr;
  uint8_t* start_ = nullptr;
  size_t size_ = 0;
  int mode_ = kOwnLibrary;
};

// The library's allocator for byte blocks.
uint8_t* pmc_byte_alloc(size_t n);
void pmc_byte_free(uint8_t* block);

}  // namespace pmc
