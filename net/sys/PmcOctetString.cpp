// The counted byte string and the pointer list.
#include "net/sys/PmcOctetString.h"

#include <cstring>
#include <new>

namespace pmc {

namespace {

class CPmcOctetString final : public IPmcOctetString {
 public:
  void release() override { delete this; }
  uint32_t length() const override { return static_cast<uint32_t>(bytes_.empty() ? 0 : bytes_.size() - 1); }
  const uint8_t* data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
  int32_t assign(const uint8_t* bytes, uint32_t length) override {
    if (bytes == nullptr && length != 0) return -2;
    try {
      if (length == 0) {
        bytes_.clear();
      } else {
        bytes_.assign(bytes, bytes + length);
        bytes_.push_back(0);
      }
    } catch (const std::bad_alloc&) {
      return -3;
    }
    return 0;
  }
  int32_t assign_text(const char* text) override {
    if (text == nullptr) return -2;
    return assign(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
  }
  int32_t clone(IPmcOctetString** copy) const override {
    if (copy == nullptr) return -2;
    auto* c = new (std::nothrow) CPmcOctetString;
    if (c == nullptr) return -3;
    const int32_t r = c->assign(data(), length());
    if (r != 0) {
      delete c;
      return r;
    }
    *copy = c;
    return 0;
  }

 private:
  std::vector<uint8_t> bytes_;
};

class CPmcPtrList final : public IPmcPtrList {
 public:
  explicit CPmcPtrList(void (*release_item)(void*)) : release_item_(release_item) {}
  void release() override {
    if (release_item_ != nullptr)
      for (void* p : items_) release_item_(p);
    delete this;
  }
  uint32_t count() const override { return static_cast<uint32_t>(items_.size()); }
  void* at(uint32_t index) const override { return index < items_.size() ? items_[index] : nullptr; }
  int32_t append(void* item) override {
    try {
      items_.push_back(item);
    } catch (const std::bad_alloc&) {
      return -3;
    }
    return 0;
  }

 private:
  void (*release_item_)(void*);
  std::vector<void*> items_;
};

}  // namespace

IPmcOctetString* pmc_create_octet_string(int32_t* code) {
  IPmcOctetString* s = new (std::nothrow) CPmcOctetString;
  if (code != nullptr) *code = s == nullptr ? -3 : 0;
  return s;
}

IPmcPtrList* pmc_create_ptr_list(void (*release_item)(void*), int32_t* code) {
  IPmcPtrList* l = new (std::nothrow) CPmcPtrList(release_item);
  if (code != nullptr) *code = l == nullptr ? -3 : 0;
  return l;
}

}  // namespace pmc
