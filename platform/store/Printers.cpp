// Spooler-shaped calls over the settings store: printers, drivers, printer
// data and forms, plus the set-up calls of StoreAdmin.h.
#include "platform/store/Printers.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/store/StoreDb.h"

namespace {

using sto::Session;
using sto::Stmt;
using sto::Txn;

// The key behind GetPrinterDataW, SetPrinterDataW and DeletePrinterDataW, which take no key name
// and pass this one to the Ex calls.
constexpr char16_t kDefaultDataKey[] = u"PrinterDriverData";
// The uid of the access row that serves users without a row of their own. STO_SetPrinterAccess
// accepts it as the lowest uid, so it must stay below every real one.
constexpr long kEveryone = -1;

// Records the code and yields FALSE, so that a BOOL call can fail in one return statement. The
// printer-data and STO_ calls return their code directly and do not come through here.
BOOL Fail(DWORD code) {
  SetLastError(code);
  return 0;
}

// The name of the root key of a printer's data tree: id 7 gives the byte 1 followed by
// "printer:7". DataKey and STO_DeletePrinter must build it alike, or a deleted printer's data
// would not be found.
std::string PrinterRoot(int64_t printer) { return "\x01printer:" + std::to_string(printer); }

bool Utf8(const char16_t* text, std::string* out) { return sto::ToUtf8(text, out); }

// Gives the form in which names are matched against the lname and lenv columns. NULL is refused
// before its length is taken, and callers turn that false into their own invalid-name or
// invalid-parameter code.
bool Folded(const char16_t* text, std::string* out) {
  if (text == nullptr) return false;
  return sto::FoldedUtf8(std::u16string_view(text, CP_WideLength(text)), out);
}

// Lays out an information record followed by its texts in a caller's block.
class Packer {
 public:
  // The count starts behind the fixed record (or array of records), so the first text lands right
  // after it.
  Packer(BYTE* buffer, DWORD size, size_t head) : buf_(buffer), size_(size), used_(head) {}
  // Reserves room for a text and answers where it goes (NULL while only
  // measuring or when the text is absent).
  LPWSTR Text(const std::string& utf8, bool present = true) {
    // An absent text takes no room and leaves a NULL pointer. A present but empty one still takes
    // its two-byte terminator and gets a real address.
    if (!present) return nullptr;
    const std::u16string w = sto::ToUtf16(utf8);
    // The size counts the terminator: "RAW" takes (3 + 1) * 2 = 8 bytes.
    return static_cast<LPWSTR>(Put(w.data(), (w.size() + 1) * sizeof(char16_t), alignof(char16_t),
                                   true));
  }
  // Copies a list of texts whose terminators are already part of the stored bytes, as
  // STO_AddDriver saves them, so none is added here.
  LPWSTR Multi(const std::vector<uint8_t>& utf16) {
    if (utf16.empty()) return nullptr;
    return static_cast<LPWSTR>(Put(utf16.data(), utf16.size(), alignof(char16_t), false));
  }
  // Places a binary block such as a device mode at a multiple of 8 within the buffer, since its
  // reader will treat it as a structure.
  void* Bytes(const std::vector<uint8_t>& data) {
    if (data.empty()) return nullptr;
    return Put(data.data(), data.size(), 8, false);
  }
  size_t needed() const { return used_; }
  bool fits() const { return buf_ != nullptr && used_ <= size_; }

