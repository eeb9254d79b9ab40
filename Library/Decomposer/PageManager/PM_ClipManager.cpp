// Clip manager: the record, its two region slots, the span operations on
// the region under construction, the five combine operations, the offset
// and the save stack.
#include "Library/Decomposer/PageManager/PM_ClipManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Library/Decomposer/PageManager/PM_Error.h"
#include "Library/Decomposer/PageManager/PM_Generator.h"
#include "Library/Decomposer/PageManager/PM_PoolRef.h"
#include "rast/sys/IMG_Sys.h"

namespace {

constexpr const char* kModule = "PM_ClipManager";

// Saved clips: 16-bit values, kind first, then the triple count in two
// halves, then (row, x0, x1) triples from index 3.
constexpr int kSaveKind = 0;
// The triple count is split because a value holds 16 bits. A count of 70000 is stored as high 1
// and low 4464, since 1 * 65536 + 4464 = 70000.
constexpr int kSaveCountHigh = 1;
constexpr int kSaveCountLow = 2;
constexpr int kSaveTriples = 3;
constexpr std::size_t kSaveNullBytes = 24;
constexpr std::size_t kSaveRectBytes = 72;
// A triple takes 6 bytes and the header another 6, so 24 bytes per span plus one extra unit leaves
// room to spare: two spans reserve 72 bytes and fill 18.
constexpr std::size_t kSaveBytesPerSpan = 24;

// Row tables, node links and the save stack hold 32-bit references instead of pointers, with 0 as
// the end of a list. They have to be turned back into pointers with the same services that made
// them.
uint32_t RefOf(const PM_ClipManager* cm, const void* p) { return PM_RefOf(cm->services, p); }

template <typename T>
T* PtrOf(const PM_ClipManager* cm, uint32_t ref) {
  return PM_PtrOf<T>(cm->services, ref);
}

PM_SpanNode* Node(const PM_ClipManager* cm, uint32_t ref) { return PtrOf<PM_SpanNode>(cm, ref); }

// Returns null when the pool has no node to give, and callers must check for that before linking.
// The narrowing to 16 bits loses nothing because StartPage refuses widths above INT16_MAX and the
// span operations cut to the page first.
PM_SpanNode* NewNode(PM_ClipManager* cm, PM_NodePool* pool, int32_t x0, int32_t x1) {
  auto* n = static_cast<PM_SpanNode*>(PM_NodePool_Get(pool));
  if (n == nullptr) return nullptr;
  n->next = 0;
  n->x0 = static_cast<int16_t>(x0);
  n->x1 = static_cast<int16_t>(x1);
  (void)cm;
  return n;
}

// Empties a slot in one go: the pool is reset as a whole instead of walking the lists, so the row
// table has to be zeroed with it or its references would point at nodes the pool may hand out
// again. Rows are zeroed up to the present page height, which is why StartPage sets the height
// before clearing.
void ClearSlot(PM_ClipManager* cm, PM_ClipSlot* slot) {
  if (slot->rows != nullptr && cm->pageHeight > 0) {
    std::memset(slot->rows, 0, sizeof(uint32_t) * static_cast<std::size_t>(cm->pageHeight));
  }
  slot->kind = PM_CLIP_NULL;
  slot->rect = PM_ClipRect{0, 0, 0, 0};
  PM_NodePool_Reset(slot->pool);
}

// Common entry of the span operations: false when nothing is to be done,
// else the span cut to the page.
bool CutToPage(const PM_ClipManager* cm, int32_t row, int32_t& x0, int32_t& x1) {
  // A reversed span, a row off the page, or a span wholly left or right of the page counts as
  // nothing to do, not as an error; callers return 0 for it.
  if (x1 < x0 || row < 0 || row >= cm->pageHeight || x1 < 0 || x0 >= cm->pageWidth) {
    return false;
  }
  // On a page 100 wide, -5..120 becomes 0..99. Both ends are inclusive, hence the width minus one.
  x0 = std::max(x0, 0);
  x1 = std::min(x1, cm->pageWidth - 1);
  return true;
}

// A rectangle in the building slot becomes a free figure with the same
// pixels before a span operation changes it.
int BuildingToFreeFigure(PM_ClipManager* cm) {
  // An empty slot needs no nodes, since its row table is already zero; changing the kind is
  // enough.
  if (cm->building.kind == PM_CLIP_NULL) {
    cm->building.kind = PM_CLIP_FREE;
    return 0;
  }
  if (cm->building.kind != PM_CLIP_RECT) return 0;
  const PM_ClipRect r = cm->building.rect;
  // The kind must change before the loop: UnionSpan calls this function for any slot that is not a
  // free figure, so leaving it as a rectangle would recurse without end. The rectangle is copied
  // first and then drawn one span per row.
  cm->building.kind = PM_CLIP_FREE;
  for (int32_t row = r.top; row <= r.bottom; ++row) {
    if (PM_ClipManager_UnionSpan(cm, row, r.left, r.right) != 0) return PM_ERR(kModule);
  }
  return 0;
}

// Inserts a node for x0..x1 after prev (or at the head of the row).
int InsertAfter(PM_ClipManager* cm, uint32_t* head, PM_SpanNode* prev, int32_t x0, int32_t x1) {
  PM_SpanNode* n = NewNode(cm, cm->building.pool, x0, x1);
  if (n == nullptr) return PM_ERR(kModule);
  // With no predecessor the link to change is the row head itself. The new node takes over the old
  // link value before the link is pointed at it, otherwise the rest of the row would be lost.
  uint32_t* link = prev != nullptr ? &prev->next : head;
  n->next = *link;
  *link = RefOf(cm, n);
  return 0;
}

// Takes out the node that the link refers to. The link must not be 0, and afterwards it already
// refers to the following node, so a loop that unlinks must look at the same link again and not
// step on.
void Unlink(PM_ClipManager* cm, uint32_t* link, PM_NodePool* pool) {
  PM_SpanNode* n = Node(cm, *link);
  *link = n->next;
  PM_NodePool_Put(pool, n);
}

// Joins nodes that touch without a gap. UnionSpan already does this as it goes, but XorSpan can
// leave neighbours such as 10..14 and 15..20, which become 10..20 here. A rectangle or an empty
// slot has no nodes to join.
void MergeSlot(PM_ClipManager* cm, PM_ClipSlot* slot) {
  if (slot->kind != PM_CLIP_FREE) return;
  for (int32_t row = 0; row < cm->pageHeight; ++row) {
    PM_SpanNode* n = Node(cm, slot->rows[row]);
    while (n != nullptr) {
      PM_SpanNode* next = Node(cm, n->next);
      if (next != nullptr && next->x0 == n->x1 + 1) {
        // After a merge the loop stays on the same node, so a chain such as 1..3, 4..6, 7..9
        // collapses into 1..9.
        n->x1 = next->x1;
        Unlink(cm, &n->next, slot->pool);
      } else {
        n = next;
      }
    }
  }
}

// Offsets of a rectangle along one axis; false when it leaves the page.
bool MoveRange(int32_t& lo, int32_t& hi, int32_t d, int32_t size) {
  // The sums are made in 64 bits so that a large offset cannot overflow. With size 100, the range
  // 80..99 moved by 10 becomes 90..99, and moved by 20 it is off the page.
  const int64_t nlo = static_cast<int64_t>(lo) + d;
  const int64_t nhi = static_cast<int64_t>(hi) + d;
  if (nhi < 0 || nlo >= size) return false;
  lo = static_cast<int32_t>(std::max<int64_t>(nlo, 0));
  hi = static_cast<int32_t>(std::min<int64_t>(nhi, size - 1));
  return true;
}

void OffsetSlot(PM_ClipManager* cm, PM_ClipSlot* slot, int32_t dx, int32_t dy) {
  const int32_t w = cm->pageWidth;
  const int32_t h = cm->pageHeight;
  if (slot->kind == PM_CLIP_RECT) {
    PM_ClipRect& r = slot->rect;
    if (dy != 0 && !MoveRange(r.top, r.bottom, dy, h)) {
      slot->kind = PM_CLIP_NULL;
      r = PM_ClipRect{0, 0, 0, 0};
      return;
    }
    if (dx != 0 && !MoveRange(r.left, r.right, dx, w)) {
      slot->kind = PM_CLIP_NULL;
      r = PM_ClipRect{0, 0, 0, 0};
    }
    return;
  }
  if (slot->kind != PM_CLIP_FREE) return;
  // Vertical moves shift the row heads and leave the nodes untouched. Going down, the loop starts
  // at the last row so that a head is read before it is overwritten: with 5 rows and dy 2, row 4
  // takes row 2, then row 3 takes row 1, and rows 0 and 1 end up empty.
  if (dy > 0) {
    for (int64_t row = static_cast<int64_t>(h) - 1; row >= 0; --row) {
      const int64_t from = row - dy;
      slot->rows[row] = from >= 0 ? slot->rows[from] : 0;
    }
  } else if (dy < 0) {
    // Moving up needs the opposite order, from the first row on, for the same reason. As dy is
    // negative, the source row lies below the target.
    for (int64_t row = 0; row < h; ++row) {
      const int64_t from = row - dy;
      slot->rows[row] = from < h ? slot->rows[from] : 0;
    }
  }
  if (dx == 0) return;
  for (int32_t row = 0; row < h; ++row) {
    uint32_t* link = &slot->rows[row];
    while (*link != 0) {
      PM_SpanNode* n = Node(cm, *link);
      const int64_t x0 = static_cast<int64_t>(n->x0) + dx;
      const int64_t x1 = static_cast<int64_t>(n->x1) + dx;
      // Moving left can only push nodes past column 0. A node that ends before it is unlinked and
      // the link is looked at again; one that straddles it is cut to start at 0.
      if (dx < 0) {
        if (x1 < 0) {
          Unlink(cm, link, slot->pool);
          continue;
        }
        n->x0 = static_cast<int16_t>(std::max<int64_t>(x0, 0));
        n->x1 = static_cast<int16_t>(x1);
      } else {
        if (x1 >= w - 1) {
          // This node reaches the right edge: the row ends with it (cut) or
          // before it, and nothing after it is kept.
          uint32_t rest = n->next;
          if (x0 <= w - 1) {
            n->x0 = static_cast<int16_t>(x0);
            n->x1 = static_cast<int16_t>(w - 1);
            n->next = 0;
          } else {
            rest = *link;
            *link = 0;
          }
          // The next reference is read before the node goes back to the pool, because a returned
          // node may no longer be read.
          while (rest != 0) {
            PM_SpanNode* gone = Node(cm, rest);
            rest = gone->next;
            PM_NodePool_Put(slot->pool, gone);
          }
          break;
        }
        n->x0 = static_cast<int16_t>(x0);
        n->x1 = static_cast<int16_t>(x1);
      }
      link = &n->next;
    }
  }
}

}  // namespace

