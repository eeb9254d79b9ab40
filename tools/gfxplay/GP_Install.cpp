#include "tools/gfxplay/GP_Install.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/spoolhost/SpoolHost.h"
#include "platform/store/Printers.h"
#include "settings/ddd/DDD_File.h"

namespace {

// The data file's sections that name files of the driver folder.
constexpr uint32_t kSectionColourLoader = 21, kSectionStringModules = 35, kSectionLibraries = 36;
// Places in the library list: the device-communication library, the raster
// library and the engine resources.
constexpr uint16_t kLibraryDevComm = 0, kLibraryRaster = 6, kLibraryEngine = 7;
constexpr uint32_t kHeaderTextBytes = 64;

// A text of the file's header (the model's or the linked file's name).
std::u16string HeaderText(DDD_FILE* file, uint32_t offset) {
  char raw[kHeaderTextBytes + 1] = {};
  if (ddd_Seek(file, 0, offset) != DDD_OK || ddd_Read(file, raw, kHeaderTextBytes) != DDD_OK) return u"";
  std::u16string text;
  if (!CP_ToWide(GetACP(), std::string_view(raw, std::strlen(raw)), &text)) return u"";
  return text;
}

std::u16string SectionText(DDD_FILE* file, uint32_t id, uint16_t index) {
  char16_t* text = ddd_GetSectionStringAlloc(file, id, index);
  if (text == nullptr) return u"";
  std::u16string out(text);
  GlobalFree(text);
  return out;
}

// A name the driver takes from its own folder: a plain file name (a path
// is the machine's, not the package's).
void AddPlain(std::vector<std::u16string>* files, const std::u16string& name) {
  if (!name.empty() && ddd_IsPlainFileName(name.c_str())) files->push_back(name);
}

// The raster library's name holds "?S" where the driver puts "zd" for the
// library itself and "I" for its spool writer.
void AddRasterLibraries(std::vector<std::u16string>* files, const std::u16string& name) {
  const size_t mark = name.rfind(u'?');
  if (mark == std::u16string::npos) return AddPlain(files, name);
  std::u16string library = name, writer = name;
  writer[mark] = u'I';
  if (mark + 1 < name.size() && (name[mark + 1] == u'S' || name[mark + 1] == u's')) library.replace(mark, 2, u"zd");
  AddPlain(files, library);
  AddPlain(files, writer);
}

}  // namespace

std::string GP_AbsoluteDir(const std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  const std::string dir = real != nullptr ? real : folder;
  std::free(real);
  return dir;
}

DWORD GP_ReadModelFiles(const std::u16string& dataFile, GP_MODEL_FILES* out) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  *out = GP_MODEL_FILES{};
  DDD_FILE file{};
  if (ddd_LoadFile(nullptr, dataFile.c_str(), &file, nullptr) != DDD_OK) return ERROR_FILE_NOT_FOUND;
  if (ddd_ReadHeaderVersion(&file) != DDD_OK) {
    ddd_CloseFile(&file);
    return ERROR_UNKNOWN_PRINTER_DRIVER;
  }
  out->model = HeaderText(&file, DDD_OFFSET_MODEL_NAME);
  out->files = {u"libvorgfx.so", u"libvorui.so", u"libvordm.so", u"vorres.krs"};
  AddPlain(&out->files, HeaderText(&file, DDD_OFFSET_LINKED_NAME));
  const uint16_t modules = ddd_GetSectionCount(&file, kSectionStringModules);
  for (uint16_t i = 0; i < modules; ++i) AddPlain(&out->files, SectionText(&file, kSectionStringModules, i));
  AddPlain(&out->files, SectionText(&file, kSectionColourLoader, 0));
  AddPlain(&out->files, SectionText(&file, kSectionLibraries, kLibraryDevComm));
  AddRasterLibraries(&out->files, SectionText(&file, kSectionLibraries, kLibraryRaster));
  AddPlain(&out->files, SectionText(&file, kSectionLibraries, kLibraryEngine));
  ddd_CloseFile(&file);
  return out->model.empty() ? ERROR_UNKNOWN_PRINTER_DRIVER : ERROR_SUCCESS;
}

std::u16string GP_MissingFile(const std::u16string& folder, const GP_MODEL_FILES& model) {
  std::u16string dir = folder;
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  for (const std::u16string& name : model.files) {
    std::string path;
    struct stat st {};
    if (!CP_Utf16ToUtf8(dir + name, &path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return name;
  }
  return u"";
}

DWORD GP_InstallPrinter(const std::u16string& driverName, const std::u16string& printer,
                        const std::u16string& folder, const std::u16string& dataFile, const char** failed,
                        const char16_t* dependentFiles) {
  std::u16string dir = folder;
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  const std::u16string driver = dir + u"libvorgfx.so";
  const std::u16string ui = dir + u"libvorui.so";
  DWORD r = STO_AddDriver({driverName.c_str(), nullptr, 3, driver.c_str(), dataFile.c_str(), ui.c_str(), nullptr,
                           dependentFiles, nullptr, nullptr});
  if (r != ERROR_SUCCESS) {
    *failed = "driver";
    return r;
  }
  SPH_RemovePrinter(printer.c_str());
  // Through the spooler, which tells the interface of the new printer.
  r = SPH_AddPrinter(printer.c_str(), driverName.c_str(), u"FILE:", PRINTER_ATTRIBUTE_LOCAL);
  if (r != ERROR_SUCCESS) *failed = "printer";
  return r;
}

DWORD GP_InstallModelPrinter(const std::u16string& printer, const std::u16string& folder,
                             const std::u16string& dataFile, const char** failed, std::u16string* missing) {
  GP_MODEL_FILES model;
  const DWORD read = GP_ReadModelFiles(dataFile, &model);
  if (read == ERROR_FILE_NOT_FOUND) {
    *failed = "data file";
    *missing = dataFile;
    return read;
  }
  if (read != ERROR_SUCCESS) {
    *failed = "model";
    return read;
  }
  *missing = GP_MissingFile(folder, model);
  if (!missing->empty()) {
    *failed = "driver folder";
    return ERROR_FILE_NOT_FOUND;
  }
  // The dependent files as the spooler keeps them: full paths, each ended,
  // then one more end.
  std::u16string dir = folder;
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  std::u16string dependent;
  for (size_t i = 2; i < model.files.size(); ++i) dependent += dir + model.files[i] + u'\0';
  dependent += u'\0';
  return GP_InstallPrinter(model.model, printer, folder, dataFile, failed, dependent.c_str());
}