 private:
  // Appends n bytes at the next aligned offset and answers their address, or NULL when there is no
  // buffer or no room. The alignment is that of the offset, so it holds for the address only if
  // the caller's buffer starts aligned too.
  void* Put(const void* data, size_t n, size_t align, bool terminated) {
    // Rounds up to a multiple of align: with 26 bytes used and an alignment of 8, (26 + 7) / 8 * 8
    // = 32.
    used_ = (used_ + align - 1) / align * align;
    void* at = nullptr;
    if (buf_ != nullptr && used_ + n <= size_) {
      at = buf_ + used_;
      // For a terminated text n includes the terminator, which is not copied from the source but
      // written as two zero bytes below.
      std::memcpy(at, data, terminated ? n - sizeof(char16_t) : n);
      if (terminated) std::memset(static_cast<BYTE*>(at) + n - sizeof(char16_t), 0, sizeof(char16_t));
    }
    // Advances even when nothing was copied; that is how the measuring pass arrives at the full
    // size.
    used_ += n;
    return at;
  }
  BYTE* buf_;
  DWORD size_;
  size_t used_;
};

// Runs fill twice: first to measure, then into the caller's block.
template <typename Fill>
BOOL PackOut(BYTE* buffer, DWORD size, DWORD* needed, size_t head, Fill fill) {
  // Without needed the caller could not learn the size, so this is refused before anything is
  // measured.
  if (needed == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // In this pass fill gets a NULL record and must not write to it. It has to make the same Packer
  // calls in the same order both times, or the measured size would not match what the second pass
  // lays out.
  Packer measure(nullptr, 0, head);
  fill(measure, nullptr);
  *needed = static_cast<DWORD>(measure.needed());
  // By now *needed holds the full size, so a caller can ask with no buffer, allocate and ask
  // again. A NULL buffer fails here whatever size says.
  if (buffer == nullptr || size < measure.needed()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // Zeroes just the fixed part, so members that fill leaves alone read as 0 or NULL. The texts
  // behind it are written whole by the Packer.
  std::memset(buffer, 0, head);
  Packer real(buffer, size, head);
  fill(real, buffer);
  return 1;
}

// One row of the printers table with its texts in UTF-8, read once so that the fill functions can
// run twice over it without another query. An empty devmode means that the printer has no default
// of its own.
struct PrinterRow {
  int64_t id = 0;
  std::string name, driver, port, comment, location;
  bool hasComment = false, hasLocation = false;
  DWORD attributes = 0, status = 0;
  std::vector<uint8_t> devmode;
};

// Fills *row from the printer's row and is false when the id has none. The column numbers below
// count from 0 in the order of the SELECT list, so the two must be changed together.
bool LoadPrinter(Session& s, int64_t id, PrinterRow* row) {
  Stmt q(s, "SELECT name, driver, port, comment, location, attributes, devmode, status"
            " FROM printers WHERE id=?1");
  q.Bind(1, id);
  if (q.Step() != SQLITE_ROW) return false;
  row->id = id;
  row->name = q.Text(0);
  row->driver = q.Text(1);
  row->port = q.Text(2);
  row->hasComment = !q.IsNull(3);
  row->comment = q.Text(3);
  row->hasLocation = !q.IsNull(4);
  row->location = q.Text(4);
  row->attributes = static_cast<DWORD>(q.Int(5));
  row->devmode = q.Blob(6);
  row->status = static_cast<DWORD>(q.Int(7));
  return true;
}

// The printer behind a handle that carries at least `needs`; 0 with the
// error code in *err otherwise.
int64_t Printer(Session& s, HANDLE handle, DWORD needs, DWORD* err) {
  // The checks run from the handle to the store to the rights to the row, and the first that fails
  // decides the error code.
  sto::PrinterHandle h{};
  if (!sto::FindPrinterHandle(handle, &h)) {
    *err = ERROR_INVALID_HANDLE;
    return 0;
  }
  if (!s.ok()) {
    *err = ERROR_PATH_NOT_FOUND;
    return 0;
  }
  // Each bit of needs must be among the rights recorded when the handle was opened; needs of 0
  // lets any open handle through. Since the recorded rights are used, a later STO_SetPrinterAccess
  // does not change what an open handle may do.
  if ((h.rights & needs) != needs) {
    *err = ERROR_ACCESS_DENIED;
    return 0;
  }
  Stmt q(s, "SELECT 1 FROM printers WHERE id=?1");
  q.Bind(1, h.printer);
  if (q.Step() != SQLITE_ROW) {
    *err = ERROR_INVALID_HANDLE;  // the printer was deleted meanwhile
    return 0;
  }
  return h.printer;
}

// Works out the rights of a user on a printer from two kinds of access row, the user's own and the
// one for everyone. With neither the result is 0, and OpenPrinterW then refuses any access.
DWORD Granted(Session& s, int64_t printer, long uid) {
  Stmt q(s, "SELECT uid, rights FROM access WHERE printer=?1 AND (uid=?2 OR uid=?3)");
  q.Bind(1, printer).Bind(2, int64_t{uid}).Bind(3, int64_t{kEveryone});
  DWORD mine = 0, everyone = 0;
  bool listed = false;
  while (q.Step() == SQLITE_ROW) {
    if (q.Int(0) == uid) {
      // A row of the user's own replaces the rights of everyone and is not added to them, so it
      // can also take rights away. A row with rights 0 still counts as listed.
      mine = static_cast<DWORD>(q.Int(1));
      listed = true;
    } else {
      everyone = static_cast<DWORD>(q.Int(1));
    }
  }
  // Administering a printer writes the machine store, which only its owner
  // may: everyone else is held to what leaves it as it is.
  const DWORD rights = listed ? mine : everyone;
  // Rights other than PRINTER_ACCESS_ADMINISTER pass through unchanged, so a user who cannot write
  // the store can still open a printer for use or reading.
  return s.writable() ? rights : rights & ~DWORD{PRINTER_ACCESS_ADMINISTER};
}

// The key of the printer-data tree that keyName names (created when asked).
// 0 when it does not exist or cannot be made.
int64_t DataKey(Session& s, int64_t printer, const char16_t* keyName, bool create) {
  int64_t id = sto::RootKey(s, PrinterRoot(printer));
  if (id == 0) return 0;
  for (const auto& part : sto::SplitPath(keyName)) {
    std::string name, folded;
    if (!sto::ToUtf8(part, &name) || !sto::FoldedUtf8(part, &folded)) return 0;
    // Keys are found by their folded name but added with the spelling given, so the first spelling
    // used is the one that stays.
    int64_t child = sto::FindChild(s, id, folded);
    if (child == 0 && create) child = sto::AddChild(s, id, name, folded);
    if (child == 0) return 0;
    id = child;
  }
  return id;
}

// A path without parts is refused because DataKey would answer the printer's root key for it, and
// DeletePrinterKeyW would then delete all of the printer's data.
bool ValidKeyName(const char16_t* keyName) {
  return keyName != nullptr && !sto::SplitPath(keyName).empty();
}

// A form as stored: cx and cy are the sheet size, and l, t, r and b the edges of its imageable
// area, in the units of FORM_INFO_1W, which are copied without conversion.
struct FormRow {
  std::string name;
  DWORD flags;
  LONG cx, cy, l, t, r, b;
};

// Used by GetFormW for one record and by EnumFormsW for each of an array; f is NULL while PackOut
// is measuring.
void FillForm(Packer& p, FORM_INFO_1W* f, const FormRow& row) {
  // The name is requested before the NULL check so that its size is counted in the measuring pass.
  LPWSTR name = p.Text(row.name);
  if (f == nullptr) return;
  f->Flags = row.flags;
  f->pName = name;
  f->Size = {row.cx, row.cy};
  f->ImageableArea = {row.l, row.t, row.r, row.b};
}

// Expects the columns name, flags, cx, cy, l, t, r, b in this order; EnumFormsW, GetFormW and
// SetFormW each select them so.
bool ReadForm(const Stmt& q, FormRow* row) {
  row->name = q.Text(0);
  row->flags = static_cast<DWORD>(q.Int(1));
  row->cx = static_cast<LONG>(q.Int(2));
  row->cy = static_cast<LONG>(q.Int(3));
  row->l = static_cast<LONG>(q.Int(4));
  row->t = static_cast<LONG>(q.Int(5));
  row->r = static_cast<LONG>(q.Int(6));
  row->b = static_cast<LONG>(q.Int(7));
  return true;
}

// The sheet must have a positive size, and the imageable area must be non-empty and lie within it.
// On a sheet 2100 wide, left 0 and right 2100 pass, while right 2101 or left equal to right fails.
// f must not be NULL; callers test that first.
bool ValidFormGeometry(const FORM_INFO_1W* f) {
  return f->Size.cx > 0 && f->Size.cy > 0 && f->ImageableArea.left >= 0 &&
         f->ImageableArea.top >= 0 && f->ImageableArea.left < f->ImageableArea.right &&
         f->ImageableArea.top < f->ImageableArea.bottom && f->ImageableArea.right <= f->Size.cx &&
         f->ImageableArea.bottom <= f->Size.cy;
}

// Copies a device mode as raw bytes, or gives an empty vector for NULL. The length comes from the
// record itself: its public size plus the driver's private bytes behind it.
std::vector<uint8_t> DevmodeBytes(const void* devmode) {
  if (devmode == nullptr) return {};
  const auto* b = static_cast<const BYTE*>(devmode);
  // Both lengths are 16-bit little-endian words, put together byte by byte so that the block needs
  // no alignment. Size bytes DC 00 (220) and extra bytes 10 01 (272) make 492.
  const size_t n = size_t{static_cast<uint16_t>(b[kDevmodeSizeOffset] | (b[kDevmodeSizeOffset + 1] << 8))} +
                   static_cast<uint16_t>(b[kDevmodeExtraOffset] | (b[kDevmodeExtraOffset + 1] << 8));
  return std::vector<uint8_t>(b, b + n);
}

// Each user's default device modes live in the user's own store, one value
// a printer, named by the printer.
constexpr char16_t kUserDevmodeKey[] = u"Printers\\DevModePerUser";

std::u16string WideName(const std::string& utf8) {
  std::u16string w;
  CP_Utf8ToUtf16(utf8, &w);
  return w;
}

// The user's default of the printer; empty when there is none (or it
// cannot be read, which a print takes as none).
std::vector<uint8_t> UserDevmode(const std::string& printer) {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kUserDevmodeKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  const std::u16string name = WideName(printer);
  DWORD type = 0, size = 0;
  std::vector<uint8_t> out;
  // The first query passes no data pointer and fetches just type and size. A value of another
  // type, or one outside the accepted size range, counts as no default.
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY &&
      size >= kDevmodeMinSize && size <= kDevmodeMaxStored) {
    out.resize(size);
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, out.data(), &size) != ERROR_SUCCESS ||
        DevmodeBytes(out.data()).size() != size)
      out.clear();
  }
  RegCloseKey(key);
  return out;
}

