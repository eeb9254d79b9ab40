// Command lists with pooled nodes, the removal-safe iterator, and the path
// and clip storages.
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandList.h"

#include <cassert>
#include <new>

#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "rast/sys/IMG_Sys.h"

namespace {

constexpr const char* kFile = "IMG_CommandList";

// Value-initialising with T{} zeroes the plain members, so a new list has null ends and count 0,
// which IMG_CommandList_IsValid demands of an empty list, and a new pool starts with used at 0.
template <typename T>
T* NewObject(IMG_JobContext* job, const char* name, int line) {
  if (job == nullptr || job->services == nullptr) return nullptr;
  void* block = IMG_Sys_Alloc(job->services, sizeof(T));
  if (block == nullptr) {
    IMG_ReportError(job, "Cannot allocate object %s file = %s line = %d\n", name, kFile, line);
    return nullptr;
  }
  return new (block) T{};
}

void Free(IMG_JobContext* job, void* block) {
  if (block != nullptr && job != nullptr && job->services != nullptr)
    IMG_Sys_Free(job->services, block);
}

// Hands out nodes in order from the newest pool, the only one that can have room: a list's first
// append creates a pool, and so does its 129th. When the pool cannot be created the list is left
// as it was.
IMG_CommandListNode* TakeNode(IMG_CommandList* list) {
  if (list->pools == nullptr || list->pools->used >= IMG_COMMAND_LIST_POOL_NODES) {
    IMG_CommandListItemPool* pool = IMG_CommandListItemPool_Create(list->job);
    if (pool == nullptr) return nullptr;
    pool->next = list->pools;
    list->pools = pool;
  }
  return &list->pools->nodes[list->pools->used++];
}

bool ValidStorage(const IMG_PathCommandStorage* s) {
  return s != nullptr && s->job != nullptr && IMG_CommandList_IsValid(s->list);
}

bool ValidClip(const IMG_CurrentClipStorage* s) {
  return s != nullptr && s->job != nullptr && ValidStorage(s->clipCommands);
}

// Back to the coordinate system of the restart, with no clip commands.
int RestartClip(IMG_CurrentClipStorage* s) {
  // The current matrix becomes the base, since the SetMatrix commands that led to it from the old
  // base are dropped with the list. Without this step a replay would put later clips in the old
  // coordinate system.
  if (IMG_Command_Assign(&s->baseMatrix, s->currentMatrix) != 0) return -1;
  return IMG_PathCommandStorage_Clear(s->clipCommands);
}

}  // namespace

// ---- list -------------------------------------------------------------------

bool IMG_CommandList_IsValid(const IMG_CommandList* l) {
  // An empty list needs both ends null and count 0; a filled one needs only a last node. Code that
  // unlinks nodes by hand must keep these in step, or later calls such as Append are refused.
  if (l == nullptr || l->job == nullptr) return false;
  if (l->first == nullptr) return l->last == nullptr && l->count == 0;
  return l->last != nullptr;
}

IMG_CommandListItemPool* IMG_CommandListItemPool_Create(IMG_JobContext* job) {
  return NewObject<IMG_CommandListItemPool>(job, "IMG_CommandListItemPool", __LINE__);
}

IMG_CommandList* IMG_CommandList_Create(IMG_JobContext* job) {
  auto* l = NewObject<IMG_CommandList>(job, "IMG_CommandList", __LINE__);
  if (l != nullptr) l->job = job;
  return l;
}

int IMG_CommandList_Destroy(IMG_CommandList* l) {
  if (!IMG_CommandList_IsValid(l)) return -1;
  for (IMG_CommandListItemPool* p = l->pools; p != nullptr;) {
    IMG_CommandListItemPool* older = p->next;
    Free(l->job, p);
    p = older;
  }
  Free(l->job, l);
  return 0;
}

