// Ordered lists of commands and the two storages built on them: the
// commands that build the current path, and the commands that define the
// clip in force since it was last restarted.
//
// A list takes over the reference its caller holds on an appended command
// and never releases one itself: whoever removes a command (or destroys the
// list) decides what happens to that reference.  Nodes come 128 at a time
// from the job's pool and are only given back with the list.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_JobContext.h"

struct IMG_Command;
struct IMG_CommandFilter;

constexpr int IMG_COMMAND_LIST_POOL_NODES = 128;

struct IMG_CommandListNode {
  IMG_CommandListNode* next;
  IMG_Command* command;
};

struct IMG_CommandListItemPool {
  IMG_CommandListItemPool* next;  // older pool
  int32_t used;                   // nodes handed out, 0..128
  IMG_CommandListNode nodes[IMG_COMMAND_LIST_POOL_NODES];
};

struct IMG_CommandList {
  IMG_JobContext* job;
  IMG_CommandListNode* first;
  IMG_CommandListNode* last;
  IMG_CommandListItemPool* pools;  // newest first
  int32_t count;
  const void* walker;  // the iterator that started last, for the one-walker rule
};

struct IMG_CommandListPosition {
  IMG_CommandList* list;
  IMG_CommandListNode* node;
};

// Walks one list and may remove the command it stands on.  One walk per
// list at a time: a removal through one iterator would leave another
// pointing at an unlinked node, so debug builds assert when an iterator
// moves after another one has started on its list.
struct IMG_CommandListIterator {
  IMG_JobContext* job;
  IMG_CommandList* list;
  IMG_CommandListNode* previous;
  IMG_CommandListNode* current;
  IMG_CommandListNode* nextOfRemoved;
};

struct IMG_CommandPredicate {
  IMG_JobContext* job;
  int (*test)(IMG_CommandPredicate* self, IMG_Command* command, bool* out);
};

IMG_CommandList* IMG_CommandList_Create(IMG_JobContext* job);
int IMG_CommandList_Destroy(IMG_CommandList* list);
int IMG_CommandList_Append(IMG_CommandList* list, IMG_Command* command);
int IMG_CommandList_GetLast(IMG_CommandList* list, IMG_Command** out);
int IMG_CommandList_IsEmpty(IMG_CommandList* list, bool* out);
int IMG_CommandList_Equals(IMG_CommandList* a, IMG_CommandList* b, bool* out);
int IMG_CommandList_Find(IMG_CommandListPosition start, IMG_CommandListPosition end,
                         IMG_CommandPredicate* predicate, IMG_CommandListPosition* out);
// The command that was at the position (null, and nothing changes, when
// the position has no node).
IMG_Command* IMG_CommandList_Replace(IMG_CommandListPosition position, IMG_Command* command);
bool IMG_CommandList_IsValid(const IMG_CommandList* list);
IMG_CommandListItemPool* IMG_CommandListItemPool_Create(IMG_JobContext* job);

void IMG_CommandListIterator_Init(IMG_CommandListIterator* it, IMG_JobContext* job,
                                  IMG_CommandList* list);
void IMG_CommandListIterator_Start(IMG_CommandListIterator* it);
void IMG_CommandListIterator_Next(IMG_CommandListIterator* it);
bool IMG_CommandListIterator_AtEnd(const IMG_CommandListIterator* it);
IMG_Command* IMG_CommandListIterator_Get(const IMG_CommandListIterator* it);
void IMG_CommandListIterator_Remove(IMG_CommandListIterator* it);

// Path commands held by reference.
struct IMG_PathCommandStorage {
  IMG_JobContext* job;
  IMG_CommandList* list;
};

IMG_PathCommandStorage* IMG_PathCommandStorage_Create(IMG_JobContext* job);
int IMG_PathCommandStorage_Append(IMG_PathCommandStorage* storage, IMG_Command* command);
IMG_PathCommandStorage* IMG_PathCommandStorage_Copy(IMG_PathCommandStorage* storage);
int IMG_PathCommandStorage_MoveAll(IMG_PathCommandStorage* source,
                                   IMG_PathCommandStorage* destination);
int IMG_PathCommandStorage_Equals(IMG_PathCommandStorage* a, IMG_PathCommandStorage* b,
                                  bool* out);
int IMG_PathCommandStorage_Send(IMG_PathCommandStorage* storage, IMG_CommandFilter* out);
int IMG_PathCommandStorage_Clear(IMG_PathCommandStorage* storage);
int IMG_PathCommandStorage_Destroy(IMG_PathCommandStorage* storage);

struct IMG_CurrentClipStorage {
  IMG_JobContext* job;
  IMG_PathCommandStorage* clipCommands;
  IMG_Command* baseMatrix;     // in force when the clip was last restarted
  IMG_Command* currentMatrix;  // in force now
};

IMG_CurrentClipStorage* IMG_CurrentClipStorage_Create(IMG_JobContext* job, IMG_Command* matrix);
IMG_CurrentClipStorage* IMG_CurrentClipStorage_Copy(IMG_CurrentClipStorage* storage);
int IMG_CurrentClipStorage_Destroy(IMG_CurrentClipStorage* storage);
int IMG_CurrentClipStorage_SetRectangleClip(IMG_CurrentClipStorage* storage, IMG_Command* command);
// Consumes path (mode 1 or 2) unless the mode is refused.
int IMG_CurrentClipStorage_ClipPath(IMG_CurrentClipStorage* storage, IMG_Command* command,
                                    IMG_PathCommandStorage* path);
int IMG_CurrentClipStorage_InitClip(IMG_CurrentClipStorage* storage, IMG_Command* command);
int IMG_CurrentClipStorage_SetMatrix(IMG_CurrentClipStorage* storage, IMG_Command* command);
int IMG_CurrentClipStorage_Send(IMG_CurrentClipStorage* storage, IMG_CommandFilter* out);