// Stores the user's default for the printer, or removes it when devmode is NULL. The result is a
// registry error code, which SetPrinterW passes on as the last error.
DWORD SetUserDevmode(const std::string& printer, const std::vector<uint8_t>* devmode) {
  HKEY key = 0;
  // The key is created only to store something; for a removal it is merely opened, so clearing a
  // default that was never set leaves no empty key behind.
  LONG r = devmode != nullptr
               ? RegCreateKeyExW(HKEY_CURRENT_USER, kUserDevmodeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
               : RegOpenKeyExW(HKEY_CURRENT_USER, kUserDevmodeKey, 0, KEY_ALL_ACCESS, &key);
  // When removing, a missing key means there was nothing to remove, which is success; the missing
  // value below is treated the same way.
  if (r != ERROR_SUCCESS) return devmode == nullptr && r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(r);
  const std::u16string name = WideName(printer);
  if (devmode != nullptr) {
    r = RegSetValueExW(key, name.c_str(), 0, REG_BINARY, devmode->data(), static_cast<DWORD>(devmode->size()));
  } else {
    r = RegDeleteValueW(key, name.c_str());
    if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return static_cast<DWORD>(r);
}

// The device mode a caller hands over, or none; false when it is not one.
bool GivenDevmode(const DEVMODEW* devmode, std::vector<uint8_t>* out) {
  out->clear();
  // NULL is a valid answer with an empty result. SetPrinterW reads that as a request to clear the
  // default.
  if (devmode == nullptr) return true;
  *out = DevmodeBytes(devmode);
  return out->size() >= kDevmodeMinSize && out->size() <= kDevmodeMaxStored;
}

}  // namespace

// Finds the printer by its folded name, checks the requested access against Granted and issues a
// handle carrying that access. Of defaults only DesiredAccess is read. *printer is set to 0 first,
// so it holds no stale handle after a later failure.
BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* defaults) {
  if (printer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *printer = 0;
  std::string folded;
  if (!Folded(name, &folded)) return Fail(ERROR_INVALID_PRINTER_NAME);
  Session s;
  if (!s.ok()) return Fail(ERROR_PATH_NOT_FOUND);
  Stmt q(s, "SELECT id FROM printers WHERE lname=?1");
  q.Bind(1, folded);
  if (q.Step() != SQLITE_ROW) return Fail(ERROR_INVALID_PRINTER_NAME);
  const int64_t id = q.Int(0);
  // No defaults and a DesiredAccess of 0 both mean plain use of the printer.
  DWORD desired = defaults != nullptr ? defaults->DesiredAccess : 0;
  if (desired == 0) desired = PRINTER_ACCESS_USE;
  const DWORD granted = Granted(s, id, sto::CurrentUser());
  // One requested bit that is not granted fails the whole call; access is not silently reduced.
  // Asking for use and administer with only use granted leaves the administer bit over and is
  // denied.
  if ((desired & ~granted) != 0) return Fail(ERROR_ACCESS_DENIED);
  // The handle records what was asked for, not all that was granted. An administrator who opens a
  // printer for use alone cannot change it through that handle.
  const HANDLE h = sto::AddPrinterHandle({id, desired});
  if (h == 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  *printer = h;
  return 1;
}

BOOL ClosePrinter(HANDLE printer) {
  return sto::RemovePrinterHandle(printer) ? 1 : Fail(ERROR_INVALID_HANDLE);
}

// Reads the printer's row once and lays it out for the level asked. No particular right is
// required, so any valid handle may read.
BOOL GetPrinterW(HANDLE handle, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) {
  if (level != 1 && level != 2 && level != 5 && level != 8 && level != 9) return Fail(ERROR_INVALID_LEVEL);
  Session s;
  DWORD err = 0;
  const int64_t id = Printer(s, handle, 0, &err);
  if (id == 0) return Fail(err);
  PrinterRow row;
  if (!LoadPrinter(s, id, &row)) return Fail(ERROR_READ_FAULT);
  // Levels 8 and 9 share one record holding a single device-mode pointer: 8 gives the printer's
  // default, 9 the current user's. Without a default the call still succeeds, with a NULL pointer
  // and just the record in the size.
  if (level == 8 || level == 9) {
    const std::vector<uint8_t> mode = level == 8 ? row.devmode : UserDevmode(row.name);
    return PackOut(buffer, size, needed, sizeof(PRINTER_INFO_9W), [&](Packer& p, BYTE* out) {
      void* devmode = mode.empty() ? nullptr : p.Bytes(mode);
      if (out != nullptr) reinterpret_cast<PRINTER_INFO_9W*>(out)->pDevMode = static_cast<DEVMODEW*>(devmode);
    });
  }
  // Level 2 reports the device mode in effect for the caller, so the user's own default, if there
  // is one, takes the place of the printer's. This changes the local row alone, not the store.
  if (level == 2) {
    std::vector<uint8_t> user = UserDevmode(row.name);
    if (!user.empty()) row.devmode.swap(user);
  }
  if (level == 1) {
    return PackOut(buffer, size, needed, sizeof(PRINTER_INFO_1W), [&](Packer& p, BYTE* out) {
      auto* info = reinterpret_cast<PRINTER_INFO_1W*>(out);
      // The description is made up, not stored: printer "Office" with driver "Laser" and an empty
      // location gives "Office,Laser,".
      LPWSTR desc = p.Text(row.name + "," + row.driver + "," + row.location);
      LPWSTR name = p.Text(row.name);
      LPWSTR comment = p.Text(row.comment);
      // The texts have to be requested above this return, or the measuring pass would miss them
      // and report too small a size. The other levels follow the same order.
      if (info == nullptr) return;
      info->Flags = PRINTER_ENUM_LOCAL;
      info->pDescription = desc;
      info->pName = name;
      info->pComment = comment;
    });
  }
  if (level == 5) {
    return PackOut(buffer, size, needed, sizeof(PRINTER_INFO_5W), [&](Packer& p, BYTE* out) {
      auto* info = reinterpret_cast<PRINTER_INFO_5W*>(out);
      LPWSTR name = p.Text(row.name);
      LPWSTR port = p.Text(row.port);
      if (info == nullptr) return;
      info->pPrinterName = name;
      info->pPortName = port;
      info->Attributes = row.attributes;
      // Both timeouts are fixed answers, the same for every printer; the row has no columns for
      // them.
      info->DeviceNotSelectedTimeout = 15000;
      info->TransmissionRetryTimeout = 45000;
    });
  }
  return PackOut(buffer, size, needed, sizeof(PRINTER_INFO_2W), [&](Packer& p, BYTE* out) {
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(out);
    LPWSTR name = p.Text(row.name);
    // Share name, separator file and parameters are not stored. They are given as empty texts so
    // that callers get a readable pointer and not NULL.
    LPWSTR share = p.Text("");
    LPWSTR port = p.Text(row.port);
    LPWSTR driver = p.Text(row.driver);
    LPWSTR comment = p.Text(row.comment);
    LPWSTR location = p.Text(row.location);
    LPWSTR sep = p.Text("");
    LPWSTR proc = p.Text("winprint");
    LPWSTR type = p.Text("RAW");
    LPWSTR params = p.Text("");
    void* devmode = row.devmode.empty() ? nullptr : p.Bytes(row.devmode);
    if (info == nullptr) return;
    // Members of the record that are not assigned below stay 0 or NULL from the clearing in
    // PackOut.
    info->pPrinterName = name;
    info->pShareName = share;
    info->pPortName = port;
    info->pDriverName = driver;
    info->pComment = comment;
    info->pLocation = location;
    info->pDevMode = static_cast<DEVMODEW*>(devmode);
    info->pSepFile = sep;
    info->pPrintProcessor = proc;
    info->pDatatype = type;
    info->pParameters = params;
    info->Attributes = row.attributes;
    info->Priority = 1;
    info->DefaultPriority = 1;
    info->Status = row.status;
  });
}

// Changes the printer itself (levels 2 and 8) or the calling user's default device mode (level 9).
// The last parameter, the command, is ignored.
BOOL SetPrinterW(HANDLE handle, DWORD level, BYTE* info, DWORD) {
  if (level != 2 && level != 8 && level != 9) return Fail(ERROR_INVALID_LEVEL);
  if (info == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (level == 8 || level == 9) {
    std::vector<uint8_t> mode;
    // The device mode is checked before a session is opened, so a malformed one is refused
    // whatever the handle is.
    if (!GivenDevmode(reinterpret_cast<const PRINTER_INFO_9W*>(info)->pDevMode, &mode))
      return Fail(ERROR_INVALID_PARAMETER);
    Session s;
    DWORD err = 0;
    // A user's own default needs no right beyond the handle's; the
    // printer's default is its administrator's.
    const int64_t id = Printer(s, handle, level == 8 ? PRINTER_ACCESS_ADMINISTER : 0, &err);
    if (id == 0) return Fail(err);
    if (level == 9) {
      // The row is needed for its name, because the user's default is filed under the printer's
      // name and not its id.
      PrinterRow row;
      if (!LoadPrinter(s, id, &row)) return Fail(ERROR_READ_FAULT);
      err = SetUserDevmode(row.name, mode.empty() ? nullptr : &mode);
      return err == ERROR_SUCCESS ? 1 : Fail(err);
    }
    Txn t(s);
    Stmt q(s, "UPDATE printers SET devmode=?2 WHERE id=?1");
    q.Bind(1, id);
    // No device mode clears the printer's default by storing NULL.
    if (mode.empty()) q.BindNull(2);
    else q.BindBlob(2, mode.data(), mode.size());
    if (!t.ok() || !q.Run() || !t.Commit()) return Fail(ERROR_WRITE_FAULT);
    return 1;
  }
  const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info);
  std::string port, comment, location;
  // A printer cannot be left without a port, so an empty port name is refused, while comment and
  // location may be empty.
  if (!Utf8(p2->pPortName, &port) || !Utf8(p2->pComment, &comment) ||
      !Utf8(p2->pLocation, &location) || port.empty())
    return Fail(ERROR_INVALID_PARAMETER);
  const std::vector<uint8_t> devmode = DevmodeBytes(p2->pDevMode);
  // At level 2 a NULL device mode is allowed and leaves the stored one as it is, unlike level 8,
  // where it clears it.
  if (p2->pDevMode != nullptr && devmode.size() < kDevmodeMinSize) return Fail(ERROR_INVALID_PARAMETER);
  Session s;
  DWORD err = 0;
  const int64_t id = Printer(s, handle, PRINTER_ACCESS_ADMINISTER, &err);
  if (id == 0) return Fail(err);
  Txn t(s);
  // The statement without ?6 keeps the stored device mode. Printer name and driver name are not
  // among the updated columns, so different names in the record have no effect and raise no error.
  Stmt q(s, p2->pDevMode != nullptr
                ? "UPDATE printers SET port=?2, comment=?3, location=?4, attributes=?5, devmode=?6 WHERE id=?1"
                : "UPDATE printers SET port=?2, comment=?3, location=?4, attributes=?5 WHERE id=?1");
  q.Bind(1, id).Bind(2, port).Bind(3, comment).Bind(4, location).Bind(5, int64_t{p2->Attributes});
  // Must follow the same condition as the choice of statement above, since the shorter one has no
  // ?6.
  if (p2->pDevMode != nullptr) q.BindBlob(6, devmode.data(), devmode.size());
  if (!t.ok() || !q.Run() || !t.Commit()) return Fail(ERROR_WRITE_FAULT);
  return 1;
}

// Goes from the handle to the printer's row, then by driver name and environment to the drivers
// table. Levels 1 to 3 are answered from that single row.
BOOL GetPrinterDriverW(HANDLE handle, LPCWSTR environment, DWORD level, BYTE* buffer, DWORD size,
                       DWORD* needed) {
  if (level < 1 || level > 3) return Fail(ERROR_INVALID_LEVEL);
  std::string env;
  // NULL stands for the host's own environment; any other name is matched folded against lenv.
  if (!Folded(environment != nullptr ? environment : kPrinterEnvironment, &env))
    return Fail(ERROR_INVALID_PARAMETER);
  Session s;
  DWORD err = 0;
  const int64_t id = Printer(s, handle, 0, &err);
  if (id == 0) return Fail(err);
  PrinterRow row;
  if (!LoadPrinter(s, id, &row)) return Fail(ERROR_READ_FAULT);
  std::string driverFolded;
  // The printers table holds the driver's name as it was given, so it has to be folded here to
  // match lname.
  if (!sto::FoldedUtf8(sto::ToUtf16(row.driver), &driverFolded)) return Fail(ERROR_READ_FAULT);
  Stmt q(s, "SELECT name, env, version, driver_path, data_file, config_file, help_file, dependent,"
            " monitor, datatype FROM drivers WHERE lname=?1 AND lenv=?2");
  q.Bind(1, driverFolded).Bind(2, env);
  // STO_AddPrinter does not check that the driver exists, so a printer can reach this point with a
  // driver name that has no row, or none for this environment.
  if (q.Step() != SQLITE_ROW) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  const std::string name = q.Text(0), envName = q.Text(1), path = q.Text(3), data = q.Text(4),
                    config = q.Text(5), help = q.Text(6), monitor = q.Text(8), type = q.Text(9);
  // These keep a NULL column apart from an empty text: the first becomes a NULL pointer in the
  // level 3 record, the second a pointer to an empty text.
  const bool hasHelp = !q.IsNull(6), hasMonitor = !q.IsNull(8), hasType = !q.IsNull(9);
  const std::vector<uint8_t> dependent = q.Blob(7);
  const auto version = static_cast<DWORD>(q.Int(2));
  if (level == 1) {
    return PackOut(buffer, size, needed, sizeof(DRIVER_INFO_1W), [&](Packer& p, BYTE* out) {
      LPWSTR n = p.Text(name);
      if (out != nullptr) reinterpret_cast<DRIVER_INFO_1W*>(out)->pName = n;
    });
  }
  const size_t head = level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W);
  // Builds a level 3 record in a local for either level and copies only the first head bytes of
  // it, which for level 2 is the shorter record.
  return PackOut(buffer, size, needed, head, [&](Packer& p, BYTE* out) {
    DRIVER_INFO_3W d{};
    d.cVersion = version;
    d.pName = p.Text(name);
    d.pEnvironment = p.Text(envName);
    d.pDriverPath = p.Text(path);
    d.pDataFile = p.Text(data);
    d.pConfigFile = p.Text(config);
    // Level 2 must not request these texts, or its size would include data that its record has no
    // pointers for.
    if (level == 3) {
      d.pHelpFile = p.Text(help, hasHelp);
      d.pDependentFiles = p.Multi(dependent);
      d.pMonitorName = p.Text(monitor, hasMonitor);
      d.pDefaultDataType = p.Text(type, hasType);
    }
    // DRIVER_INFO_2W is the first six members of DRIVER_INFO_3W.
    static_assert(offsetof(DRIVER_INFO_3W, pConfigFile) == offsetof(DRIVER_INFO_2W, pConfigFile),
                  "driver information levels share their head");
    if (out != nullptr) std::memcpy(out, &d, head);
  });
}

// Reads one value below the named key. A NULL valueName is taken as the empty name. Errors come
// back as the result, not through the last error.
DWORD GetPrinterDataExW(HANDLE handle, LPCWSTR keyName, LPCWSTR valueName, DWORD* type, BYTE* data,
                        DWORD size, DWORD* needed) {
  std::string folded;
  if (!ValidKeyName(keyName) || needed == nullptr ||
      !sto::FoldedUtf8(valueName == nullptr ? std::u16string_view()
                                            : std::u16string_view(valueName, CP_WideLength(valueName)),
                       &folded))
    return ERROR_INVALID_PARAMETER;
  Session s;
  DWORD err = 0;
  const int64_t id = Printer(s, handle, 0, &err);
  if (id == 0) return err;
  const int64_t key = DataKey(s, id, keyName, false);
  if (key == 0) return ERROR_FILE_NOT_FOUND;
  // Tested before the value is looked up, so a user who cannot write the store gets the same
  // answer whether or not a secret value is present under this key.
  if (sto::IsSecretValue(s, folded) && !s.writable()) return ERROR_ACCESS_DENIED;
  sto::Value v;
  if (!sto::GetValue(s, key, folded, &v)) return ERROR_FILE_NOT_FOUND;
  // Type and size are given before the buffer is judged. A call with size 0 thus gets
  // ERROR_MORE_DATA along with what it must allocate, while a value of zero length succeeds at
  // once.
  if (type != nullptr) *type = v.type;
  *needed = static_cast<DWORD>(v.data.size());
  if (size < v.data.size()) return ERROR_MORE_DATA;
  if (data == nullptr && !v.data.empty()) return ERROR_INVALID_PARAMETER;
  if (!v.data.empty()) std::memcpy(data, v.data.data(), v.data.size());
  return ERROR_SUCCESS;
}

// Stores a value and creates the missing keys of its path. The handle must have been opened with
// PRINTER_ACCESS_ADMINISTER.
DWORD SetPrinterDataExW(HANDLE handle, LPCWSTR keyName, LPCWSTR valueName, DWORD type,
                        const BYTE* data, DWORD size) {
  std::string plain, folded;
  const std::u16string_view v = valueName == nullptr
                                    ? std::u16string_view()
                                    : std::u16string_view(valueName, CP_WideLength(valueName));
  // data may be NULL only together with size 0, and a REG_DWORD must be exactly 4 bytes; other
  // types are not checked against their size.
  if (!ValidKeyName(keyName) || (data == nullptr && size != 0) || !sto::ToUtf8(v, &plain) ||
      !sto::FoldedUtf8(v, &folded) || (type == REG_DWORD && size != 4))
    return ERROR_INVALID_PARAMETER;
  Session s;
  DWORD err = 0;
  const int64_t id = Printer(s, handle, PRINTER_ACCESS_ADMINISTER, &err);
  if (id == 0) return err;
  Txn t(s);
  if (!t.ok()) return ERROR_WRITE_FAULT;
  // Runs inside the transaction so that newly made keys and the value are committed together.
  const int64_t key = DataKey(s, id, keyName, true);
  if (key == 0 || !sto::SetValue(s, key, plain, folded, type, data, size) || !t.Commit())
    return ERROR_WRITE_FAULT;
  return ERROR_SUCCESS;
}

DWORD DeletePrinterDataExW(HANDLE handle, LPCWSTR keyName, LPCWSTR valueName) {
  std::string folded;
  if (!ValidKeyName(keyName) ||
      !sto::FoldedUtf8(valueName == nullptr ? std::u16string_view()
                                            : std::u16string_view(valueName, CP_WideLength(valueName)),
                       &folded))
    return ERROR_INVALID_PARAMETER;
  Session s;
  DWORD err = 0;
  const int64_t id = Printer(s, handle, PRINTER_ACCESS_ADMINISTER, &err);
  if (id == 0) return err;
  Txn t(s);
  if (!t.ok()) return ERROR_WRITE_FAULT;
  const int64_t key = DataKey(s, id, keyName, false);
  if (key == 0) return ERROR_FILE_NOT_FOUND;
  // A negative result is a store error, 1 means that a value was removed, and anything else that
  // there was none. The last case still commits and is then reported as ERROR_FILE_NOT_FOUND.
  const int r = sto::DeleteValue(s, key, folded);
  if (r < 0 || !t.Commit()) return ERROR_WRITE_FAULT;
  return r == 1 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

DWORD DeletePrinterKeyW(HANDLE handle, LPCWSTR keyName) {
  if (!ValidKeyName(keyName)) return ERROR_INVALID_PARAMETER;
  Session s;
  DWORD err = 0;
  const int64_t id = Printer(s, handle, PRINTER_ACCESS_ADMINISTER, &err);
  if (id == 0) return err;
  Txn t(s);
  if (!t.ok()) return ERROR_WRITE_FAULT;
  const int64_t key = DataKey(s, id, keyName, false);
  if (key == 0) return ERROR_FILE_NOT_FOUND;
  // The key goes together with everything below it, in one transaction.
  if (!sto::DeleteTree(s, key) || !t.Commit()) return ERROR_WRITE_FAULT;
  return ERROR_SUCCESS;
}

namespace {

// Set through STO_SetPortServerFinder. While it is NULL, GetPrinterDataW answers every name from
// the store.
STO_PortServerFinder g_portServerFinder = nullptr;

// Matches the exact capitals "LM_"; "lm_" is left to the store. The tests stop at the first
// difference, so a name shorter than three characters is not read past its end.
bool IsMonitorValue(LPCWSTR name) {
  return name != nullptr && name[0] == u'L' && name[1] == u'M' && name[2] == u'_';
}

// The monitor's answer in the store's terms: it reports an answer as FALSE
// with ERROR_INVALID_PARAMETER and a short buffer as FALSE with
// ERROR_INSUFFICIENT_BUFFER, each with the size.  Any other outcome leaves
// the name to the store.
bool AskPortServer(HANDLE printer, LPCWSTR valueName, DWORD* type, BYTE* data, DWORD size, DWORD* needed,
                   DWORD* result) {
  // One copy serves both the NULL test and the call further down.
  const STO_PortServerFinder finder = g_portServerFinder;
  if (finder == nullptr || !IsMonitorValue(valueName) || needed == nullptr) return false;
  std::u16string port;
  {
    // The session lives only in this block and has ended before the finder and the monitor are
    // called, so no store session is held while their code runs.
    Session s;
    DWORD err = 0;
    const int64_t id = Printer(s, printer, 0, &err);
    PrinterRow row;
    // A bad handle is not reported here. Returning false sends the call on to GetPrinterDataExW,
    // which finds the same error and returns it.
    if (id == 0 || !LoadPrinter(s, id, &row)) return false;
    port = sto::ToUtf16(row.port);
  }
  STO_PortServer server{};
  if (port.empty() || !finder(port.c_str(), &server) || server.getData == nullptr) return false;
  // The monitor's entry takes a writable text, so it gets a copy and not the caller's constant
  // name.
  std::u16string name(valueName, CP_WideLength(valueName));
  DWORD returned = 0;
  // Here the last error is part of the answer, so one left from an earlier call must not be
  // mistaken for it.
  SetLastError(0);
  // Without a buffer the monitor is told size 0, whatever the caller passed, so that it can only
  // report the size it needs.
  const BOOL ok = server.getData(server.port, 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(data),
                                 data != nullptr ? size : 0, &returned);
  const DWORD error = GetLastError();
  if (ok != 0 || (error != ERROR_INVALID_PARAMETER && error != ERROR_INSUFFICIENT_BUFFER)) return false;
  *needed = returned;
  // The monitor supplies no type, so its answers are always given as REG_BINARY.
  if (type != nullptr) *type = REG_BINARY;
  *result = error == ERROR_INVALID_PARAMETER ? ERROR_SUCCESS : ERROR_MORE_DATA;
  return true;
}

}  // namespace

// Replaces the finder used before; NULL switches the port servers off again.
void STO_SetPortServerFinder(STO_PortServerFinder finder) { g_portServerFinder = finder; }

DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD* type, BYTE* data, DWORD size,
                      DWORD* needed) {
  DWORD result = 0;
  // Once a monitor has answered, even with ERROR_MORE_DATA, its result is final. The store is
  // asked only when AskPortServer returns false.
  if (AskPortServer(printer, valueName, type, data, size, needed, &result)) return result;
  return GetPrinterDataExW(printer, kDefaultDataKey, valueName, type, data, size, needed);
}

DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, const BYTE* data,
                      DWORD size) {
  return SetPrinterDataExW(printer, kDefaultDataKey, valueName, type, data, size);
}

DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName) {
  return DeletePrinterDataExW(printer, kDefaultDataKey, valueName);
}

// Lists the whole forms table. The handle only has to be valid: forms are not kept per printer, so
// each printer gives the same list.
BOOL EnumFormsW(HANDLE handle, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                DWORD* returned) {
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (returned == nullptr || needed == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *returned = 0;
  Session s;
  DWORD err = 0;
  if (Printer(s, handle, 0, &err) == 0) return Fail(err);
  std::vector<FormRow> forms;
  // The comparison yields 0 or 1, so forms whose flags are 1 come first and the others after them,
  // each group in order of id.
  Stmt q(s, "SELECT name, flags, cx, cy, l, t, r, b FROM forms ORDER BY flags != 1, id");
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
    FormRow row{};
    ReadForm(q, &row);
    forms.push_back(row);
  }
  // A loop that ended for any reason but SQLITE_DONE has read only part of the table, and a
  // shortened list must not pass for a complete one.
  if (rc != SQLITE_DONE) return Fail(ERROR_READ_FAULT);
  // The fixed part is the whole array: with 3 forms the names begin after 3 * sizeof(FORM_INFO_1W)
  // bytes.
  const BOOL ok = PackOut(buffer, size, needed, forms.size() * sizeof(FORM_INFO_1W),
                          [&](Packer& p, BYTE* out) {
                            auto* f = reinterpret_cast<FORM_INFO_1W*>(out);
                            for (size_t i = 0; i < forms.size(); ++i)
                              FillForm(p, f == nullptr ? nullptr : f + i, forms[i]);
                          });
  // *returned stays 0 when the buffer is too small, so a caller does not walk records that were
  // never written.
  if (ok) *returned = static_cast<DWORD>(forms.size());
  return ok;
}

