// The watermark library's job and mark calls.
#include "gfx/lib/GFX_Watermark.h"

#include <string>

#include "platform/codepage/CodePage.h"
#include "settings/jcl/JCL_Clock.h"
#include "settings/lib/SYS_Lib.h"

namespace {

// Turns the driver's requests into calls on the watermark library: arguments are checked, wide
// texts become bytes, the entry is looked up by name, and a nonzero answer becomes kQlwOk. The
// function type given here must match the entry's real signature, as the cast checks nothing. Job
// information takes two steps: qlw_SetJobInfo fills the caller's record, then qlw_SendJobInfo
// passes it on. qlw_Release ends the use of a handle.
template <typename Fn>
Fn QlwEntry(const char* name) {
  return reinterpret_cast<Fn>(GSB_Entry(name));
}

// The ANSI form of text for a library buffer of size bytes.
int QlwToAnsi(const char16_t* text, size_t size, std::string* out) {
  if (!CP_FromWide(CP_ACP, text, out)) return kQlwConversion;
  // Nothing is cut here: "abc" needs 4 bytes, so size 3 gives kQlwTooLong.
  return out->size() + 1 > size ? kQlwTooLong : kQlwOk;
}

}  // namespace

int qlw_SetDriverSettings(GSB_Handle handle, const int32_t values[4]) {
  if (values == nullptr) return kQlwRefused;
  return GSB_SetSettings(handle, values[0], values[1], values[2], values[3]) != 0 ? kQlwOk : kQlwRefused;
}

int qlw_AddMark(GSB_Handle handle, const char16_t* first, const char16_t* second, size_t size) {
  if (first == nullptr || second == nullptr || size == 0) return kQlwBadArgument;
  if (handle == 0) return kQlwNoHandle;
  std::string a, b;
  int rc = QlwToAnsi(first, size, &a);
  if (rc == kQlwOk) rc = QlwToAnsi(second, size, &b);
  if (rc != kQlwOk) return rc;
  using AddMarkFn = int (*)(GSB_Handle, const char*, const char*);
  const auto fn = QlwEntry<AddMarkFn>("KELVO_AddMark");
  // A missing entry and a zero answer from the library give the same code.
  return fn != nullptr && fn(handle, a.c_str(), b.c_str()) != 0 ? kQlwOk : kQlwRefused;
}

int qlw_SetJobInfo(uint8_t record[kQlwJobInfoSize], const char16_t* texts[4]) {
  if (record == nullptr || texts == nullptr) return kQlwBadArgument;
  // The lock covers only the clock reading; the record is built after it is released.
  sys_EnterLock(kLockJobStamps);
  const int64_t stamp = jcl_GetUnixTime();
  sys_LeaveLock(kLockJobStamps);
  return qlw_BuildJobInfoRecord(record, stamp, texts) ? kQlwOk : kQlwConversion;
}

int qlw_SendJobInfo(GSB_Handle handle, int mode, const uint8_t record[kQlwJobInfoSize]) {
  if (mode != 1) return kQlwWrongMode;
  if (record == nullptr) return kQlwBadArgument;
  if (handle == 0) return kQlwNoHandle;
  using SetJobInfoFn = int (*)(GSB_Handle, const void*);
  const auto fn = QlwEntry<SetJobInfoFn>("KELVO_SetJobInfo");
  return fn != nullptr && fn(handle, record) != 0 ? kQlwOk : kQlwRefused;
}

int qlw_WriteJob(GSB_Handle handle, int32_t job, const char16_t* source, const char16_t* target,
                 const uint8_t* identity) {
  if (source == nullptr || target == nullptr || job < 1) return kQlwBadArgument;
  if (handle == 0) return kQlwNoHandle;
  std::string from, to;
  // Paths go out in UTF-8, unlike the ANSI texts of a mark.
  if (!CP_Utf16ToUtf8(source, &from) || !CP_Utf16ToUtf8(target, &to)) return kQlwConversion;
  using WriteJobFn = int (*)(GSB_Handle, int32_t, const char*, const char*, const uint8_t*);
  const auto fn = QlwEntry<WriteJobFn>("KELVO_WriteJob");
  return fn != nullptr && fn(handle, job, from.c_str(), to.c_str(), identity) != 0 ? kQlwOk : kQlwRefused;
}

int qlw_Release(GSB_Handle handle) {
  // Looked up before the release, which also gives up the library. The release runs either way; a
  // missing entry only changes the result code.
  const bool bound = GSB_Entry("KELVO_ReleaseHandle") != nullptr;
  const int rc = GSB_ReleaseHandle(handle);
  if (!bound) return kQlwNoEntry;
  return rc != 0 ? kQlwOk : kQlwReleaseFailed;
}
