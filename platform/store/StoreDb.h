// The settings store's database layer, shared by the registry-shaped and the
// spooler-shaped calls: the process's one connection, transactions, the key
// tree and the handle tables.  Not part of the store's interface.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lasterror/LastError.h"
#include "platform/wintypes/WinTypes.h"

namespace sto {

// The two parts of the store: the machine's (HKLM, HKCR, printers, drivers,
// forms), written only by its owner, and the calling user's own (HKCU).
// With VOR_STORE_DB both are one file.
// The machine's secrets (values whose names mark them as secrets) live in
// a third file beside the machine store that only its owner may open.
enum class Part : int { kMachine = 0, kUser = 1, kSecret = 2 };

struct Conn;

// Holds the process's store lock (re-entrant) and the connection of one
// part, opened on first use (the machine's unless Use() picks another).
// ok() is false when that part cannot be opened.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Switches to the connection of `part`; answers ok().
  bool Use(Part part);
  bool ok() const { return db_ != nullptr; }
  // False when this process may only read the part in use.
  bool writable() const;
  sqlite3* db() const { return db_; }
  Conn* conn() const { return conn_; }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  Conn* conn_ = nullptr;
  sqlite3* db_ = nullptr;
};

// One write transaction (a save point inside an outer one) on the
// session's part.  Rolled back unless Commit() succeeded.  Not ok() on a
// part this process may not write; error() then answers why.
class Txn {
 public:
  explicit Txn(Session& s);
  ~Txn();
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;
  bool ok() const { return ok_; }
  // ERROR_ACCESS_DENIED when the part is not this process's to write,
  // ERROR_WRITE_FAULT otherwise.
  DWORD error() const { return error_; }
  bool Commit();

 private:
  Session& s_;
  DWORD error_ = ERROR_WRITE_FAULT;
  int depth_ = -1;
  bool ok_ = false;
  bool done_ = false;
};

// A prepared statement with positional binds (1-based).  Statements are
// kept prepared on their connection between uses (the same SQL text takes
// the kept one, reset and with its bindings cleared); one whose last step
// failed is finalized instead, and a schema change drops them all.
class Stmt {
 public:
  Stmt(Session& s, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return st_ != nullptr; }
  Stmt& Bind(int i, int64_t v);
  Stmt& Bind(int i, const std::string& text);
  Stmt& BindBlob(int i, const void* data, size_t n);
  Stmt& BindNull(int i);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Runs to the end; true when it finished without error.
  bool Run();
  int64_t Int(int col) const;
  std::string Text(int col) const;
  std::vector<uint8_t> Blob(int col) const;
  bool IsNull(int col) const;

 private:
  sqlite3_stmt* st_ = nullptr;
  Conn* conn_ = nullptr;
  uint64_t serial_ = 0;  // conn_'s opening the statement belongs to
  bool failed_ = false;
  bool keep_ = true;  // false once a step failed
};

// Name helpers.  Names are stored as UTF-8 text; the folded form (ASCII and
// Latin-1 letters to lower case) is what comparisons use.
bool ToUtf8(const char16_t* text, std::string* out);  // NULL gives ""
bool ToUtf8(std::u16string_view text, std::string* out);
std::u16string ToUtf16(const std::string& text);
std::u16string FoldWide(std::u16string_view text);
bool FoldedUtf8(std::u16string_view text, std::string* out);
// Splits a key path at '\', dropping empty parts.
std::vector<std::u16string> SplitPath(const char16_t* path);

// The key tree.  A root is a row of parent 0 with a reserved name
// ("\x01..."), made on first use.
int64_t RootKey(Session& s, const std::string& name);
int64_t FindChild(Session& s, int64_t parent, const std::string& folded);
// 0 on failure.
int64_t AddChild(Session& s, int64_t parent, const std::string& name, const std::string& folded);
bool KeyExists(Session& s, int64_t key);
// Deletes the key, every key below it and all their values.
bool DeleteTree(Session& s, int64_t key);

// A typed value of a key.
struct Value {
  DWORD type = 0;
  std::vector<uint8_t> data;
};
// A value of the machine's part whose name marks it as a secret ("Community",
// or a name holding "Password" or "PassPhrase", in any case): kept in the
// owner's private file, out of the readable machine store; enumeration does
// not list it.  Only for the split machine store (VOR_STORE_DB keeps all).
bool IsSecretValue(Session& s, const std::string& folded);
bool GetValue(Session& s, int64_t key, const std::string& folded, Value* out);
bool SetValue(Session& s, int64_t key, const std::string& name, const std::string& folded,
              DWORD type, const uint8_t* data, size_t n);
// 1 deleted, 0 no such value, -1 failure.
int DeleteValue(Session& s, int64_t key, const std::string& folded);

// Shared answer of the size-and-copy convention: copies when it fits.
// Returns ERROR_SUCCESS, ERROR_MORE_DATA or ERROR_INVALID_PARAMETER.
DWORD CopyOut(const std::vector<uint8_t>& data, BYTE* out, DWORD* size);

// The user id in force (STO_SetUserId).
long CurrentUser();

// The store's files (StoreFiles.cpp).
// True when this process owns the machine store: root, or the spooler's
// account (VOR_SPOOLER_ACCOUNT, a user name or id).
bool MayWriteMachineStore();
// Makes the machine store's folder (0755) and file (0644) for its owner,
// or checks the ones there: not links, not writable by anyone else.
bool PrepareMachineStore(const std::string& path);
// Makes or checks the owner's private file of machine secrets (0600).
bool PrepareSecretStore(const std::string& path);
// The checks a reader makes before it trusts the machine store.
bool MachineStoreTrusted(const std::string& path);
// Makes a store file of the calling user exclusively (mode 0600, never
// through a link) or checks the one there.  `privateFolder`: its folder is
// made and checked as the user's own (0700), and the file must be the
// user's and closed to others.
bool PrepareOwnFile(const std::string& path, bool privateFolder);
// Why the folders that hold the user's store at `path` (its own folder's
// parents, from the root down) may not hold it, or empty when they may:
// each is the user's or root's and writable by no one else, but for
// sticky folders; links on the way are followed and checked likewise.
std::string UserStoreRefusal(const std::string& path);

// A table of 32-bit handles to records of T.
struct KeyHandle {
  int64_t key;
  DWORD rights;
  Part part;
};
struct PrinterHandle {
  int64_t printer;
  DWORD rights;
};
HKEY AddKeyHandle(const KeyHandle& h);
bool FindKeyHandle(HKEY handle, KeyHandle* out);
bool RemoveKeyHandle(HKEY handle);
HANDLE AddPrinterHandle(const PrinterHandle& h);
bool FindPrinterHandle(HANDLE handle, PrinterHandle* out);
bool RemovePrinterHandle(HANDLE handle);

}  // namespace sto