BOOL GetFormW(HANDLE handle, LPCWSTR formName, DWORD level, BYTE* buffer, DWORD size,
              DWORD* needed) {
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  std::string folded;
  if (!Folded(formName, &folded)) return Fail(ERROR_INVALID_FORM_NAME);
  Session s;
  DWORD err = 0;
  if (Printer(s, handle, 0, &err) == 0) return Fail(err);
  Stmt q(s, "SELECT name, flags, cx, cy, l, t, r, b FROM forms WHERE lname=?1");
  q.Bind(1, folded);
  if (q.Step() != SQLITE_ROW) return Fail(ERROR_INVALID_FORM_NAME);
  FormRow row{};
  ReadForm(q, &row);
  return PackOut(buffer, size, needed, sizeof(FORM_INFO_1W), [&](Packer& p, BYTE* out) {
    FillForm(p, reinterpret_cast<FORM_INFO_1W*>(out), row);
  });
}

// Adds a user form after checking its name and geometry. The Flags member of the given record is
// ignored; the row always gets FORM_USER.
BOOL AddFormW(HANDLE handle, DWORD level, BYTE* form) {
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  const auto* f = reinterpret_cast<const FORM_INFO_1W*>(form);
  std::string name, folded;
  if (f == nullptr || !Utf8(f->pName, &name) || !Folded(f->pName, &folded) || name.empty() ||
      !ValidFormGeometry(f))
    return Fail(ERROR_INVALID_PARAMETER);
  Session s;
  DWORD err = 0;
  if (Printer(s, handle, PRINTER_ACCESS_ADMINISTER, &err) == 0) return Fail(err);
  Txn t(s);
  if (!t.ok()) return Fail(ERROR_WRITE_FAULT);
  // Looks by folded name inside the transaction that also inserts. A name differing only in case
  // from an existing form, built-in or not, is therefore refused.
  Stmt exists(s, "SELECT 1 FROM forms WHERE lname=?1");
  exists.Bind(1, folded);
  if (exists.Step() == SQLITE_ROW) return Fail(ERROR_FILE_EXISTS);
  Stmt q(s, "INSERT INTO forms(name, lname, flags, cx, cy, l, t, r, b) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)");
  q.Bind(1, name).Bind(2, folded).Bind(3, int64_t{FORM_USER}).Bind(4, f->Size.cx).Bind(5, f->Size.cy)
      .Bind(6, f->ImageableArea.left).Bind(7, f->ImageableArea.top).Bind(8, f->ImageableArea.right)
      .Bind(9, f->ImageableArea.bottom);
  if (!q.Run() || !t.Commit()) return Fail(ERROR_WRITE_FAULT);
  return 1;
}

