// The library's counted byte string and pointer list, as the address and
// transport code and the SNMP object model hand texts, octet strings and
// object lists to their callers.
#pragma once

#include <cstdint>

namespace pmc {

// Slot order is fixed: new operations go at the end.
class IPmcOctetString {
 public:
  virtual void release() = 0;
  virtual uint32_t length() const = 0;
  // The bytes, followed by a zero byte that the length does not count;
  // NULL for an empty string.
  virtual const uint8_t* data() const = 0;
  // Length 0 empties the string; -3 without memory (the string unchanged).
  virtual int32_t assign(const uint8_t* bytes, uint32_t length) = 0;
  virtual int32_t assign_text(const char* text) = 0;
  // Length 0 (or a NULL text) changes nothing; -3 without memory.
  virtual int32_t append(const uint8_t* bytes, uint32_t length) = 0;
  virtual int32_t append_text(const char* text) = 0;
  virtual int32_t append_string(const IPmcOctetString* other) = 0;
  // A new copy, or -3 without memory (COPY is then NULL).
  virtual int32_t clone(IPmcOctetString** copy) const = 0;
  // Length 0 equals only an empty string.
  virtual bool equals(const uint8_t* bytes, uint32_t length) const = 0;
  // NULL is never equal.
  virtual bool equals_text(const char* text) const = 0;
  virtual bool equals_string(const IPmcOctetString* other) const = 0;
  const char* text() const { return data() == nullptr ? "" : reinterpret_cast<const char*>(data()); }

 protected:
  ~IPmcOctetString() = default;
};

// A new empty string; CODE (when given) is 0, or -3 and NULL.
IPmcOctetString* pmc_create_octet_string(int32_t* code);

class IPmcPtrListIterator {
 public:
  virtual void release() = 0;
  // Back to the first element.
  virtual void reset() = 0;
  // NULL at the end.
  virtual void* current() const = 0;
  // Stays at the end once there.
  virtual void advance() = 0;

 protected:
  ~IPmcPtrListIterator() = default;
};

// A list that owns its elements: it drops (releases) each one when it is
// popped or when the list goes.  A circular doubly linked list behind a
// sentinel, so both ends are reached at once.
class IPmcPtrList {
 public:
  virtual void release() = 0;
  virtual uint32_t count() const = 0;
  // The element at INDEX from the front (a walk), NULL beyond the end.
  virtual void* at(uint32_t index) const = 0;
  // As push_back.
  virtual int32_t append(void* item) = 0;
  // A NULL element gives -2; -3 without memory (the element not taken).
  virtual int32_t push_front(void* item) = 0;
  virtual int32_t push_back(void* item) = 0;
  // Drops the first or last element; an empty list stays as it is.  0.
  virtual int32_t pop_front() = 0;
  virtual int32_t pop_back() = 0;
  // A new iterator at the first element, or NULL and -3.
  virtual IPmcPtrListIterator* create_iterator(int32_t* code) const = 0;

 protected:
  ~IPmcPtrList() = default;
};

// A new list whose elements are dropped with RELEASE_ITEM (none: kept).
IPmcPtrList* pmc_create_ptr_list(void (*release_item)(void*), int32_t* code);

}  // namespace pmc