PM_ClipManager* PM_ClipManager_Create(IMG_Sys* services, int32_t widthCapacity,
                                      int32_t heightCapacity, int32_t saveDepth,
                                      PM_Generator* generator) {
  // Returns null for bad arguments or when an allocation fails. The generator is borrowed: Destroy
  // does not release it.
  if (services == nullptr || generator == nullptr || widthCapacity < 0 || heightCapacity < 0 ||
      saveDepth < 0) {
    return nullptr;
  }
  auto* cm = static_cast<PM_ClipManager*>(IMG_Sys_Alloc(services, sizeof(PM_ClipManager)));
  if (cm == nullptr) return nullptr;
  // Zeroing the record gives Destroy null members for whatever has not been allocated when Create
  // gives up half way. It also leaves the page height at 0, so CutToPage refuses all rows until
  // StartPage has run; the row tables are not filled before then.
  std::memset(static_cast<void*>(cm), 0, sizeof(*cm));
  cm->services = services;
  cm->widthCapacity = widthCapacity;
  cm->heightCapacity = heightCapacity;
  cm->generator = generator;
  cm->saveDepth = saveDepth;
  const std::size_t rowBytes = sizeof(uint32_t) * static_cast<std::size_t>(heightCapacity);
  // One entry more than the depth, because SaveClip raises the level before storing: entries 1 to
  // saveDepth are used and entry 0 stays empty.
  const std::size_t stackBytes = sizeof(uint32_t) * (static_cast<std::size_t>(saveDepth) + 1);
  cm->current.pool = PM_NodePool_Create(services, nullptr, 0, PM_CLIP_NODE_CHUNK_BYTES,
                                        PM_CLIP_POOL_LIMIT_BYTES);
  cm->building.pool = PM_NodePool_Create(services, nullptr, 0, PM_CLIP_NODE_CHUNK_BYTES,
                                         PM_CLIP_POOL_LIMIT_BYTES);
  cm->current.rows = static_cast<uint32_t*>(IMG_Sys_Alloc(services, rowBytes));
  cm->building.rows = static_cast<uint32_t*>(IMG_Sys_Alloc(services, rowBytes));
  cm->saveStack = static_cast<uint32_t*>(IMG_Sys_Alloc(services, stackBytes));
  if (cm->current.pool == nullptr || cm->building.pool == nullptr || cm->current.rows == nullptr ||
      cm->building.rows == nullptr || cm->saveStack == nullptr) {
    PM_ClipManager_Destroy(cm);
    return nullptr;
  }
  std::memset(cm->saveStack, 0, stackBytes);
  return cm;
}