// Changes the geometry of the form called formName. The name and flags inside the record are not
// used, so this call cannot rename a form.
BOOL SetFormW(HANDLE handle, LPCWSTR formName, DWORD level, BYTE* form) {
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  const auto* f = reinterpret_cast<const FORM_INFO_1W*>(form);
  std::string folded;
  if (f == nullptr || !Folded(formName, &folded) || !ValidFormGeometry(f))
    return Fail(ERROR_INVALID_PARAMETER);
  Session s;
  DWORD err = 0;
  if (Printer(s, handle, PRINTER_ACCESS_ADMINISTER, &err) == 0) return Fail(err);
  Txn t(s);
  if (!t.ok()) return Fail(ERROR_WRITE_FAULT);
  Stmt q(s, "SELECT name, flags, cx, cy, l, t, r, b FROM forms WHERE lname=?1");
  q.Bind(1, folded);
  if (q.Step() != SQLITE_ROW) return Fail(ERROR_INVALID_FORM_NAME);
  FormRow row{};
  ReadForm(q, &row);
  const bool same = row.cx == f->Size.cx && row.cy == f->Size.cy && row.l == f->ImageableArea.left &&
                    row.t == f->ImageableArea.top && row.r == f->ImageableArea.right &&
                    row.b == f->ImageableArea.bottom;
  // A built-in form cannot be changed, but setting it to the values it already has succeeds
  // without writing, so a caller may write back what GetFormW gave it.
  if (row.flags == FORM_BUILTIN) return same ? 1 : Fail(ERROR_INVALID_PARAMETER);
  Stmt u(s, "UPDATE forms SET cx=?2, cy=?3, l=?4, t=?5, r=?6, b=?7 WHERE lname=?1");
  u.Bind(1, folded).Bind(2, f->Size.cx).Bind(3, f->Size.cy).Bind(4, f->ImageableArea.left)
      .Bind(5, f->ImageableArea.top).Bind(6, f->ImageableArea.right).Bind(7, f->ImageableArea.bottom);
  if (!u.Run() || !t.Commit()) return Fail(ERROR_WRITE_FAULT);
  return 1;
}