// On success the list owns the caller's reference. The node is taken before any link changes, so a
// -1 leaves the list untouched and the reference with the caller.
int IMG_CommandList_Append(IMG_CommandList* l, IMG_Command* c) {
  if (!IMG_CommandList_IsValid(l) || c == nullptr) return -1;
  IMG_CommandListNode* node = TakeNode(l);
  if (node == nullptr) return -1;
  node->next = nullptr;
  node->command = c;
  if (l->last != nullptr)
    l->last->next = node;
  else
    l->first = node;
  l->last = node;
  ++l->count;
  return 0;
}

int IMG_CommandList_GetLast(IMG_CommandList* l, IMG_Command** out) {
  if (!IMG_CommandList_IsValid(l) || out == nullptr) return -1;
  *out = l->last != nullptr ? l->last->command : nullptr;
  return 0;
}

int IMG_CommandList_IsEmpty(IMG_CommandList* l, bool* out) {
  if (!IMG_CommandList_IsValid(l) || out == nullptr) return -1;
  *out = l->count == 0;
  return 0;
}

// Compares position by position. The answer is in out; the return value tells only whether the
// comparison could be made.
int IMG_CommandList_Equals(IMG_CommandList* a, IMG_CommandList* b, bool* out) {
  if (!IMG_CommandList_IsValid(a) || !IMG_CommandList_IsValid(b) || out == nullptr) return -1;
  *out = false;
  if (a->count != b->count) return 0;
  for (IMG_CommandListNode *x = a->first, *y = b->first; x != nullptr && y != nullptr;
       x = x->next, y = y->next) {
    if (x->command == y->command) continue;
    bool same = false;
    if (IMG_Command_Equals(x->command, y->command, &same) != 0) return -1;
    if (!same) return 0;
  }
  *out = true;
  return 0;
}

// Tests the range from start up to but not including end; an end without a node means the rest of
// the list. With nodes A, B, C, start A and end C, C is never tested. No match is a success with a
// null node in out.
int IMG_CommandList_Find(IMG_CommandListPosition start, IMG_CommandListPosition end,
                         IMG_CommandPredicate* predicate, IMG_CommandListPosition* out) {
  if (!IMG_CommandList_IsValid(start.list) || predicate == nullptr || predicate->test == nullptr ||
      out == nullptr)
    return -1;
  *out = IMG_CommandListPosition{start.list, nullptr};
  for (IMG_CommandListNode* n = start.node; n != nullptr && n != end.node; n = n->next) {
    bool accepted = false;
    if (predicate->test(predicate, n->command, &accepted) != 0) return -1;
    if (accepted) {
      out->node = n;
      return 0;
    }
  }
  return 0;
}

// Swaps the command in place, leaving links and count alone. The list's reference on the old
// command passes to the caller, and the list takes over the one on the new command.
IMG_Command* IMG_CommandList_Replace(IMG_CommandListPosition position, IMG_Command* command) {
  if (position.node == nullptr) return nullptr;
  IMG_Command* old = position.node->command;
  position.node->command = command;
  return old;
}

// ---- iterator -----------------------------------------------------------------

void IMG_CommandListIterator_Init(IMG_CommandListIterator* it, IMG_JobContext* job,
                                  IMG_CommandList* list) {
  *it = IMG_CommandListIterator{job, list, nullptr, nullptr, nullptr};
}

void IMG_CommandListIterator_Start(IMG_CommandListIterator* it) {
  it->previous = nullptr;
  it->nextOfRemoved = nullptr;
  it->current = it->list != nullptr ? it->list->first : nullptr;
  if (it->list != nullptr) it->list->walker = it;
}

// After a removal the saved successor becomes current and previous stays put, as it already
// precedes that node. With A, B, C and B removed, previous is A before and after the move to C.
// Otherwise both pointers advance by one node.
void IMG_CommandListIterator_Next(IMG_CommandListIterator* it) {
  assert(it->list == nullptr || it->list->walker == it);
  if (it->current == nullptr && it->nextOfRemoved == nullptr) return;
  if (it->nextOfRemoved != nullptr) {
    it->current = it->nextOfRemoved;
    it->nextOfRemoved = nullptr;
    return;
  }
  it->previous = it->current;
  it->current = it->current->next;
}