int PM_ClipManager_Destroy(PM_ClipManager* cm) {
  if (cm == nullptr) return 0;
  // The services pointer is kept aside because it is needed to free the record that holds it.
  IMG_Sys* s = cm->services;
  // Save records still on the stack live in the display-list area and go
  // with it.
  IMG_Sys_Free(s, cm->saveStack);
  IMG_Sys_Free(s, cm->building.rows);
  IMG_Sys_Free(s, cm->current.rows);
  PM_NodePool_Destroy(cm->building.pool);
  PM_NodePool_Destroy(cm->current.pool);
  IMG_Sys_Free(s, cm);
  return 0;
}

int PM_ClipManager_StartPage(PM_ClipManager* cm, int32_t width, int32_t height,
                             int32_t modeFlag, const void* pageParameter) {
  // The row tables hold height-capacity rows and span nodes 16-bit columns:
  // a larger page would overflow them, so it is refused before anything is
  // cleared.
  if (width < 0 || height < 0 || width > cm->widthCapacity || height > cm->heightCapacity ||
      width > INT16_MAX) {
    return PM_ERR(kModule);
  }
  // The new size has to be in place before the two clears below. Clearing under an old height of
  // 100 for a new page of 200 would leave rows 100 to 199 with stale references.
  cm->pageWidth = width;
  cm->pageHeight = height;
  cm->mode = PM_CLIP_MODE_DRAW;
  cm->imageOpen = 0;
  cm->spanCount = 0;
  cm->spanList = nullptr;
  cm->saveLevel = 0;
  // Records of an earlier page are dropped with the display list.
  std::memset(cm->saveStack, 0, sizeof(uint32_t) * (static_cast<std::size_t>(cm->saveDepth) + 1));
  PM_ClipManager_ClearCurrent(cm);
  PM_ClipManager_ClearBuilding(cm);
  if (PM_ClipManager_InitClip(cm) != 0) return PM_ERR(kModule);
  return PM_Generator_StartPage(cm->generator, width, height, modeFlag, pageParameter);
}