BOOL DeleteFormW(HANDLE handle, LPCWSTR formName) {
  std::string folded;
  if (!Folded(formName, &folded)) return Fail(ERROR_INVALID_FORM_NAME);
  Session s;
  DWORD err = 0;
  if (Printer(s, handle, PRINTER_ACCESS_ADMINISTER, &err) == 0) return Fail(err);
  Txn t(s);
  if (!t.ok()) return Fail(ERROR_WRITE_FAULT);
  Stmt q(s, "SELECT flags FROM forms WHERE lname=?1");
  q.Bind(1, folded);
  if (q.Step() != SQLITE_ROW) return Fail(ERROR_INVALID_FORM_NAME);
  // Built-in forms cannot be deleted; the row is read first so that this case and an unknown name
  // get different errors.
  if (q.Int(0) == FORM_BUILTIN) return Fail(ERROR_INVALID_PARAMETER);
  Stmt d(s, "DELETE FROM forms WHERE lname=?1");
  d.Bind(1, folded);
  if (!d.Run() || !t.Commit()) return Fail(ERROR_WRITE_FAULT);
  return 1;
}

// The installer's side.

DWORD STO_AddDriver(const STO_DriverSpec& d) {
  std::string name, folded, env, lenv, path, data, config, help, monitor, type;
  const char16_t* environment = d.environment != nullptr ? d.environment : kPrinterEnvironment;
  if (!Utf8(d.name, &name) || name.empty() || !Folded(d.name, &folded) || !Utf8(environment, &env) ||
      !Folded(environment, &lenv) || !Utf8(d.driverPath, &path) || !Utf8(d.dataFile, &data) ||
      !Utf8(d.configFile, &config) || !Utf8(d.helpFile, &help) || !Utf8(d.monitorName, &monitor) ||
      !Utf8(d.defaultDataType, &type))
    return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> dependent;
  if (d.dependentFiles != nullptr) {
    // Steps from text to text until it stands on the empty one that ends the list. For "a", "bc"
    // and the end mark it moves from 0 to 2 to 5, and (5 + 1) * 2 = 12 bytes are kept, final
    // terminator included.
    const char16_t* p = d.dependentFiles;
    while (*p != 0) p += CP_WideLength(p) + 1;
    const auto* b = reinterpret_cast<const uint8_t*>(d.dependentFiles);
    dependent.assign(b, b + (p - d.dependentFiles + 1) * sizeof(char16_t));
  }
  Session s;
  Txn t(s);
  if (!t.ok()) return t.error();
  Stmt q(s, "INSERT OR REPLACE INTO drivers(name, lname, env, lenv, version, driver_path, data_file,"
            " config_file, help_file, dependent, monitor, datatype)"
            " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)");
  q.Bind(1, name).Bind(2, folded).Bind(3, env).Bind(4, lenv).Bind(5, int64_t{d.version})
      .Bind(6, path).Bind(7, data).Bind(8, config);
  // Optional texts that were not given are stored as NULL, not as empty, so that GetPrinterDriverW
  // can hand back a NULL pointer for them at level 3.
  if (d.helpFile != nullptr) q.Bind(9, help); else q.BindNull(9);
  if (d.dependentFiles != nullptr) q.BindBlob(10, dependent.data(), dependent.size()); else q.BindNull(10);
  if (d.monitorName != nullptr) q.Bind(11, monitor); else q.BindNull(11);
  if (d.defaultDataType != nullptr) q.Bind(12, type); else q.BindNull(12);
  if (!q.Run() || !t.Commit()) return ERROR_WRITE_FAULT;
  return ERROR_SUCCESS;
}

