// The page recompressor's entries as the glue calls them: the ALLA2 page
// recompressor of rast/recompress.
#include "rast/recompress/SIF_ES_Recode.h"
#include "rast/sif/SIF_ES_RecodeGlue.h"

namespace {

// Binds the page recompressor's functions into one constant table, so that the glue calls them
// through pointers and another table can be put in their place. Each wrapper passes its arguments
// on unchanged and returns the result as it is; no state is kept here, as everything belongs to
// the recoder that Create returns and Destroy takes back.
SIF_ES_Recoder* Create(int32_t width, int32_t height, int32_t planes, int32_t sourceSize,
                       int32_t mode, SIF_ES_RecodeAllocFn allocate, void* allocateUser,
                       SIF_ES_RecodeReleaseFn release, void* releaseUser) {
  return SIF_ES_RecodeCreate(width, height, planes, sourceSize, mode, allocate, allocateUser,
                             release, releaseUser);
}
int Destroy(SIF_ES_Recoder* rec) { return SIF_ES_RecodeDestroy(rec); }
void SetStripLines(SIF_ES_Recoder* rec, int32_t lines) { SIF_ES_RecodeSetStripLines(rec, lines); }
void SetRatio(SIF_ES_Recoder* rec, double r1, double r2) { SIF_ES_RecodeSetRatio(rec, r1, r2); }
void SetLeftMargin(SIF_ES_Recoder* rec, int32_t margin) { SIF_ES_RecodeSetLeftMargin(rec, margin); }
int Run(SIF_ES_Recoder* rec, SIF_ES_RecodeReadFn read, void* const* readUsers,
        SIF_ES_RecodeWriteFn write, void* const* writeUsers, int32_t flag) {
  return SIF_ES_RecodeRun(rec, read, readUsers, write, writeUsers, flag);
}
int StartLevel(SIF_ES_Recoder* rec, int32_t level) { return SIF_ES_RecodeStartLevel(rec, level); }
int Adjust(SIF_ES_Recoder* rec) { return SIF_ES_RecodeAdjust(rec); }
int GetLevel(SIF_ES_Recoder* rec) { return SIF_ES_RecodeGetLevel(rec); }
// Takes no recoder, so the work area can be sized before one is created.
int64_t WorkSize(int32_t width, int32_t planes, int32_t mode) {
  return SIF_ES_RecodeWorkSize(width, planes, mode);
}

// The entries are matched by position and must follow the member order of SIF_ES_RecoderEntries.
constexpr SIF_ES_RecoderEntries kEntries = {Create, Destroy,    SetStripLines,
                                            SetRatio, SetLeftMargin, Run, StartLevel, Adjust,
                                            GetLevel, WorkSize};

}  // namespace

// The table is static, so the pointer stays valid for the whole run and is not to be freed.
const SIF_ES_RecoderEntries* SIF_ES_RecodeDefaultEntries() { return &kEntries; }