int PM_ClipManager_ClosePage(PM_ClipManager* cm, RND_PageDescription** pageDescription) {
  PM_ClipManager_ClearCurrent(cm);
  PM_ClipManager_ClearBuilding(cm);
  return PM_Generator_ClosePage(cm->generator, pageDescription);
}

// Swaps whole slots, so kind, rectangle, row table and pool travel together. Nodes therefore stay
// with the pool they came from.
void PM_ClipManager_Exchange(PM_ClipManager* cm) { std::swap(cm->current, cm->building); }
void PM_ClipManager_ClearCurrent(PM_ClipManager* cm) { ClearSlot(cm, &cm->current); }
void PM_ClipManager_ClearBuilding(PM_ClipManager* cm) { ClearSlot(cm, &cm->building); }

// Writes kind and rectangle but releases no nodes, so the slot should be cleared beforehand, as
// InitClip and RestoreClip do. The rectangle's fields are ordered right, bottom, left, top, unlike
// the parameters.
void PM_ClipManager_SetCurrentRect(PM_ClipManager* cm, int32_t left, int32_t top, int32_t right,
                                   int32_t bottom) {
  cm->current.kind = PM_CLIP_RECT;
  cm->current.rect = PM_ClipRect{right, bottom, left, top};
}

void PM_ClipManager_SetBuildingRect(PM_ClipManager* cm, int32_t left, int32_t top,
                                    int32_t right, int32_t bottom) {
  cm->building.kind = PM_CLIP_RECT;
  cm->building.rect = PM_ClipRect{right, bottom, left, top};
}

void PM_ClipManager_MergeCurrent(PM_ClipManager* cm) { MergeSlot(cm, &cm->current); }
void PM_ClipManager_MergeBuilding(PM_ClipManager* cm) { MergeSlot(cm, &cm->building); }

const PM_SpanNode* PM_ClipManager_FirstNode(const PM_ClipManager* cm, const PM_ClipSlot* slot,
                                            int32_t row) {
  // A rectangle has no nodes, so null here does not mean that the row is empty; the caller has to
  // look at the slot's kind and rectangle as well.
  if (slot->kind != PM_CLIP_FREE || row < 0 || row >= cm->pageHeight) return nullptr;
  return Node(cm, slot->rows[row]);
}

const PM_SpanNode* PM_ClipManager_NextNode(const PM_ClipManager* cm, const PM_SpanNode* node) {
  return Node(cm, node->next);
}

int PM_ClipManager_InitClip(PM_ClipManager* cm) {
  PM_ClipManager_ClearCurrent(cm);
  PM_ClipManager_SetCurrentRect(cm, 0, 0, cm->pageWidth - 1, cm->pageHeight - 1);
  return 0;
}

// Adds a span to the region under construction while keeping the row sorted, without overlaps and
// without touching neighbours. Returns 0 on success and also when the span lies off the page; a
// nonzero result means that the pool ran out.
int PM_ClipManager_UnionSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1) {
  if (!CutToPage(cm, row, x0, x1)) return 0;
  if (cm->building.kind != PM_CLIP_FREE && BuildingToFreeFigure(cm) != 0) return 1;
  uint32_t* head = &cm->building.rows[row];
  PM_SpanNode* prev = nullptr;
  PM_SpanNode* cur = Node(cm, *head);
  // Nodes that end at least one free column before the span are skipped. A node ending at x0 - 1
  // touches the span and is widened instead of getting a neighbour.
  while (cur != nullptr && cur->x1 < x0 - 1) {
    prev = cur;
    cur = Node(cm, cur->next);
  }
  if (cur == nullptr || cur->x0 > x1 + 1) return InsertAfter(cm, head, prev, x0, x1);
  // Widen the node it meets and swallow every later node it reaches.
  cur->x0 = static_cast<int16_t>(std::min<int32_t>(cur->x0, x0));
  cur->x1 = static_cast<int16_t>(std::max<int32_t>(cur->x1, x1));
  // With nodes 0..4, 10..14 and 20..24, adding 5..19 first widens 0..4 to 0..19, then swallows
  // 10..14, then reaches 20..24 because it starts at 19 + 1. One node, 0..24, remains.
  for (PM_SpanNode* next = Node(cm, cur->next); next != nullptr && next->x0 <= cur->x1 + 1;
       next = Node(cm, cur->next)) {
    cur->x1 = std::max(cur->x1, next->x1);
    Unlink(cm, &cur->next, cm->building.pool);
  }
  return 0;
}