// Creates a printer and its first access rows in one transaction, so that it does not appear
// without anyone being allowed to open it. Name and driver name must not be empty; the driver need
// not be known yet.
DWORD STO_AddPrinter(const STO_PrinterSpec& p) {
  std::string name, folded, driver, port, comment, location;
  if (!Utf8(p.name, &name) || name.empty() || !Folded(p.name, &folded) || !Utf8(p.driverName, &driver) ||
      driver.empty() || !Utf8(p.portName, &port) || !Utf8(p.comment, &comment) ||
      !Utf8(p.location, &location))
    return ERROR_INVALID_PARAMETER;
  Session s;
  Txn t(s);
  if (!t.ok()) return t.error();
  Stmt exists(s, "SELECT 1 FROM printers WHERE lname=?1");
  exists.Bind(1, folded);
  if (exists.Step() == SQLITE_ROW) return ERROR_PRINTER_ALREADY_EXISTS;
  Stmt q(s, "INSERT INTO printers(name, lname, driver, port, comment, location, attributes)"
            " VALUES(?1,?2,?3,?4,?5,?6,?7)");
  q.Bind(1, name).Bind(2, folded).Bind(3, driver).Bind(4, port);
  if (p.comment != nullptr) q.Bind(5, comment); else q.BindNull(5);
  if (p.location != nullptr) q.Bind(6, location); else q.BindNull(6);
  q.Bind(7, int64_t{p.attributes});
  if (!q.Run()) return ERROR_WRITE_FAULT;
  // Must be read before the access rows are inserted, because a later insert on the same
  // connection can change the last row id.
  const int64_t id = sqlite3_last_insert_rowid(s.db());
  const long me = sto::CurrentUser();
  // Uid 0 and the creating user get full access and everyone else may only use the printer. If the
  // creator is uid 0, the first two entries are the same row, which INSERT OR REPLACE allows to be
  // written twice.
  for (const auto& [uid, rights] : {std::pair<long, DWORD>{0, PRINTER_ALL_ACCESS},
                                    {me, PRINTER_ALL_ACCESS}, {kEveryone, PRINTER_ACCESS_USE}}) {
    Stmt one(s, "INSERT OR REPLACE INTO access(printer, uid, rights) VALUES(?1, ?2, ?3)");
    one.Bind(1, id).Bind(2, int64_t{uid}).Bind(3, int64_t{rights});
    if (!one.Run()) return ERROR_WRITE_FAULT;
  }
  if (!t.Commit()) return ERROR_WRITE_FAULT;
  return ERROR_SUCCESS;
}

DWORD STO_DeletePrinter(const char16_t* name) {
  std::string folded;
  if (!Folded(name, &folded)) return ERROR_INVALID_PRINTER_NAME;
  Session s;
  Txn t(s);
  if (!t.ok()) return t.error();
  Stmt q(s, "SELECT id FROM printers WHERE lname=?1");
  q.Bind(1, folded);
  if (q.Step() != SQLITE_ROW) return ERROR_INVALID_PRINTER_NAME;
  const int64_t id = q.Int(0);
  // The data tree hangs from the top level (parent 0) under the name PrinterRoot gives. Finding
  // none is no error, as the test for 0 below simply skips the deletion.
  const int64_t root = sto::FindChild(s, 0, PrinterRoot(id));
  if (root != 0 && !sto::DeleteTree(s, root)) return ERROR_WRITE_FAULT;
  // Handles still open on the printer are not closed; Printer() finds the row gone and answers
  // ERROR_INVALID_HANDLE for them.
  Stmt d(s, "DELETE FROM printers WHERE id=?1");
  d.Bind(1, id);
  if (!d.Run() || !t.Commit()) return ERROR_WRITE_FAULT;
  return ERROR_SUCCESS;
}

// Sets the access row of one user, or of everyone with uid -1. Handles that are already open keep
// the rights they were opened with.
DWORD STO_SetPrinterAccess(const char16_t* name, long uid, DWORD rights) {
  std::string folded;
  if (!Folded(name, &folded) || uid < kEveryone) return ERROR_INVALID_PARAMETER;
  Session s;
  Txn t(s);
  if (!t.ok()) return t.error();
  Stmt q(s, "SELECT id FROM printers WHERE lname=?1");
  q.Bind(1, folded);
  if (q.Step() != SQLITE_ROW) return ERROR_INVALID_PRINTER_NAME;
  const int64_t id = q.Int(0);
  // Rights of 0 remove the row and do not store a denial: a user without a row falls back to the
  // rights of everyone in Granted. Removing the row of everyone leaves users without their own row
  // with no access.
  Stmt u(s, rights == 0 ? "DELETE FROM access WHERE printer=?1 AND uid=?2"
                        : "INSERT OR REPLACE INTO access(printer, uid, rights) VALUES(?1, ?2, ?3)");
  u.Bind(1, id).Bind(2, int64_t{uid});
  // The DELETE statement has no ?3, so the rights are bound only for the insert.
  if (rights != 0) u.Bind(3, int64_t{rights});
  if (!u.Run() || !t.Commit()) return ERROR_WRITE_FAULT;
  return ERROR_SUCCESS;
}
