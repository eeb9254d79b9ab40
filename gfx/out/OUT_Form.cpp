// The form file of a form registration, its folder, and the document's
// ways to the output channel.
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "gfx/out/OUT_Output.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/codepage/CodePage.h"
#include "platform/msgbox/MessageBox.h"
#include "settings/sys/SYS_Util.h"

namespace {

constexpr DDMID kFormFolderSetting = 1829;
constexpr DDMID kFormNameSetting = 338;
// Goes into the context's fileMessageId, from which pst_AskRetry takes the text of its box.
constexpr UINT kFormFileMessage = 4;
constexpr UINT kFolderFailedString = 2;
constexpr UINT kFormCaptionString = 6;
constexpr UINT kFormSetForeground = 0x00010000;

// The yen sign counts too, because Japanese encodings show the backslash's byte 0x5C as a yen
// sign.
bool FormIsSeparator(char16_t c) { return c == u'\\' || c == u'/' || c == u'\u00A5'; }

// The fallback serves for a null module, a missing string and an empty one, so a box always has a
// text.
std::u16string FormString(const RSM_Module* module, UINT id, const char16_t* fallback) {
  std::u16string s;
  if (module == nullptr || !RSM_GetString(module, id, &s) || s.empty()) s = fallback;
  return s;
}

}  // namespace

// Skips the part of the path that can't be created, then yields a longer prefix at the end of each
// component. "C:\a\b" gives "C:\a" and "C:\a\b"; "/x//y/" gives "/x" and "/x//y". Separators stay
// as they were written.
std::vector<std::u16string> doc_FolderLevels(const std::u16string& path) {
  std::vector<std::u16string> levels;
  size_t i = 0;
  const size_t n = path.size();
  if (n >= 2 && path[1] == u':') {
    i = 2;
    if (i < n && FormIsSeparator(path[i])) ++i;
  } else if (n > 1 && FormIsSeparator(path[0]) && FormIsSeparator(path[1])) {
    while (i < n && FormIsSeparator(path[i])) ++i;
    // Server and share of a network path exist already.
    for (int component = 0; component < 2 && i < n; ++component) {
      while (i < n && !FormIsSeparator(path[i])) ++i;
      // Stepping over the separator keeps the loop below from taking the server or share for a
      // level: "\\srv\share\a" starts at "a".
      if (i < n) ++i;
    }
  } else if (n > 0 && FormIsSeparator(path[0])) {
    // The root of this platform's absolute paths.
    i = 1;
  }
  // Only a separator after a non-separator ends a level, so doubled separators give no repeats.
  for (; i < n; ++i)
    if (FormIsSeparator(path[i]) && i > 0 && !FormIsSeparator(path[i - 1])) levels.push_back(path.substr(0, i));
  // The last component has no separator behind it and is added here; after a trailing separator
  // the loop has already added it.
  if (n > 0 && !FormIsSeparator(path[n - 1])) levels.push_back(path);
  return levels;
}

// Creates one level only, so the parent has to exist. A null, empty or unconvertible path leads to
// the same box as a failed mkdir.
int doc_CreateFolder(const RSM_Module* resources, const char16_t* path) {
  std::u16string p = path != nullptr ? path : u"";
  for (char16_t& c : p)
    if (FormIsSeparator(c)) c = u'/';
  std::string native;
  // An existing folder counts as success, so the upper levels of a path pass without a box. errno
  // is read only after mkdir has failed.
  if (!p.empty() && CP_Utf16ToUtf8(p, &native) && (::mkdir(native.c_str(), 0777) == 0 || errno == EEXIST)) return 0;
  const std::u16string text = FormString(resources, kFolderFailedString, u"The folder could not be created.");
  const std::u16string caption = FormString(resources, kFormCaptionString, u"Error");
  const int answer =
      sys_MessageBox(0, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONWARNING | kFormSetForeground);
  return answer == IDOK ? -1 : -2;
}

int doc_CreateFolderPath(const RSM_Module* resources, const char16_t* path) {
  // Null is passed on so that the user gets the failure box; an empty path has no levels and
  // returns 0.
  if (path == nullptr) return doc_CreateFolder(resources, path);
  for (const std::u16string& level : doc_FolderLevels(path)) {
    // The first failure ends the walk, even when the user chose OK, since deeper levels need this
    // one.
    const int r = doc_CreateFolder(resources, level.c_str());
    if (r != 0) return r;
  }
  return 0;
}

// The form file is optional: missing settings, an unsuitable name or a folder the user agreed to
// do without return 0. Only a missing context or Cancel gives -1.
int doc_OpenFormFile(GFXPDEV* pdev) {
  if (pdev == nullptr || pdev->command == nullptr) return -1;
  CMDCTX* ctx = pdev->command;
  const auto* folder = static_cast<const char16_t*>(pdev_GetSettingPtr(pdev, kFormFolderSetting));
  const auto* name = static_cast<const char16_t*>(pdev_GetSettingPtr(pdev, kFormNameSetting));
  if (folder == nullptr || name == nullptr) return 0;
  const int made = doc_CreateFolderPath(ctx->resources, folder);
  if (made == -2) return -1;
  if (made == -1) return 0;
  // The form name becomes a file name: nothing in it may leave the folder.
  if (!rlb_IsPlainName(name)) return 0;
  std::u16string path = folder;
  // A separator is added only where the folder lacks one: "/forms" and "A1" give "/forms/A1.zpc".
  if (path.empty() || !FormIsSeparator(path.back())) path += u'/';
  path += name;
  path += u".zpc";
  // Set before the file is opened, so that a failed write to it asks with this text.
  ctx->fileMessageId = kFormFileMessage;
  pst_OpenCopyFile(ctx, path.c_str());
  return 0;
}

int doc_WriteOutput(GFXPDEV* pdev, uint32_t count, const void* bytes, uint32_t documentState) {
  if (pdev == nullptr || pdev->command == nullptr || (documentState & 0x2) == 0) return -1;
  // pst_Write returns the byte count, which is reduced here to 0 for success.
  return pst_Write(pdev->command, count, bytes) < 0 ? -1 : 0;
}

int doc_OpenSeparateOutput(GFXPDEV* pdev, HANDLE printer, const char16_t* documentName) {
  if (pdev == nullptr) return -1;
  return doc_OpenOutput(pdev->command, printer, documentName);
}

int doc_EndCopyFile(GFXPDEV* pdev) {
  if (pdev != nullptr) pst_EndCopyFile(pdev->command);
  return 0;
}

int doc_CloseSeparateOutput(GFXPDEV* pdev, int flag) {
  if (pdev == nullptr || pdev->command == nullptr) return -1;
  // When the output is the device's own printer handle, the context only lets go of it. Otherwise
  // the job was opened separately and has to be ended and closed.
  if (pdev->command->output == pdev->printer) return pst_DetachOutput(pdev->command, flag);
  return doc_CloseOutput(pdev->command, flag);
}

int doc_FinishOutput(GFXPDEV* pdev, int flag) {
  // Having no output counts as finished. Since detaching zeroes the output, a second call does
  // nothing.
  if (pdev == nullptr || pdev->command == nullptr || pdev->command->output == 0) return 0;
  return pst_DetachOutput(pdev->command, flag);
}