// A null current alone is not the end: after Remove it is null while the successor waits in
// nextOfRemoved. Removing the last node leaves both null, which is the end.
bool IMG_CommandListIterator_AtEnd(const IMG_CommandListIterator* it) {
  return it->current == nullptr && it->nextOfRemoved == nullptr;
}

IMG_Command* IMG_CommandListIterator_Get(const IMG_CommandListIterator* it) {
  return it->current != nullptr ? it->current->command : nullptr;
}

// Only unlinks the node: the list's reference on the command passes to the caller, who must have
// fetched it already, as Get gives null from here until Next. A second call before Next does
// nothing.
void IMG_CommandListIterator_Remove(IMG_CommandListIterator* it) {
  assert(it->list == nullptr || it->list->walker == it);
  IMG_CommandListNode* n = it->current;
  if (n == nullptr || it->list == nullptr) return;
  IMG_CommandList* l = it->list;
  if (it->previous != nullptr)
    it->previous->next = n->next;
  else
    l->first = n->next;
  if (l->last == n) l->last = it->previous;
  it->nextOfRemoved = n->next;
  it->current = nullptr;
  --l->count;
}

// ---- path command storage -------------------------------------------------

IMG_PathCommandStorage* IMG_PathCommandStorage_Create(IMG_JobContext* job) {
  auto* s = NewObject<IMG_PathCommandStorage>(job, "IMG_PathCommandStorage", __LINE__);
  if (s == nullptr) return nullptr;
  s->job = job;
  s->list = IMG_CommandList_Create(job);
  if (s->list == nullptr) {
    Free(job, s);
    return nullptr;
  }
  return s;
}

// The storage takes a reference of its own for the list to own, so the caller keeps the one it
// had. If the append fails, that extra reference is dropped again.
int IMG_PathCommandStorage_Append(IMG_PathCommandStorage* s, IMG_Command* c) {
  if (!ValidStorage(s) || c == nullptr) return -1;
  IMG_Command* slot = nullptr;
  if (IMG_Command_Assign(&slot, c) != 0) return -1;
  if (IMG_CommandList_Append(s->list, slot) != 0) {
    IMG_Command_Release(slot);
    return -1;
  }
  return 0;
}

IMG_PathCommandStorage* IMG_PathCommandStorage_Copy(IMG_PathCommandStorage* s) {
  if (!ValidStorage(s)) return nullptr;
  IMG_PathCommandStorage* copy = IMG_PathCommandStorage_Create(s->job);
  if (copy == nullptr) return nullptr;
  for (IMG_CommandListNode* n = s->list->first; n != nullptr; n = n->next) {
    if (IMG_PathCommandStorage_Append(copy, n->command) != 0) {
      IMG_PathCommandStorage_Destroy(copy);
      return nullptr;
    }
  }
  return copy;
}

// Each command is appended to the destination before it leaves the source, so it is held
// throughout; the source's reference is released last. A failure partway leaves earlier commands
// in the destination and those not yet reached in the source.
int IMG_PathCommandStorage_MoveAll(IMG_PathCommandStorage* from, IMG_PathCommandStorage* to) {
  if (!ValidStorage(from) || !ValidStorage(to)) return -1;
  IMG_CommandListIterator it;
  IMG_CommandListIterator_Init(&it, from->job, from->list);
  for (IMG_CommandListIterator_Start(&it); !IMG_CommandListIterator_AtEnd(&it);
       IMG_CommandListIterator_Next(&it)) {
    IMG_Command* c = IMG_CommandListIterator_Get(&it);
    if (IMG_PathCommandStorage_Append(to, c) != 0) return -1;
    IMG_CommandListIterator_Remove(&it);
    if (IMG_Command_Release(c) != 0) return -1;
  }
  return 0;
}

