// The framework's text buffer: bytes, length and a capacity that grows in
// steps, so that identifiers growing one sub-identifier at a time are not
// reallocated on every append.
//
// The capacity is 64, 128, 256, 512 or 1024 bytes, the first that holds the
// text and its terminating zero; beyond 1023 characters it is exactly
// length + 1.  An empty buffer has no storage and reads as "".  Running out
// of memory throws std::bad_alloc, which the buffer's users catch and turn
// into -3 (nothing escapes the library's interfaces).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pmc {

class CPmcString {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  CPmcString() = default;
  CPmcString(const CPmcString& other) { assign(other.data(), other.size()); }
  CPmcString& operator=(const CPmcString& other) {
    if (this != &other) assign(other.data(), other.size());
    return *this;
  }
  CPmcString& operator=(const char* text) { return assign(text); }
  CPmcString& operator=(std::string_view text) { return assign(text.data(), text.size()); }
  ~CPmcString();

  CPmcString& assign(const char* bytes, size_t length);
  CPmcString& assign(const char* text);
  CPmcString& append(const char* bytes, size_t length);
  CPmcString& append(const char* text);
  CPmcString& append(char c) { return append(&c, 1); }
  CPmcString& operator+=(char c) { return append(c); }
  CPmcString& operator+=(const char* text) { return append(text); }
  CPmcString& operator+=(std::string_view text) { return append(text.data(), text.size()); }
  // The first C at or after FROM, or npos.
  size_t find(char c, size_t from = 0) const;
  // Removes at most COUNT bytes from AT (nothing when AT is past the end).
  void erase(size_t at, size_t count = npos);
  void clear() { erase(0); }

  size_t size() const { return length_; }
  size_t length() const { return length_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return length_ == 0; }
  const char* data() const { return data_ == nullptr ? "" : data_; }
  const char* c_str() const { return data(); }
  char operator[](size_t i) const { return data()[i]; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + length_; }
  operator std::string_view() const { return std::string_view(data(), length_); }
  // Byte order: negative, 0 or positive.
  int compare(std::string_view other) const;
  bool operator==(std::string_view other) const { return compare(other) == 0; }

  // The capacity that holds LENGTH characters and the terminating zero.
  static size_t capacity_for(size_t length);

 private:
  void reserve_for(size_t length);
  char* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
};

}  // namespace pmc