int PM_ClipManager_SubtractSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1) {
  if (!CutToPage(cm, row, x0, x1)) return 0;
  // Taking something away from an empty region leaves it empty, so no conversion is made.
  if (cm->building.kind == PM_CLIP_NULL) return 0;
  if (cm->building.kind == PM_CLIP_RECT && BuildingToFreeFigure(cm) != 0) return 1;
  uint32_t* link = &cm->building.rows[row];
  while (*link != 0) {
    PM_SpanNode* n = Node(cm, *link);
    if (n->x0 > x1) break;
    if (n->x1 < x0) {
      link = &n->next;
    } else if (n->x0 >= x0 && n->x1 <= x1) {
      Unlink(cm, link, cm->building.pool);
    } else if (n->x0 < x0 && n->x1 > x1) {
      // The span lies inside the node, which splits: 10..50 minus 20..30 gives 10..19 and 31..50.
      // The tail is made before the node is shortened, both to read its old end and to leave the
      // row unchanged if the pool has no node.
      PM_SpanNode* tail = NewNode(cm, cm->building.pool, x1 + 1, n->x1);
      if (tail == nullptr) return PM_ERR(kModule);
      tail->next = n->next;
      n->next = RefOf(cm, tail);
      n->x1 = static_cast<int16_t>(x0 - 1);
      break;
    } else if (n->x0 < x0) {
      n->x1 = static_cast<int16_t>(x0 - 1);
      link = &n->next;
    } else {
      // The node starts inside the span and reaches past its end, so just its right part survives.
      // Later nodes start further right, so the row is finished.
      n->x0 = static_cast<int16_t>(x1 + 1);
      break;
    }
  }
  return 0;
}

// Flips the columns x0..x1 of a row, moving pos from left to right: gaps become nodes and covered
// parts are removed. With a node 10..20, flipping 15..30 cuts it to 10..14, moves pos to 21 and
// finally inserts 21..30. New nodes may touch old ones, which EndClip's merge cleans up.
int PM_ClipManager_XorSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1) {
  if (!CutToPage(cm, row, x0, x1)) return 0;
  if (cm->building.kind != PM_CLIP_FREE && BuildingToFreeFigure(cm) != 0) return 1;
  uint32_t* head = &cm->building.rows[row];
  uint32_t* link = head;
  PM_SpanNode* prev = nullptr;
  int32_t pos = x0;  // first column of x0..x1 not yet handled
  while (*link != 0 && pos <= x1) {
    PM_SpanNode* n = Node(cm, *link);
    if (n->x1 < pos) {
      prev = n;
      link = &n->next;
      continue;
    }
    if (n->x0 > x1) break;
    if (n->x0 > pos) {
      // The uncovered gap before this node joins the region.
      if (InsertAfter(cm, head, prev, pos, n->x0 - 1) != 0) return 1;
      // The node just inserted becomes the predecessor, so link again refers to n and the overlap
      // below is handled against the right link.
      prev = Node(cm, prev != nullptr ? prev->next : *head);
      link = &prev->next;
      pos = n->x0;
    }
    const int32_t a = n->x0;
    const int32_t b = n->x1;
    const int32_t overlapEnd = std::min(b, x1);
    // The node covers the rest of the span on both sides and splits around it; pos then passes x1
    // and the loop ends.
    if (a < pos && b > x1) {
      PM_SpanNode* tail = NewNode(cm, cm->building.pool, x1 + 1, b);
      if (tail == nullptr) return PM_ERR(kModule);
      tail->next = n->next;
      n->next = RefOf(cm, tail);
      n->x1 = static_cast<int16_t>(pos - 1);
      prev = tail;
      link = &tail->next;
    } else if (a < pos) {
      n->x1 = static_cast<int16_t>(pos - 1);
      prev = n;
      link = &n->next;
    } else if (b > x1) {
      n->x0 = static_cast<int16_t>(x1 + 1);
    } else {
      // The node lies wholly within the span and vanishes. prev stays as it is, and link now
      // refers to the following node.
      Unlink(cm, link, cm->building.pool);
    }
    pos = overlapEnd + 1;
  }
  if (pos <= x1) return InsertAfter(cm, head, prev, pos, x1);
  return 0;
}

// Does not shrink the region under construction: it adds to it the part of the span that the
// current clip covers. With current nodes 10..20 and 30..40, the span 15..35 adds 15..20 and
// 30..35. The result is a true intersection provided the building slot started empty.
int PM_ClipManager_IntersectSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1) {
  if (!CutToPage(cm, row, x0, x1)) return 0;
  const PM_ClipSlot& cur = cm->current;
  if (cur.kind == PM_CLIP_RECT) {
    const PM_ClipRect& r = cur.rect;
    if (row < r.top || row > r.bottom || x1 < r.left || x0 > r.right) return 0;
    if (PM_ClipManager_UnionSpan(cm, row, std::max(x0, r.left), std::min(x1, r.right)) != 0) {
      return PM_ERR(kModule);
    }
    return 0;
  }
  if (cur.kind != PM_CLIP_FREE) return 0;
  for (const PM_SpanNode* n = Node(cm, cur.rows[row]); n != nullptr && n->x0 <= x1;
       n = Node(cm, n->next)) {
    if (n->x1 < x0) continue;
    if (PM_ClipManager_UnionSpan(cm, row, std::max<int32_t>(x0, n->x0),
                                 std::min<int32_t>(x1, n->x1)) != 0) {
      return PM_ERR(kModule);
    }
  }
  return 0;
}

