// The framework's text buffer.
#include "net/sys/PmcString.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace pmc {

namespace {
// Implements a growable text buffer that owns its bytes and keeps a zero behind them. assign and
// append get their room from reserve_for, which takes the size from capacity_for, and then write
// the bytes, the length and the zero.
constexpr size_t kSteps[] = {64, 128, 256, 512, 1024};
}

// 63 characters fit in 64 bytes, 64 characters get 128, and 1024 characters get exactly 1025.
size_t CPmcString::capacity_for(size_t length) {
  for (size_t step : kSteps)
    if (length + 1 <= step) return step;
  return length + 1;
}

CPmcString::~CPmcString() { std::free(data_); }

void CPmcString::reserve_for(size_t length) {
  if (length + 1 <= capacity_) return;
  const size_t want = capacity_for(length);
  auto* p = static_cast<char*>(std::malloc(want));
  if (p == nullptr) throw std::bad_alloc();
  // The zero is not copied, as both callers write a new one. The old buffer is still untouched if
  // the allocation above throws.
  if (data_ != nullptr) std::memcpy(p, data_, length_);
  std::free(data_);
  data_ = p;
  capacity_ = want;
}

CPmcString& CPmcString::assign(const char* bytes, size_t length) {
  if (length == 0) {
    std::free(data_);
    data_ = nullptr;
    length_ = capacity_ = 0;
    return *this;
  }
  if (bytes >= data() && bytes < data() + length_) {
    // A part of this very text: copied out before the buffer may move.
    const std::string copy(bytes, length);
    return assign(copy.data(), copy.size());
  }
  reserve_for(length);
  std::memcpy(data_, bytes, length);
  data_[length] = '\0';
  length_ = length;
  return *this;
}

CPmcString& CPmcString::assign(const char* text) { return assign(text, text == nullptr ? 0 : std::strlen(text)); }

CPmcString& CPmcString::append(const char* bytes, size_t length) {
  if (length == 0) return *this;
  // The copy lies outside the buffer, so the inner call does not come back here.
  if (bytes >= data() && bytes < data() + length_) {
    const std::string copy(bytes, length);
    return append(copy.data(), copy.size());
  }
  reserve_for(length_ + length);
  std::memcpy(data_ + length_, bytes, length);
  length_ += length;
  data_[length_] = '\0';
  return *this;
}

CPmcString& CPmcString::append(const char* text) { return append(text, text == nullptr ? 0 : std::strlen(text)); }

size_t CPmcString::find(char c, size_t from) const {
  for (size_t i = from; i < length_; ++i)
    if (data_[i] == c) return i;
  return npos;
}

void CPmcString::erase(size_t at, size_t count) {
  if (at >= length_) return;
  // Compared by subtraction because at + count would overflow with npos. On "abcdef", erase(1, 2)
  // moves the 3 bytes "def" to position 1 and leaves "adef".
  const size_t n = count > length_ - at ? length_ - at : count;
  if (n == length_) {
    assign(nullptr, 0);
    return;
  }
  std::memmove(data_ + at, data_ + at + n, length_ - at - n);
  length_ -= n;
  data_[length_] = '\0';
}

int CPmcString::compare(std::string_view other) const {
  const size_t n = length_ < other.size() ? length_ : other.size();
  const int c = n == 0 ? 0 : std::memcmp(data(), other.data(), n);
  if (c != 0) return c;
  // With equal leading bytes the shorter text sorts first: "1.3" comes before "1.3.6".
  return length_ < other.size() ? -1 : length_ > other.size() ? 1 : 0;
}

}  // namespace pmc
