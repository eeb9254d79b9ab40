// Test support for the raster-operation reduction: a job over a real pool
// whose allocations the test program counts (and can make fail), and a
// state-tracking filter that keeps what a page would keep of the calls it
// receives (paints, attributes, matrix, path, clip) and logs every call with
// its arguments and buffer contents.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "Library/Decomposer/Imager/IMG_JobContext.h"

struct IMG_Sys;

namespace roptest {

// Allocation accounting of the wrapped pool calls (the program links with
// --wrap for IMG_Sys_Alloc and IMG_Sys_Free).
struct Allocations {
  std::set<void*> live;
  std::map<void*, IMG_Sys*> owner;  // the pool of each live block
  long count = 0;       // allocations made since the last Reset
  long failAt = -1;     // this allocation (0-based, since Reset) answers null
  bool failed = false;  // the injected failure happened
  void Reset(long failAtIndex = -1) {
    count = 0;
    failAt = failAtIndex;
    failed = false;
  }
};
Allocations& Allocs();

class Job {
 public:
  explicit Job(std::size_t bytes = 4u << 20);
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  IMG_JobContext* context() { return &context_; }
  // A pool block holding a copy of the bytes (for buffers a create adopts).
  void* Block(const void* bytes, std::size_t n);
  // Frees the blocks made by Block that are still live and were not in
  // `before`: buffers a failed create left with its caller.  Blocks the
  // code under test leaked stay live, so a leak is still seen.
  void FreeLeftBuffers(const std::set<void*>& before);

 private:
  std::vector<uint64_t> dl_, rb_;
  IMG_JobContext context_{};
  std::set<void*> made_;
};

// What a page would keep of the calls.
struct State {
  int32_t drawMode = 1;
  int32_t fillRule = 0;
  int32_t cap = 0, join = 0;
  float miter = 0, width = 0;
  int32_t lineType = 0;
  float dashOffset = 0;
  std::vector<float> dashes;
  float m[6] = {1, 0, 0, 1, 0, 0};
  std::string fill = "solid 0 000000", stroke = "solid 0 000000";
  std::vector<std::string> path;  // each entry carries the matrix it was added under
  std::vector<std::string> clip;
  bool operator==(const State& o) const;
  std::string Describe() const;
};

struct StateFilter {
  IMG_CommandFilter head;  // first, so the filter is its head
  IMG_JobContext* job;
  State state;
  std::vector<std::string> calls;
  std::string failOp;  // this operation answers -1
};

// A filter on the heap; buffers handed to it go back to the job's pool.
StateFilter* CreateStateFilter(IMG_JobContext* job);
void DestroyStateFilter(StateFilter* f);
inline IMG_CommandFilter* Head(StateFilter* f) { return &f->head; }

}  // namespace roptest