int PM_ClipManager_UnionBox(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x1 < x0 || y1 < y0) return 0;
  PM_ClipSlot& b = cm->building;
  // A box drawn into an empty region stays a rectangle, cut to the page, and needs no nodes. A box
  // wholly off the page leaves the region empty.
  if (b.kind == PM_CLIP_NULL) {
    if (x1 >= 0 && x0 <= cm->pageWidth - 1 && y1 >= 0 && y0 <= cm->pageHeight - 1) {
      PM_ClipManager_SetBuildingRect(cm, std::max(x0, 0), std::max(y0, 0),
                                     std::min(x1, cm->pageWidth - 1),
                                     std::min(y1, cm->pageHeight - 1));
    }
    return 0;
  }
  // A box inside the present rectangle changes nothing, and returning here avoids turning the
  // rectangle into a free figure.
  if (b.kind == PM_CLIP_RECT && x0 >= b.rect.left && x1 <= b.rect.right && y0 >= b.rect.top &&
      y1 <= b.rect.bottom) {
    return 0;
  }
  for (int64_t row = std::max(y0, 0); row <= y1 && row < cm->pageHeight; ++row) {
    if (PM_ClipManager_UnionSpan(cm, static_cast<int32_t>(row), x0, x1) != 0) {
      return PM_ERR(kModule);
    }
  }
  return 0;
}

int PM_ClipManager_SubtractBox(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1,
                               int32_t y1) {
  if (x1 < x0 || y1 < y0) return 0;
  PM_ClipSlot& b = cm->building;
  if (b.kind == PM_CLIP_NULL) return 0;
  // The shortcut needs the box to extend past the rectangle on all four sides. A box of exactly
  // the same size goes row by row and leaves a free figure without nodes, which has the same
  // pixels as an empty clip.
  if (b.kind == PM_CLIP_RECT && y0 < b.rect.top && y1 > b.rect.bottom && x0 < b.rect.left &&
      x1 > b.rect.right) {
    PM_ClipManager_ClearBuilding(cm);
    return 0;
  }
  for (int64_t row = std::max(y0, 0); row <= y1 && row < cm->pageHeight; ++row) {
    if (PM_ClipManager_SubtractSpan(cm, static_cast<int32_t>(row), x0, x1) != 0) {
      return PM_ERR(kModule);
    }
  }
  return 0;
}

int PM_ClipManager_IntersectBox(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1,
                                int32_t y1) {
  if (x1 < x0 || y1 < y0) return 0;
  const PM_ClipSlot& cur = cm->current;
  // Two rectangles meet in a rectangle, so the common part goes to UnionBox, which keeps it as one
  // if nothing has been built yet. A current clip of 0..99 both ways and a box from 50 to 150 give
  // 50..99 both ways.
  if (cur.kind == PM_CLIP_RECT) {
    const PM_ClipRect& r = cur.rect;
    if (x1 < r.left || x0 > r.right || y1 < r.top || y0 > r.bottom) return 0;
    return PM_ClipManager_UnionBox(cm, std::max(x0, r.left), std::max(y0, r.top),
                                   std::min(x1, r.right), std::min(y1, r.bottom));
  }
  if (cur.kind != PM_CLIP_FREE) return 0;
  for (int64_t row = std::max(y0, 0); row <= y1 && row < cm->pageHeight; ++row) {
    if (PM_ClipManager_IntersectSpan(cm, static_cast<int32_t>(row), x0, x1) != 0) {
      return PM_ERR(kModule);
    }
  }
  return 0;
}

// Decides which slot the following span operations work on. They write to the building slot and do
// not look at the mode, so the caller has to pick the operation that suits it.
int PM_ClipManager_StartClip(PM_ClipManager* cm, int32_t buildType) {
  switch (buildType) {
    case 1:
      cm->mode = PM_CLIP_MODE_REPLACE;
      PM_ClipManager_ClearCurrent(cm);
      // Replace starts from nothing: the cleared slot becomes the one under construction.
      PM_ClipManager_Exchange(cm);
      break;
    case 2:
      cm->mode = PM_CLIP_MODE_UNION;
      // Union and difference change the existing clip directly, so it is swapped into the building
      // slot. Until EndClip swaps it back, the current slot does not hold the clip.
      PM_ClipManager_Exchange(cm);
      break;
    case 3:
      cm->mode = PM_CLIP_MODE_DIFFERENCE;
      PM_ClipManager_Exchange(cm);
      break;
    case 4:
      cm->mode = PM_CLIP_MODE_XOR;
      break;
    default:  // 0 and anything unknown intersect
      cm->mode = PM_CLIP_MODE_INTERSECT;
      break;
  }
  return 0;
}

