// The interface's counted list and its text pairs.  A list is singly
// linked with the newest node at the head; indexes count from the oldest
// node.  Lists never own their payloads.
#pragma once

#include <cstdint>

// A second key of this value matches every node's second key.
constexpr uint32_t kUtlAnyKey = 0xffff;

struct LISTNODE {
  uint32_t key;
  uint32_t key2;
  LISTNODE* next;
  void* payload;
};

struct LIST {
  int32_t count;
  LISTNODE* head;
};

// A new empty list, null when memory is short.
LIST* UTL_ListNew();
// 1 after pushing a node at the head; 0 for a null list or payload, or
// without memory.
int UTL_ListPush(LIST* list, uint32_t key, uint32_t key2, void* payload);
// The first node from the head with this key and second key (kUtlAnyKey
// matches any); *previous (when given) gets the node before it or null.
LISTNODE* UTL_ListFindNode(LIST* list, LISTNODE** previous, uint32_t key2, uint32_t key);
void* UTL_ListFind(LIST* list, uint32_t key, uint32_t key2);
// 1 after unlinking and freeing the first matching node (not its payload).
int UTL_ListRemove(LIST* list, uint32_t key, uint32_t key2);
// Frees every node and the list and clears *list; 0 for a null pointer.
int UTL_ListFree(LIST** list);
// The count, -1 for a null list.
int32_t UTL_ListCount(const LIST* list);
// The newest payload with the next node as *iterator; null at the end.
void* UTL_ListFirst(const LIST* list, LISTNODE** iterator);
void* UTL_ListNext(LISTNODE* iterator, LISTNODE** next);
// The payload at index n (0 = oldest), null when n is not below the count.
void* UTL_ListNth(const LIST* list, uint32_t n);
int UTL_ListRemoveNth(LIST* list, uint32_t n);
// 1 after inserting a node that takes index n (n below the count).
int UTL_ListInsertNth(LIST* list, uint32_t n, uint32_t key, uint32_t key2, void* payload);

// Two owned wide texts (GlobalAlloc'ed), either of which may be null: a
// message and its second part.
struct TEXTPAIR {
  char16_t* text[2];
};

// Text 0 or 1 with *status 0; null for another index (status 1) or a null
// pair (status 0).
char16_t* UTL_PairGet(const TEXTPAIR* pair, uint32_t index, int* status);
// 1 after freeing both texts and the pair and clearing *pair.
int UTL_PairFree(TEXTPAIR** pair);
