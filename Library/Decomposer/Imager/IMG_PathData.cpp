// Path data: block chain, record writing and reading, cubic flattening.
#include "Library/Decomposer/Imager/IMG_PathData.h"

#include <cmath>
#include <cstring>

#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"

namespace {

// Both sizes are signed ints because WriteChunked subtracts the header from the room left, which
// can go below zero; an unsigned result would wrap to a huge count.
constexpr int kHeaderBytes = static_cast<int>(sizeof(IMG_PathRecord));
constexpr int kPointBytes = static_cast<int>(sizeof(IMG_Point));

// Curves are split in halves until they are flat; the deviation falls by a
// factor of four per level, so twelve levels flatten any curve that fits on
// a page.  The cap keeps huge or pathological input from exhausting the
// pool or the stack.
constexpr int kMaxFlattenDepth = 12;

int Room(const IMG_PathDataBlock* b) { return IMG_PATHDATA_BLOCK_BYTES - b->used; }

// The link and owner are left alone, so a chain survives the reset and its blocks can be filled
// again.
void ResetBlock(IMG_PathDataBlock* b) {
  b->capacity = IMG_PATHDATA_BLOCK_BYTES;
  b->used = 0;
  b->readOffset = 0;
  b->dataStart = b->data;
  b->writePosition = b->data;
}

// Writes one whole record (header and points) into the first block with room
// for it and moves the write block on.
int WriteRecord(IMG_PathData* pd, uint16_t op, const IMG_Point* points, int count) {
  const int bytes = kHeaderBytes + count * kPointBytes;
  // This test must come before the search: a record larger than a block would fit nowhere and the
  // loop would keep adding blocks.
  if (bytes > IMG_PATHDATA_BLOCK_BYTES) return -1;
  IMG_PathDataBlock* b = pd->writeBlock;
  // A record is kept whole within one block, which lets the reader hand out pointers straight into
  // it. Any tail too short for it stays unused, and the reader stops at the used count.
  while (Room(b) < bytes) {
    IMG_PathDataBlock* next = IMG_PathData_NextBlock(b);
    if (next == nullptr) return -1;
    b = next;
  }
  const IMG_PathRecord header{op, static_cast<uint16_t>(count)};
  std::memcpy(b->writePosition, &header, kHeaderBytes);
  if (count > 0) std::memcpy(b->writePosition + kHeaderBytes, points, count * kPointBytes);
  b->used += bytes;
  b->writePosition += bytes;
  pd->writeBlock = b;
  // Once another record follows, the earlier one can no longer grow in place. StartRecord sets the
  // field again after this call.
  pd->openRecord = nullptr;
  // A full block is left at once, so the next write starts in a block with room.
  if (Room(b) == 0) {
    IMG_PathDataBlock* next = IMG_PathData_NextBlock(b);
    if (next == nullptr) return -1;  // the bytes are stored, the chain cannot grow
    pd->writeBlock = next;
  }
  return 0;
}

// Writes n points as op records, each as long as the write block allows.
int WriteChunked(IMG_PathData* pd, uint16_t op, const IMG_Point* points, int n) {
  while (n > 0) {
    const int room = Room(pd->writeBlock);
    // With room for exactly a header and four points, ten points become a record of four and, in
    // the next block, a record of six. With a few bytes more, too few for another record, the rest
    // is split into one point and then five.
    int k = (kPointBytes * n + kHeaderBytes <= room) ? n : (room - kHeaderBytes) / kPointBytes;
    if (k < 1) k = 1;  // goes whole into the next block
    const int maxPerRecord = (IMG_PATHDATA_BLOCK_BYTES - kHeaderBytes) / kPointBytes;
    if (k > maxPerRecord) k = maxPerRecord;
    if (WriteRecord(pd, op, points, k) != 0) return -1;
    points += k;
    n -= k;
    // Later chunks continue the subpath; repeating a move would start a new one.
    op = IMG_PATH_OP_LINE;
  }
  return 0;
}

bool Finite(const IMG_Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

IMG_Point Mid(const IMG_Point& u, const IMG_Point& v) {
  return IMG_Point{(u.x + v.x) * 0.5f, (u.y + v.y) * 0.5f};
}

// Halves the cubic by repeated midpoints. For start (0,0), controls (0,4) and (4,4) and end (4,0),
// a is (1,3), b is (3,3) and the curve's middle m is (2,3), which both halves share.
void Split(const IMG_Bezier4& c, IMG_Bezier4* left, IMG_Bezier4* right, IMG_Point* mid) {
  const IMG_Point m01 = Mid(c.start, c.control1);
  const IMG_Point m12 = Mid(c.control1, c.control2);
  const IMG_Point m23 = Mid(c.control2, c.end);
  const IMG_Point a = Mid(m01, m12);
  const IMG_Point b = Mid(m12, m23);
  const IMG_Point m = Mid(a, b);
  *left = IMG_Bezier4{c.start, m, m01, a};
  *right = IMG_Bezier4{m, c.end, b, m23};
  *mid = m;
}

// Appends the piece's points except its start, which the preceding output already holds. Left goes
// before right to keep the points in curve order.
int FlattenHalf(const IMG_Bezier4& piece, float tolerance, IMG_PathData* pd, int depth) {
  IMG_Bezier4 left, right;
  IMG_Point m;
  Split(piece, &left, &right, &m);
  const float d = IMG_Geom_BezierMidDeviation(&piece, &m);
  // Depth starts at 1 for each half, so the cap allows at most 2048 pieces per half and, at two
  // points a piece, 8192 points per curve.
  if (d <= tolerance || depth >= kMaxFlattenDepth) {
    if (IMG_PathData_AppendPoint(pd, &m) != 0) return -1;
    return IMG_PathData_AppendPoint(pd, &piece.end);
  }
  if (FlattenHalf(left, tolerance, pd, depth + 1) != 0) return -1;
  return FlattenHalf(right, tolerance, pd, depth + 1);
}

}  // namespace

IMG_PathDataBlock* IMG_PathData_NewBlock(IMG_JobContext* owner) {
  auto* b = IMG_Geom_Alloc<IMG_PathDataBlock>(owner);
  if (b == nullptr) return nullptr;
  b->next = nullptr;
  // The block remembers its owner so that NextBlock can extend the chain without being given the
  // context.
  b->owner = owner;
  ResetBlock(b);
  return b;
}

IMG_PathDataBlock* IMG_PathData_NextBlock(IMG_PathDataBlock* block) {
  // After a Clear the old links are still there, so existing blocks are reused before the pool is
  // asked for more.
  if (block->next == nullptr) block->next = IMG_PathData_NewBlock(block->owner);
  return block->next;
}

// Writes raw bytes, whole in one block, and returns the block for the next write; the caller must
// keep that result. Null can also mean that the bytes were stored but no following block could be
// made.
IMG_PathDataBlock* IMG_PathData_Write(IMG_PathDataBlock* block, int n, const void* source) {
  if (block == nullptr || n < 0 || n > IMG_PATHDATA_BLOCK_BYTES) return nullptr;
  while (Room(block) < n) {
    block = IMG_PathData_NextBlock(block);
    if (block == nullptr) return nullptr;
  }
  if (n > 0) std::memcpy(block->writePosition, source, n);
  block->used += n;
  block->writePosition += n;
  if (Room(block) == 0) return IMG_PathData_NextBlock(block);
  return block;
}

IMG_PathData* IMG_PathData_Create(IMG_JobContext* owner) {
  auto* pd = IMG_Geom_Alloc<IMG_PathData>(owner);
  if (pd == nullptr) return nullptr;
  pd->owner = owner;
  // One block exists from the start, so the write functions can use writeBlock without a null
  // test.
  pd->firstBlock = IMG_PathData_NewBlock(owner);
  if (pd->firstBlock == nullptr) {
    IMG_Geom_Free(owner, pd);
    return nullptr;
  }
  pd->writeBlock = pd->firstBlock;
  pd->readBlock = pd->firstBlock;
  pd->openRecord = nullptr;
  return pd;
}

int IMG_PathData_Destroy(IMG_PathData* pd) {
  if (pd == nullptr) return 0;
  for (IMG_PathDataBlock* b = pd->firstBlock; b != nullptr;) {
    // The link is read before the block that holds it is freed.
    IMG_PathDataBlock* next = b->next;
    IMG_Geom_Free(pd->owner, b);
    b = next;
  }
  IMG_Geom_Free(pd->owner, pd);
  return 0;
}

// Empties the data but keeps its blocks for reuse. Records obtained from earlier reads are
// overwritten by later writes and must not be used any more.
int IMG_PathData_Clear(IMG_PathData* pd) {
  if (pd == nullptr) return -1;
  for (IMG_PathDataBlock* b = pd->firstBlock; b != nullptr; b = b->next) ResetBlock(b);
  pd->writeBlock = pd->firstBlock;
  pd->readBlock = pd->firstBlock;
  pd->openRecord = nullptr;
  return 0;
}

int IMG_PathData_MoveTo(IMG_PathData* pd, const IMG_Point* points, int n) {
  if (pd == nullptr || points == nullptr || n < 1) return -1;
  // The first point starts the subpath and the others are lines from it, stored in the same record
  // where they fit.
  return WriteChunked(pd, IMG_PATH_OP_MOVE, points, n);
}

int IMG_PathData_LineTo(IMG_PathData* pd, const IMG_Point* points, int n) {
  if (pd == nullptr) return -1;
  // Zero points is a successful no-op here, whereas MoveTo rejects it.
  if (n <= 0) return 0;
  if (points == nullptr) return -1;
  return WriteChunked(pd, IMG_PATH_OP_LINE, points, n);
}

int IMG_PathData_EndOpen(IMG_PathData* pd) {
  if (pd == nullptr) return -1;
  return WriteRecord(pd, IMG_PATH_OP_END_OPEN, nullptr, 0);
}

int IMG_PathData_Close(IMG_PathData* pd) {
  if (pd == nullptr) return -1;
  return WriteRecord(pd, IMG_PATH_OP_CLOSE, nullptr, 0);
}

// Begins a record that AppendPoint can extend. A null point writes a bare header with count 0, to
// be filled by later appends.
int IMG_PathData_StartRecord(IMG_PathData* pd, const IMG_Point* point, uint16_t op) {
  if (pd == nullptr) return -1;
  const int room = Room(pd->writeBlock);
  IMG_PathRecord* open = nullptr;
  // The header's address is taken now because writing moves the position on. If header and point
  // fit exactly, open stays null: a record with its point fills the block and could not grow.
  if (room > kHeaderBytes + kPointBytes) {
    open = reinterpret_cast<IMG_PathRecord*>(pd->writeBlock->writePosition);
  } else if (room < kHeaderBytes + kPointBytes) {
    IMG_PathDataBlock* next = IMG_PathData_NextBlock(pd->writeBlock);
    if (next == nullptr) return -1;
    pd->writeBlock = next;
    open = reinterpret_cast<IMG_PathRecord*>(next->writePosition);
  }
  const int count = point != nullptr ? 1 : 0;
  if (WriteRecord(pd, op, point, count) != 0) return -1;
  // This has to follow WriteRecord, which clears the field.
  pd->openRecord = open;
  return 0;
}

int IMG_PathData_StartMove(IMG_PathData* pd, const IMG_Point* point) {
  return IMG_PathData_StartRecord(pd, point, IMG_PATH_OP_MOVE);
}

int IMG_PathData_StartLine(IMG_PathData* pd, const IMG_Point* point) {
  return IMG_PathData_StartRecord(pd, point, IMG_PATH_OP_LINE);
}

int IMG_PathData_AppendPoint(IMG_PathData* pd, const IMG_Point* point) {
  if (pd == nullptr || point == nullptr) return -1;
  IMG_PathDataBlock* b = pd->writeBlock;
  const int room = Room(b);
  // Growing in place works because the open record is the last thing in the write block, so the
  // new point lands directly behind its points.
  if (pd->openRecord != nullptr && room >= kPointBytes) {
    IMG_PathRecord* open = pd->openRecord;
    ++open->count;
    std::memcpy(b->writePosition, point, kPointBytes);
    b->used += kPointBytes;
    b->writePosition += kPointBytes;
    // The block is now full: the record is finished and the next append begins a new one in the
    // following block.
    if (room == kPointBytes) {
      pd->openRecord = nullptr;
      IMG_PathDataBlock* next = IMG_PathData_NextBlock(b);
      if (next == nullptr) return -1;
      pd->writeBlock = next;
    }
    return 0;
  }
  // A line record carries the subpath on when no record is open or the block has no room for
  // another point.
  return IMG_PathData_StartRecord(pd, point, IMG_PATH_OP_LINE);
}

// Distance between the chord's midpoint and the curve's midpoint, used as the measure of flatness.
// In the (0,0) to (4,0) example of Split the chord's middle is (2,0) and the curve's is (2,3), so
// the result is 3.
float IMG_Geom_BezierMidDeviation(const IMG_Bezier4* piece, const IMG_Point* mid) {
  IMG_Point v{(piece->start.x + piece->end.x) * 0.5f - mid->x,
              (piece->start.y + piece->end.y) * 0.5f - mid->y};
  const float s = v.x * v.x + v.y * v.y;
  return s == 0.0f ? 0.0f : std::sqrt(s);
}

int IMG_Geom_AddBezier(const IMG_Bezier4* curve, float tolerance, IMG_PathData* pd, int flags) {
  if (curve == nullptr || pd == nullptr) return -1;
  // A non-finite point would never flatten and would poison every row
  // computation downstream.
  if (!Finite(curve->start) || !Finite(curve->end) || !Finite(curve->control1) ||
      !Finite(curve->control2) || !(tolerance > 0.0f))
    return -1;
  // A continued curve does not write its start, which must already be the last point in the data.
  const int begun = (flags & IMG_BEZIER_CONTINUE) ? IMG_PathData_StartLine(pd, nullptr)
                                                  : IMG_PathData_StartMove(pd, &curve->start);
  if (begun != 0) return -1;
  IMG_Bezier4 left, right;
  IMG_Point m;
  // The first split comes before any flatness test. A symmetric S has its middle on the chord's
  // middle, so testing the whole curve would give 0 and reduce it to a straight line.
  Split(*curve, &left, &right, &m);
  if (FlattenHalf(left, tolerance, pd, 1) != 0) return -1;
  if (FlattenHalf(right, tolerance, pd, 1) != 0) return -1;
  // With neither bit set the subpath ends open, and IMG_BEZIER_CLOSE alone closes it; otherwise no
  // end record is written and more points may follow.
  switch (flags & 6) {
    case 0:
      return IMG_PathData_EndOpen(pd);
    case IMG_BEZIER_CLOSE:
      return IMG_PathData_Close(pd);
    default:
      return 0;
  }
}

// Joins the curves to the open subpath with a tolerance of one unit. It stops at the first
// failure, and the curves before it stay stored.
int IMG_PathData_AddBeziers(IMG_PathData* pd, const IMG_Bezier4* curves, int n) {
  if (pd == nullptr || (n > 0 && curves == nullptr)) return -1;
  for (int i = 0; i < n; ++i)
    if (IMG_Geom_AddBezier(&curves[i], 1.0f, pd, IMG_BEZIER_CONTINUE | IMG_BEZIER_LEAVE_OPEN) != 0)
      return -1;
  return 0;
}

int IMG_PathData_Rewind(IMG_PathData* pd) {
  if (pd == nullptr) return -1;
  pd->readBlock = pd->firstBlock;
  // Offsets are cleared in the whole chain because reading moves from block to block without
  // resetting them; a second pass would otherwise find those blocks used up.
  for (IMG_PathDataBlock* b = pd->firstBlock; b != nullptr; b = b->next) b->readOffset = 0;
  return 0;
}

const IMG_PathRecord* IMG_PathData_ReadRecord(IMG_PathData* pd, const IMG_Point** points) {
  *points = nullptr;
  IMG_PathDataBlock* b = pd->readBlock;
  if (b == nullptr) return nullptr;
  // A used-up block leads to the next one. An empty block there means the end, as happens when the
  // last record exactly filled its block.
  if (b->readOffset >= b->used) {
    b = b->next;
    pd->readBlock = b;
    if (b == nullptr || b->used == 0) {
      // Null marks the end, so further reads return null until Rewind or Clear.
      pd->readBlock = nullptr;
      return nullptr;
    }
  }
  if (b->used - b->readOffset < kHeaderBytes) {
    pd->readBlock = nullptr;
    return nullptr;
  }
  auto* rec = reinterpret_cast<const IMG_PathRecord*>(b->data + b->readOffset);
  const int bytes = kHeaderBytes + rec->count * kPointBytes;
  if (bytes > b->used - b->readOffset) {  // a damaged count never reads past the data
    pd->readBlock = nullptr;
    return nullptr;
  }
  *points = reinterpret_cast<const IMG_Point*>(b->data + b->readOffset + kHeaderBytes);
  // The returned record and points lie inside the block, not in a copy, so they hold until the
  // data is cleared or destroyed.
  b->readOffset += bytes;
  if (b->readOffset >= b->used) pd->readBlock = b->next;
  return rec;
}

// Checked entry to ReadRecord, which itself dereferences both arguments without a test.
const IMG_PathRecord* IMG_PathData_NextRecord(IMG_PathData* pd, const IMG_Point** points) {
  if (points == nullptr) return nullptr;
  *points = nullptr;
  if (pd == nullptr) return nullptr;
  return IMG_PathData_ReadRecord(pd, points);
}
