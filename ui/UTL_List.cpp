/*
 * Keeps keyed payload pointers in a singly linked list whose header and nodes come from
 * GlobalAlloc. Pushing works at the head, while the positional calls turn an index counted from
 * the tail into a number of steps from the head, so they depend on count matching the chain.
 * Removal by key and by position both look up a node together with its predecessor and hand the
 * two to one unlinking helper, which also lowers count. The text pair functions at the end are
 * independent of the list and, unlike it, free the texts they hold.
 */
#include "ui/UTL_List.h"

#include "platform/globalmem/GlobalMem.h"

namespace {

bool Matches(const LISTNODE* node, uint32_t key, uint32_t key2) {
  // The wildcard counts on the sought side alone: a node stored with key2 0xffff is not found by a
  // search for key2 5.
  return node->key == key && (key2 == kUtlAnyKey || node->key2 == key2);
}

// The node at index n and the one before it (towards the head).
LISTNODE* NodeAt(const LIST* list, uint32_t n, LISTNODE** previous) {
  LISTNODE* before = nullptr;
  LISTNODE* node = list->head;
  // With count 3, n = 2 gives skip 0 and yields the head, and n = 0 gives skip 2 and yields the
  // tail. Callers check n against count first, since a larger n would make skip negative and
  // return the head.
  for (int32_t skip = list->count - 1 - static_cast<int32_t>(n); skip > 0 && node != nullptr; --skip) {
    before = node;
    node = node->next;
  }
  if (previous != nullptr) *previous = before;
  return node;
}

void Unlink(LIST* list, LISTNODE* previous, LISTNODE* node) {
  if (previous == nullptr) list->head = node->next;
  else previous->next = node->next;
  GlobalFree(node);
  --list->count;
}

}  // namespace

LIST* UTL_ListNew() { return static_cast<LIST*>(GlobalAlloc(GPTR, sizeof(LIST))); }

int UTL_ListPush(LIST* list, uint32_t key, uint32_t key2, void* payload) {
  if (list == nullptr || payload == nullptr) return 0;
  auto* node = static_cast<LISTNODE*>(GlobalAlloc(GPTR, sizeof(LISTNODE)));
  if (node == nullptr) return 0;
  *node = LISTNODE{key, key2, list->head, payload};
  list->head = node;
  ++list->count;
  return 1;
}

// Takes key2 before key, the reverse of the other keyed calls. Both are uint32_t, so swapped
// arguments compile without notice.
LISTNODE* UTL_ListFindNode(LIST* list, LISTNODE** previous, uint32_t key2, uint32_t key) {
  if (previous != nullptr) *previous = nullptr;
  if (list == nullptr) return nullptr;
  LISTNODE* before = nullptr;
  for (LISTNODE* node = list->head; node != nullptr; before = node, node = node->next) {
    if (Matches(node, key, key2)) {
      if (previous != nullptr) *previous = before;
      return node;
    }
  }
  return nullptr;
}

void* UTL_ListFind(LIST* list, uint32_t key, uint32_t key2) {
  LISTNODE* node = UTL_ListFindNode(list, nullptr, key2, key);
  return node != nullptr ? node->payload : nullptr;
}

int UTL_ListRemove(LIST* list, uint32_t key, uint32_t key2) {
  LISTNODE* previous = nullptr;
  LISTNODE* node = UTL_ListFindNode(list, &previous, key2, key);
  if (node == nullptr) return 0;
  Unlink(list, previous, node);
  return 1;
}

int UTL_ListFree(LIST** list) {
  if (list == nullptr) return 0;
  if (*list != nullptr) {
    for (LISTNODE* node = (*list)->head; node != nullptr;) {
      LISTNODE* next = node->next;
      GlobalFree(node);
      node = next;
    }
    GlobalFree(*list);
  }
  *list = nullptr;
  return 1;
}

int32_t UTL_ListCount(const LIST* list) { return list != nullptr ? list->count : -1; }

void* UTL_ListFirst(const LIST* list, LISTNODE** iterator) {
  if (iterator != nullptr) *iterator = nullptr;
  if (list == nullptr || list->head == nullptr) return nullptr;
  // The iterator is already one node ahead, so the caller may remove the node whose payload it
  // just got and still go on.
  if (iterator != nullptr) *iterator = list->head->next;
  return list->head->payload;
}

void* UTL_ListNext(LISTNODE* iterator, LISTNODE** next) {
  // iterator is a copy, so one variable may serve as both arguments: clearing *next here does not
  // lose the position.
  if (next != nullptr) *next = nullptr;
  if (iterator == nullptr) return nullptr;
  if (next != nullptr) *next = iterator->next;
  return iterator->payload;
}

void* UTL_ListNth(const LIST* list, uint32_t n) {
  if (list == nullptr || list->count <= 0 || n >= static_cast<uint32_t>(list->count)) return nullptr;
  LISTNODE* node = NodeAt(list, n, nullptr);
  return node != nullptr ? node->payload : nullptr;
}

int UTL_ListRemoveNth(LIST* list, uint32_t n) {
  if (list == nullptr || list->count <= 0 || n >= static_cast<uint32_t>(list->count)) return 0;
  LISTNODE* previous = nullptr;
  LISTNODE* node = NodeAt(list, n, &previous);
  if (node == nullptr) return 0;
  Unlink(list, previous, node);
  return 1;
}

int UTL_ListInsertNth(LIST* list, uint32_t n, uint32_t key, uint32_t key2, void* payload) {
  // Index n must already exist, so an empty list takes its first node by a push. With count 3 and
  // n = 2 the new node goes just behind the head, and the old head becomes index 3.
  if (list == nullptr || payload == nullptr || list->count <= 0 || n >= static_cast<uint32_t>(list->count))
    return 0;
  // The new node goes after the old node n (towards the tail), so that it
  // takes index n and node n moves up by one.
  LISTNODE* at = NodeAt(list, n, nullptr);
  if (at == nullptr) return 0;
  auto* node = static_cast<LISTNODE*>(GlobalAlloc(GPTR, sizeof(LISTNODE)));
  if (node == nullptr) return 0;
  *node = LISTNODE{key, key2, at->next, payload};
  at->next = node;
  ++list->count;
  return 1;
}

char16_t* UTL_PairGet(const TEXTPAIR* pair, uint32_t index, int* status) {
  if (pair == nullptr || index > 1) {
    if (status != nullptr) *status = pair != nullptr ? 1 : 0;
    return nullptr;
  }
  if (status != nullptr) *status = 0;
  return pair->text[index];
}

int UTL_PairFree(TEXTPAIR** pair) {
  if (pair == nullptr) return 0;
  if (*pair != nullptr) {
    GlobalFree((*pair)->text[0]);
    GlobalFree((*pair)->text[1]);
    GlobalFree(*pair);
  }
  *pair = nullptr;
  return 1;
}
