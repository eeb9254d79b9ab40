// The byte buffer.
#include "net/sys/PmcByteBuffer.h"

#include <cstdlib>
#include <new>

namespace pmc {

// A zero size still takes one byte, so a null result stands for a failed allocation.
uint8_t* pmc_byte_alloc(size_t n) { return new (std::nothrow) uint8_t[n == 0 ? 1 : n]; }
void pmc_byte_free(uint8_t* block) { delete[] block; }

CPmcByteBuffer* CPmcByteBuffer::create(int32_t* code) {
  auto* b = new (std::nothrow) CPmcByteBuffer;
  if (code != nullptr) *code = b == nullptr ? -3 : 0;
  return b;
}

void CPmcByteBuffer::destroy() {
  release();
  delete this;
}

void CPmcByteBuffer::attach(uint8_t* block, size_t size, int mode) {
  // Attaching the same block again, with another size or mode, must not free it first.
  if (data_ != nullptr && data_ != block) release();
  data_ = block;
  start_ = block;
  size_ = block == nullptr ? 0 : size;
  mode_ = mode;
}

uint8_t* CPmcByteBuffer::detach(size_t* size) {
  uint8_t* block = data_;
  if (size != nullptr) *size = size_;
  // The mode is reset without being reported, so the caller must know how the block was attached
  // in order to free it.
  data_ = start_ = nullptr;
  size_ = 0;
  mode_ = kOwnLibrary;
  return block;
}

void CPmcByteBuffer::release() {
  if (data_ != nullptr) {
    if (mode_ == kOwnLibrary) pmc_byte_free(data_);
    else if (mode_ == kOwnCrt) std::free(data_);
  }
  data_ = start_ = nullptr;
  size_ = 0;
  mode_ = kOwnLibrary;
}

bool CPmcByteBuffer::allocate(size_t n) {
  // The new block is obtained first, so a failed allocation leaves the old contents in place.
  uint8_t* block = pmc_byte_alloc(n);
  if (block == nullptr) return false;
  attach(block, n, kOwnLibrary);
  return true;
}

uint8_t* CPmcByteBuffer::set_start(size_t offset) {
  // A start past the end would make the length wrap round.
  start_ = data_ + (offset > size_ ? size_ : offset);
  return start_;
}

}  // namespace pmc