int IMG_PathCommandStorage_Equals(IMG_PathCommandStorage* a, IMG_PathCommandStorage* b,
                                  bool* out) {
  if (!ValidStorage(a) || !ValidStorage(b)) return -1;
  return IMG_CommandList_Equals(a->list, b->list, out);
}

int IMG_PathCommandStorage_Send(IMG_PathCommandStorage* s, IMG_CommandFilter* out) {
  if (!ValidStorage(s) || out == nullptr) return -1;
  for (IMG_CommandListNode* n = s->list->first; n != nullptr; n = n->next)
    if (IMG_Command_Send(n->command, out, 0) != 0) return -1;
  return 0;
}

// Takes commands off the front, releasing each before unlinking it. The ends and the count agree
// again after each round, so a failed release returns with a valid list that still starts with
// that command.
int IMG_PathCommandStorage_Clear(IMG_PathCommandStorage* s) {
  if (!ValidStorage(s)) return -1;
  IMG_CommandList* l = s->list;
  while (l->first != nullptr) {
    IMG_CommandListNode* n = l->first;
    if (IMG_Command_Release(n->command) != 0) return -1;
    l->first = n->next;
    if (l->last == n) l->last = nullptr;
    --l->count;
  }
  return 0;
}

int IMG_PathCommandStorage_Destroy(IMG_PathCommandStorage* s) {
  if (!ValidStorage(s)) return -1;
  const int cleared = IMG_PathCommandStorage_Clear(s);
  IMG_CommandList_Destroy(s->list);
  Free(s->job, s);
  return cleared;
}

// ---- current clip storage -------------------------------------------------

IMG_CurrentClipStorage* IMG_CurrentClipStorage_Create(IMG_JobContext* job, IMG_Command* matrix) {
  if (matrix == nullptr || matrix->code != IMG_CODE_SET_MATRIX) return nullptr;
  auto* s = NewObject<IMG_CurrentClipStorage>(job, "IMG_CurrentClipStorage", __LINE__);
  if (s == nullptr) return nullptr;
  s->job = job;
  if (IMG_Command_Assign(&s->baseMatrix, matrix) != 0 ||
      IMG_Command_Assign(&s->currentMatrix, matrix) != 0 ||
      (s->clipCommands = IMG_PathCommandStorage_Create(job)) == nullptr) {
    IMG_Command_Assign(&s->baseMatrix, nullptr);
    IMG_Command_Assign(&s->currentMatrix, nullptr);
    Free(job, s);
    return nullptr;
  }
  return s;
}

IMG_CurrentClipStorage* IMG_CurrentClipStorage_Copy(IMG_CurrentClipStorage* s) {
  if (!ValidClip(s)) return nullptr;
  auto* c = NewObject<IMG_CurrentClipStorage>(s->job, "IMG_CurrentClipStorage", __LINE__);
  if (c == nullptr) return nullptr;
  c->job = s->job;
  if ((c->clipCommands = IMG_PathCommandStorage_Copy(s->clipCommands)) == nullptr ||
      IMG_Command_Assign(&c->baseMatrix, s->baseMatrix) != 0 ||
      IMG_Command_Assign(&c->currentMatrix, s->currentMatrix) != 0) {
    if (c->clipCommands != nullptr) IMG_PathCommandStorage_Destroy(c->clipCommands);
    IMG_Command_Assign(&c->baseMatrix, nullptr);
    IMG_Command_Assign(&c->currentMatrix, nullptr);
    Free(s->job, c);
    return nullptr;
  }
  return c;
}

