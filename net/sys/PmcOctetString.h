// The library's counted byte string and pointer list, as the address and
// transport code hands texts and address lists to its callers.
#pragma once

#include <cstdint>
#include <vector>

namespace pmc {

class IPmcOctetString {
 public:
  virtual void release() = 0;
  virtual uint32_t length() const = 0;
  // The bytes, followed by a zero byte that the length does not count;
  // NULL for an empty string.
  virtual const uint8_t* data() const = 0;
  virtual int32_t assign(const uint8_t* bytes, uint32_t length) = 0;
  virtual int32_t assign_text(const char* text) = 0;
  // A new copy, or -3 without memory.
  virtual int32_t clone(IPmcOctetString** copy) const = 0;
  const char* text() const { return data() == nullptr ? "" : reinterpret_cast<const char*>(data()); }

 protected:
  ~IPmcOctetString() = default;
};

// A new empty string; CODE (when given) is 0, or -3 and NULL.
IPmcOctetString* pmc_create_octet_string(int32_t* code);

// A list of objects that the list releases with it.
class IPmcPtrList {
 public:
  virtual void release() = 0;
  virtual uint32_t count() const = 0;
  virtual void* at(uint32_t index) const = 0;
  // Appends ITEM, which the list then owns: 0, or -3.
  virtual int32_t append(void* item) = 0;

 protected:
  ~IPmcPtrList() = default;
};

// A new list whose items are released with RELEASE_ITEM.
IPmcPtrList* pmc_create_ptr_list(void (*release_item)(void*), int32_t* code);

}  // namespace pmc