int PM_ClipManager_EndClip(PM_ClipManager* cm) {
  const int32_t mode = cm->mode;
  // The mode returns to drawing before any work is done, so it is reset even when the combination
  // fails. Without an open clip, the switch falls to its default and nothing changes.
  cm->mode = PM_CLIP_MODE_DRAW;
  int result = 0;
  switch (mode) {
    case PM_CLIP_MODE_INTERSECT:
      // The old clip was needed while the intersection was built and can go now. Clearing before
      // the swap leaves the building slot empty for the next clip.
      PM_ClipManager_ClearCurrent(cm);
      PM_ClipManager_Exchange(cm);
      break;
    case PM_CLIP_MODE_REPLACE:
    case PM_CLIP_MODE_UNION:
    case PM_CLIP_MODE_DIFFERENCE:
      PM_ClipManager_Exchange(cm);
      break;
    case PM_CLIP_MODE_XOR: {
      // The new figure is in the building slot and the old clip is flipped into it span by span.
      // Reading one slot while writing the other is sound because their nodes come from separate
      // pools. After a failure the loops stop, but the partly combined figure still becomes the
      // current clip.
      const PM_ClipSlot& cur = cm->current;
      if (cur.kind == PM_CLIP_RECT) {
        for (int32_t row = cur.rect.top; row <= cur.rect.bottom && result == 0; ++row) {
          result = PM_ClipManager_XorSpan(cm, row, cur.rect.left, cur.rect.right);
        }
      } else if (cur.kind == PM_CLIP_FREE) {
        for (int32_t row = 0; row < cm->pageHeight && result == 0; ++row) {
          for (const PM_SpanNode* n = Node(cm, cur.rows[row]); n != nullptr && result == 0;
               n = Node(cm, n->next)) {
            result = PM_ClipManager_XorSpan(cm, row, n->x0, n->x1);
          }
        }
      }
      PM_ClipManager_ClearCurrent(cm);
      PM_ClipManager_Exchange(cm);
      break;
    }
    default:
      return 0;
  }
  PM_ClipManager_MergeCurrent(cm);
  return result != 0 ? PM_ERR(kModule) : 0;
}

int PM_ClipManager_Offset(PM_ClipManager* cm, int32_t dx, int32_t dy) {
  OffsetSlot(cm, &cm->current, dx, dy);
  return 0;
}

int PM_ClipManager_OffsetBuilding(PM_ClipManager* cm, int32_t dx, int32_t dy) {
  // The region under construction is brought into the current slot for the move, and the second
  // exchange puts both slots back in their places.
  PM_ClipManager_Exchange(cm);
  OffsetSlot(cm, &cm->current, dx, dy);
  PM_ClipManager_Exchange(cm);
  return 0;
}

void PM_ClipManager_Dump(const PM_ClipManager* cm) {
  const PM_ClipSlot& c = cm->current;
  if (c.kind == PM_CLIP_RECT) {
    std::fprintf(stderr, "Clip : Rect (%d,%d) - (%d,%d)\n", c.rect.left, c.rect.top,
                 c.rect.right, c.rect.bottom);
    return;
  }
  if (c.kind != PM_CLIP_FREE) {
    std::fprintf(stderr, "Clip : NULL \n");
    return;
  }
  std::fprintf(stderr, "Clip : Free Figure \n");
  for (int32_t row = 0; row < cm->pageHeight; ++row) {
    // Rows without spans are left out of the listing, so a free figure with no nodes prints just
    // its heading.
    if (c.rows[row] == 0) continue;
    std::fprintf(stderr, "[%d]", row);
    for (const PM_SpanNode* n = Node(cm, c.rows[row]); n != nullptr; n = Node(cm, n->next)) {
      std::fprintf(stderr, "(%d,%d)", n->x0, n->x1);
    }
    std::fprintf(stderr, "\n");
  }
}