int IMG_CurrentClipStorage_Destroy(IMG_CurrentClipStorage* s) {
  if (!ValidClip(s)) return -1;
  int ret = 0;
  if (IMG_Command_Assign(&s->baseMatrix, nullptr) != 0) ret = -1;
  if (IMG_Command_Assign(&s->currentMatrix, nullptr) != 0) ret = -1;
  if (IMG_PathCommandStorage_Destroy(s->clipCommands) != 0) ret = -1;
  Free(s->job, s);
  return ret;
}

// Mode 2 replaces the clip and mode 1 adds to it. With an InitClip and a mode 1 rectangle stored,
// a mode 2 rectangle empties the list, makes the current matrix the base and leaves itself as the
// only command.
int IMG_CurrentClipStorage_SetRectangleClip(IMG_CurrentClipStorage* s, IMG_Command* c) {
  const auto* r = IMG_Command_As<IMG_CmdSetRectangleClip>(c, IMG_CODE_SET_RECTANGLE_CLIP);
  if (!ValidClip(s) || r == nullptr) return -1;
  if (r->mode != 1 && r->mode != 2) return -1;
  if (r->mode == 2 && RestartClip(s) != 0) return -1;
  return IMG_PathCommandStorage_Append(s->clipCommands, c);
}

int IMG_CurrentClipStorage_ClipPath(IMG_CurrentClipStorage* s, IMG_Command* c,
                                    IMG_PathCommandStorage* path) {
  const auto* clip = IMG_Command_As<IMG_CmdClipPath>(c, IMG_CODE_CLIP_PATH);
  if (!ValidClip(s) || clip == nullptr || !ValidStorage(path)) return -1;
  if (clip->mode != 1 && clip->mode != 2) return -1;
  // The restart must come before the move, as it clears the very list the path commands are moved
  // into.
  if (clip->mode == 2 && RestartClip(s) != 0) return -1;
  if (IMG_PathCommandStorage_MoveAll(path, s->clipCommands) != 0) return -1;
  // The path is empty by now; this frees its shell, and the caller's pointer must not be used
  // again.
  IMG_PathCommandStorage_Destroy(path);
  return IMG_PathCommandStorage_Append(s->clipCommands, c);
}

// InitClip is stored after the restart, so a replay has it right after the base matrix and ahead
// of later clips.
int IMG_CurrentClipStorage_InitClip(IMG_CurrentClipStorage* s, IMG_Command* c) {
  if (!ValidClip(s) || IMG_Command_As<IMG_Command>(c, IMG_CODE_INIT_CLIP) == nullptr) return -1;
  if (RestartClip(s) != 0) return -1;
  return IMG_PathCommandStorage_Append(s->clipCommands, c);
}

// Records a matrix only when it differs from the current one. It goes among the clip commands
// because later clips depend on it, while the base stays put until a restart. With base M1, a
// change to M2 and a mode 1 rectangle, Send gives M1, M2, rectangle; after a further mode 2
// rectangle it gives M2 and that rectangle.
int IMG_CurrentClipStorage_SetMatrix(IMG_CurrentClipStorage* s, IMG_Command* c) {
  if (!ValidClip(s) || IMG_Command_As<IMG_Command>(c, IMG_CODE_SET_MATRIX) == nullptr) return -1;
  bool same = false;
  if (IMG_Command_Equals(s->currentMatrix, c, &same) != 0) return -1;
  if (same) return 0;
  if (IMG_Command_Assign(&s->currentMatrix, c) != 0) return -1;
  return IMG_PathCommandStorage_Append(s->clipCommands, c);
}

// The base matrix goes first because the stored commands start from it. The last matrix sent is
// then the current one, so the output ends in the coordinate system in force now.
int IMG_CurrentClipStorage_Send(IMG_CurrentClipStorage* s, IMG_CommandFilter* out) {
  if (!ValidClip(s) || out == nullptr) return -1;
  if (IMG_Command_Send(s->baseMatrix, out, 0) != 0) return -1;
  return IMG_PathCommandStorage_Send(s->clipCommands, out);
}
