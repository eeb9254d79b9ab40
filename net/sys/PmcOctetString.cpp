// The counted byte string and the pointer list.
#include "net/sys/PmcOctetString.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace pmc {

namespace {

// Two independent containers behind abstract interfaces: a byte string with an explicit length,
// and an owning doubly linked list with its iterator. Callers get string and list from the two
// factories at the end and give them back with release(), as their destructors are private. The
// string never grows in place: assign and append fill a fresh buffer and replace() swaps it in, so
// a failed call leaves the old bytes. List insertions go through link_after and removals through
// unlink, which keep links and count in step.
class CPmcOctetString final : public IPmcOctetString {
 public:
  void release() override { delete this; }
  uint32_t length() const override { return length_; }
  const uint8_t* data() const override { return length_ == 0 ? nullptr : bytes_; }
  int32_t assign(const uint8_t* bytes, uint32_t length) override {
    if (bytes == nullptr && length != 0) return -2;
    if (length == 0) {
      replace(nullptr, 0);
      return 0;
    }
    uint8_t* b = make(length);
    if (b == nullptr) return -3;
    std::memcpy(b, bytes, length);
    replace(b, length);
    return 0;
  }
  int32_t assign_text(const char* text) override {
    if (text == nullptr) return -2;
    return assign(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
  }
  int32_t append(const uint8_t* bytes, uint32_t length) override {
    if (length == 0) return 0;
    if (bytes == nullptr) return -2;
    // Keeps the sum, and the extra zero byte on top of it, within 32 bits: with length_ 10, at
    // most UINT32_MAX - 11 more bytes are accepted.
    if (length > UINT32_MAX - 1 - length_) return -3;
    uint8_t* b = make(length_ + length);
    if (b == nullptr) return -3;
    if (length_ != 0) std::memcpy(b, bytes_, length_);
    std::memcpy(b + length_, bytes, length);
    // The old buffer is freed here, after both copies, so BYTES may point into this string's own
    // buffer.
    replace(b, length_ + length);
    return 0;
  }
  int32_t append_text(const char* text) override {
    if (text == nullptr) return 0;
    return append(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
  }
  int32_t append_string(const IPmcOctetString* other) override {
    if (other == nullptr) return 0;
    if (other == this) {
      // Appending a string to itself reads the old buffer while the new one
      // is filled, so the bytes are copied first.
      IPmcOctetString* copy = nullptr;
      if (const int32_t r = clone(&copy); r != 0) return r;
      const int32_t r = append(copy->data(), copy->length());
      copy->release();
      return r;
    }
    return append(other->data(), other->length());
  }
  int32_t clone(IPmcOctetString** copy) const override {
    if (copy == nullptr) return -2;
    *copy = nullptr;
    auto* c = new (std::nothrow) CPmcOctetString;
    if (c == nullptr) return -3;
    // A copy that lost its bytes is a failure, not an empty success.
    if (const int32_t r = c->assign(data(), length()); r != 0) {
      delete c;
      return r;
    }
    *copy = c;
    return 0;
  }
  bool equals(const uint8_t* bytes, uint32_t length) const override {
    // An empty string has a null buffer, so length 0 is settled here and memcmp below is never
    // given that null.
    if (length == 0) return length_ == 0;
    return bytes != nullptr && length == length_ && std::memcmp(bytes, bytes_, length) == 0;
  }
  bool equals_text(const char* text) const override {
    return text != nullptr && equals(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
  }
  bool equals_string(const IPmcOctetString* other) const override {
    return other != nullptr && equals(other->data(), other->length());
  }

 private:
  ~CPmcOctetString() { std::free(bytes_); }
  // Allocates one byte more than LENGTH and zeroes it, which lets text() hand the buffer out as a
  // C string. The caller fills the first LENGTH bytes.
  static uint8_t* make(uint32_t length) {
    auto* b = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length) + 1));
    if (b != nullptr) b[length] = 0;
    return b;
  }
  // Takes ownership of BYTES, which must come from make() or be null with length 0, because the
  // destructor and the next replace pass it to free().
  void replace(uint8_t* bytes, uint32_t length) {
    std::free(bytes_);
    bytes_ = bytes;
    length_ = length;
  }
  uint8_t* bytes_ = nullptr;
  uint32_t length_ = 0;
};

struct Node {
  Node* prev;
  Node* next;
  void* item;
};

// Walks from the node after the sentinel until it is back at the sentinel, which marks the end. It
// borrows the list's nodes, so it must not be used once the list is gone or once the element it
// stands on has been popped.
class CPmcPtrListIterator final : public IPmcPtrListIterator {
 public:
  explicit CPmcPtrListIterator(const Node* sentinel) : sentinel_(sentinel), at_(sentinel->next) {}
  void release() override { delete this; }
  void reset() override { at_ = sentinel_->next; }
  void* current() const override { return at_ == sentinel_ ? nullptr : at_->item; }
  void advance() override {
    if (at_ != sentinel_) at_ = at_->next;
  }

 private:
  const Node* sentinel_;
  const Node* at_;
};

class CPmcPtrList final : public IPmcPtrList {
 public:
  explicit CPmcPtrList(void (*release_item)(void*)) : release_item_(release_item) {
    // An empty list is a sentinel linked to itself, so link_after and unlink need no null checks
    // at either end.
    sentinel_.prev = sentinel_.next = &sentinel_;
    sentinel_.item = nullptr;
  }
  void release() override { delete this; }
  uint32_t count() const override { return count_; }
  void* at(uint32_t index) const override {
    if (index >= count_) return nullptr;
    const Node* n = sentinel_.next;
    while (index-- != 0) n = n->next;
    return n->item;
  }
  int32_t append(void* item) override { return push_back(item); }
  int32_t push_front(void* item) override { return link_after(&sentinel_, item); }
  int32_t push_back(void* item) override { return link_after(sentinel_.prev, item); }
  int32_t pop_front() override { return unlink(sentinel_.next); }
  int32_t pop_back() override { return unlink(sentinel_.prev); }
  IPmcPtrListIterator* create_iterator(int32_t* code) const override {
    IPmcPtrListIterator* it = new (std::nothrow) CPmcPtrListIterator(&sentinel_);
    if (code != nullptr) *code = it == nullptr ? -3 : 0;
    return it;
  }

 private:
  ~CPmcPtrList() {
    while (count_ != 0) pop_front();
  }
  int32_t link_after(Node* where, void* item) {
    if (item == nullptr) return -2;
    // The node gets both its links before its neighbours change, so a failed allocation leaves the
    // list as it was and the item with the caller.
    Node* n = new (std::nothrow) Node{where, where->next, item};
    if (n == nullptr) return -3;
    where->next->prev = n;
    where->next = n;
    ++count_;
    return 0;
  }
  int32_t unlink(Node* n) {
    // Popping from an empty list arrives here, because the sentinel is then its own neighbour on
    // both sides.
    if (n == &sentinel_) return 0;
    n->prev->next = n->next;
    n->next->prev = n->prev;
    void* item = n->item;
    delete n;
    --count_;
    // Called last, when the node is unlinked and the count is right, so the callback finds the
    // list in a consistent state.
    if (release_item_ != nullptr) release_item_(item);
    return 0;
  }
  void (*release_item_)(void*);
  Node sentinel_;
  uint32_t count_ = 0;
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