int PM_ClipManager_SaveClip(PM_ClipManager* cm) {
  // Saving is refused while a clip is being built, since the current slot may then hold something
  // other than the clip, as with the swap in union mode.
  if (cm->mode != PM_CLIP_MODE_DRAW) return PM_ERR(kModule);
  if (cm->saveLevel >= cm->saveDepth) {
    // The hook takes no message here; the limit is reported by the ERR line.
    IMG_Sys_ErrorHook();
    return PM_ERR(kModule);
  }
  const PM_ClipSlot& c = cm->current;
  int16_t* rec = nullptr;
  if (c.kind == PM_CLIP_RECT) {
    rec = static_cast<int16_t*>(IMG_Sys_Alloc(cm->services, kSaveRectBytes));
    if (rec == nullptr) return PM_ERR(kModule);
    rec[kSaveKind] = PM_CLIP_RECT;
    rec[kSaveCountHigh] = 0;
    rec[kSaveCountLow] = 2;
    // A rectangle is saved as its first and last rows, two triples in the same layout as a free
    // figure: (top, left, right) and (bottom, left, right).
    const int16_t triples[6] = {static_cast<int16_t>(c.rect.top),    static_cast<int16_t>(c.rect.left),
                                static_cast<int16_t>(c.rect.right),  static_cast<int16_t>(c.rect.bottom),
                                static_cast<int16_t>(c.rect.left),   static_cast<int16_t>(c.rect.right)};
    std::memcpy(rec + kSaveTriples, triples, sizeof(triples));
  } else if (c.kind == PM_CLIP_FREE) {
    const int64_t n = PM_NodePool_Count(c.pool);
    rec = static_cast<int16_t*>(
        IMG_Sys_Alloc(cm->services, kSaveBytesPerSpan * static_cast<std::size_t>(n + 1)));
    if (rec == nullptr) return PM_ERR(kModule);
    rec[kSaveKind] = PM_CLIP_FREE;
    int64_t written = 0;
    for (int32_t row = 0; row < cm->pageHeight; ++row) {
      for (const PM_SpanNode* s = Node(cm, c.rows[row]); s != nullptr; s = Node(cm, s->next)) {
        // The record was sized from the pool's count, so the walk must not write more triples than
        // that; if it would, the record is freed and the save fails.
        if (written >= n) {
          IMG_Sys_Free(cm->services, rec);
          return PM_ERR(kModule);
        }
        int16_t* t = rec + kSaveTriples + 3 * written;
        t[0] = static_cast<int16_t>(row);
        t[1] = s->x0;
        t[2] = s->x1;
        ++written;
      }
    }
    rec[kSaveCountHigh] = static_cast<int16_t>(static_cast<uint32_t>(written) >> 16);
    rec[kSaveCountLow] = static_cast<int16_t>(static_cast<uint32_t>(written) & 0xFFFF);
  } else {
    rec = static_cast<int16_t*>(IMG_Sys_Alloc(cm->services, kSaveNullBytes));
    if (rec == nullptr) return PM_ERR(kModule);
    rec[kSaveKind] = PM_CLIP_NULL;
    rec[kSaveCountHigh] = 0;
    rec[kSaveCountLow] = 0;
  }
  // The level moves once the record is complete, so a failed save leaves the stack as it was.
  ++cm->saveLevel;
  cm->saveStack[cm->saveLevel] = RefOf(cm, rec);
  return 0;
}

int PM_ClipManager_RestoreClip(PM_ClipManager* cm) {
  if (cm->mode != PM_CLIP_MODE_DRAW) return PM_ERR(kModule);
  if (cm->saveLevel <= 0) {
    IMG_Sys_ErrorHook();
    return PM_ERR(kModule);
  }
  PM_ClipManager_ClearCurrent(cm);
  int16_t* rec = PtrOf<int16_t>(cm, cm->saveStack[cm->saveLevel]);
  // The entry goes with its record whatever happens below, so the level
  // never counts a record that is gone.
  cm->saveStack[cm->saveLevel] = 0;
  --cm->saveLevel;
  int result = 0;
  if (rec[kSaveKind] == PM_CLIP_RECT) {
    // Indices 3 to 5 hold top, left and right, and index 6 starts the second triple with bottom;
    // its left and right repeat the first and are not read.
    PM_ClipManager_SetCurrentRect(cm, rec[4], rec[3], rec[5], rec[6]);
  } else if (rec[kSaveKind] == PM_CLIP_FREE) {
    cm->current.kind = PM_CLIP_FREE;
    // The low half may have been stored as a negative number: 40000 is kept as -25536. Going
    // through uint16_t restores 40000 and stops the sign from spilling into the high half.
    const uint32_t count = (static_cast<uint32_t>(static_cast<uint16_t>(rec[kSaveCountHigh])) << 16) |
                           static_cast<uint16_t>(rec[kSaveCountLow]);
    PM_SpanNode* last = nullptr;
    int32_t lastRow = -1;
    for (uint32_t i = 0; i < count; ++i) {
      const int16_t* t = rec + kSaveTriples + 3 * i;
      PM_SpanNode* n = NewNode(cm, cm->current.pool, t[1], t[2]);
      if (n == nullptr) {
        result = 1;
        break;
      }
      // Triples were written row by row and from left to right, so a change of row starts a new
      // list and any other node is appended to the last one. For (3, 0, 4), (3, 8, 9), (5, 1, 2),
      // row 3 gets two nodes and row 5 one.
      if (last == nullptr || t[0] != lastRow) {
        cm->current.rows[t[0]] = RefOf(cm, n);
      } else {
        last->next = RefOf(cm, n);
      }
      last = n;
      lastRow = t[0];
    }
  }
  // The record is freed on failure too, so a restore cannot be repeated; the current clip then
  // keeps the spans rebuilt up to that point.
  IMG_Sys_Free(cm->services, rec);
  return result != 0 ? PM_ERR(kModule) : 0;
}
