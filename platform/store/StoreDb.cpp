// The settings store's database: one SQLite connection per process, opened
// lazily from VOR_STORE_DB, in WAL mode with a busy time-out so that the
// spooler, the monitor and the interface can share it.
#include "platform/store/StoreDb.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/StoreAdmin.h"

namespace sto {

// One open store file.
struct Conn {
  sqlite3* db = nullptr;
  pid_t owner = 0;
  int depth = 0;     // open transactions and save points
  int joined = 0;    // STO_BeginChange levels begun on this file
  bool writable = false;
  uint64_t serial = 0;  // which opening of the file db is
  // Statements prepared on db and not in use, by their SQL text.
  std::unordered_map<std::string, sqlite3_stmt*> kept;
};

namespace {

// Long enough for another process's whole multi-value change.
constexpr int kBusyTimeoutMs = 15000;

constexpr uint32_t kKeyHandleBase = 0x00100000;
constexpr uint32_t kPrinterHandleBase = 0x00600000;
constexpr uint32_t kHandleSpan = 0x00100000;

struct State {
  std::recursive_mutex lock;
  Conn machine, user;      // one file: `machine` serves both parts
  Conn secret;             // the machine owner's secrets
  int changeDepth = 0;     // STO_BeginChange pairs
  std::mutex handleLock;
  std::map<uint32_t, KeyHandle> keys;
  std::map<uint32_t, PrinterHandle> printers;
  uint32_t nextKey = 0;
  uint32_t nextPrinter = 0;
  long uid = -1;
  uint64_t openings = 0;  // Conn::serial's source
  bool userRefusalTold = false;  // the user store's refusal went to stderr
};

State& state() {
  static State* s = new State;  // never destroyed: handles may outlive statics
  return *s;
}

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL, name TEXT NOT NULL, lname TEXT NOT NULL, UNIQUE(parent, lname));"
    "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE, name TEXT NOT NULL,"
    " lname TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, lname));"
    "CREATE TABLE IF NOT EXISTS drivers(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
    " lname TEXT NOT NULL, env TEXT NOT NULL, lenv TEXT NOT NULL, version INTEGER NOT NULL,"
    " driver_path TEXT, data_file TEXT, config_file TEXT, help_file TEXT, dependent BLOB,"
    " monitor TEXT, datatype TEXT, UNIQUE(lname, lenv));"
    "CREATE TABLE IF NOT EXISTS printers(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
    " lname TEXT NOT NULL UNIQUE, driver TEXT NOT NULL, port TEXT NOT NULL, comment TEXT,"
    " location TEXT, attributes INTEGER NOT NULL, devmode BLOB, status INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS access(printer INTEGER NOT NULL REFERENCES printers(id)"
    " ON DELETE CASCADE, uid INTEGER NOT NULL, rights INTEGER NOT NULL, PRIMARY KEY(printer, uid));"
    "CREATE TABLE IF NOT EXISTS forms(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
    " lname TEXT NOT NULL UNIQUE, flags INTEGER NOT NULL, cx INTEGER NOT NULL, cy INTEGER NOT NULL,"
    " l INTEGER NOT NULL, t INTEGER NOT NULL, r INTEGER NOT NULL, b INTEGER NOT NULL);";

// The machine's standard paper sizes, thousandths of a millimetre.
struct BuiltinForm {
  const char* name;
  int32_t cx, cy;
};
const BuiltinForm kBuiltinForms[] = {
    {"Letter", 215900, 279400},        {"Letter Small", 215900, 279400},
    {"Tabloid", 279400, 431800},       {"Ledger", 431800, 279400},
    {"Legal", 215900, 355600},         {"Statement", 139700, 215900},
    {"Executive", 184150, 266700},     {"A3", 297000, 420000},
    {"A4", 210000, 297000},            {"A4 Small", 210000, 297000},
    {"A5", 148000, 210000},            {"B4 (JIS)", 257000, 364000},
    {"B5 (JIS)", 182000, 257000},      {"Folio", 215900, 330200},
    {"Quarto", 215000, 275000},        {"10x14", 254000, 355600},
    {"11x17", 279400, 431800},         {"Note", 215900, 279400},
    {"Envelope #9", 98425, 225425},    {"Envelope #10", 104775, 241300},
    {"Envelope #11", 114300, 263525},  {"Envelope #12", 120650, 279400},
    {"Envelope #14", 127000, 292100},  {"Envelope DL", 110000, 220000},
    {"Envelope C5", 162000, 229000},   {"Envelope C3", 324000, 458000},
    {"Envelope C4", 229000, 324000},   {"Envelope C6", 114000, 162000},
    {"Envelope C65", 114000, 229000},  {"Envelope B4", 250000, 353000},
    {"Envelope B5", 176000, 250000},   {"Envelope B6", 176000, 125000},
    {"Envelope", 110000, 230000},      {"Envelope Monarch", 98425, 190500},
    {"6 3/4 Envelope", 92075, 165100}, {"Japanese Postcard", 100000, 148000},
    {"A6", 105000, 148000},            {"Double Japan Postcard Rotated", 148000, 200000},
    {"A3 Extra", 322000, 445000},      {"A4 Extra", 236000, 322000},
    {"B5 (ISO) Extra", 201000, 276000}, {"A2", 420000, 594000},
    {"12x18", 304800, 457200},         {"SRA3", 320000, 450000},
};

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool InitSchema(sqlite3* db) {
  if (!Exec(db, "BEGIN IMMEDIATE")) return false;
  bool ok = Exec(db, kSchema);
  sqlite3_stmt* st = nullptr;
  if (ok)
    ok = sqlite3_prepare_v2(db,
                            "INSERT OR IGNORE INTO forms(name, lname, flags, cx, cy, l, t, r, b)"
                            " VALUES(?1, lower(?1), 1, ?2, ?3, 0, 0, ?2, ?3)",
                            -1, &st, nullptr) == SQLITE_OK;
  for (const BuiltinForm& f : kBuiltinForms) {
    if (!ok) break;
    sqlite3_bind_text(st, 1, f.name, -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 2, f.cx);
    sqlite3_bind_int(st, 3, f.cy);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  // The shared roots exist before anyone reads them: a reader may not make them.
  if (ok)
    ok = Exec(db, "INSERT OR IGNORE INTO keys(parent, name, lname) VALUES"
                  "(0, char(1) || 'machine', char(1) || 'machine'),"
                  "(0, char(1) || 'classes', char(1) || 'classes')");
  if (ok) ok = Exec(db, "COMMIT");
  if (!ok) Exec(db, "ROLLBACK");
  return ok;
}

// Turns on persistent WAL files: a reader that may not write the machine
// store cannot make the -wal and -shm files itself, so the writer leaves
// them in place for it.
void KeepWalFiles(sqlite3* db) {
  int on = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &on);
}

const char kSecretSchema[] =
    "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL, lname TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, lname));";

bool InitSecretSchema(sqlite3* db) { return Exec(db, kSecretSchema); }

// Opens one store file.  A read-only connection never writes the schema:
// the owner made it.
sqlite3* OpenFile(const std::string& path, bool writable, bool keepWal, bool (*init)(sqlite3*) = InitSchema) {
  sqlite3* db = nullptr;
  const int flags = (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (writable && keepWal) KeepWalFiles(db);
  sqlite3_stmt* st = nullptr;
  bool wal = false;
  if (sqlite3_prepare_v2(db, writable ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode", -1, &st,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    const char* mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    wal = mode != nullptr && std::strcmp(mode, "wal") == 0;
  }
  sqlite3_finalize(st);
  if (!wal || !Exec(db, "PRAGMA foreign_keys=ON") || (writable && !Exec(db, "PRAGMA synchronous=NORMAL")) ||
      (writable && !init(db))) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// The one-store installation (and every test's store): VOR_STORE_DB.
bool SingleStore() {
  const char* p = std::getenv("VOR_STORE_DB");
  return p != nullptr && *p != '\0';
}

// Opens the file that holds `part` for this process.
bool OpenConn(Conn& c, Part part) {
  std::string path;
  if (SingleStore()) {
    path = STO_DatabasePath();
    c.writable = true;
    if (!PrepareOwnFile(path, false)) return false;
    c.db = OpenFile(path, true, false);
  } else if (part == Part::kSecret) {
    c.writable = MayWriteMachineStore();
    path = STO_MachineStorePath();
    path = path.substr(0, path.rfind('/') + 1) + "private.db";
    if (!c.writable || !PrepareSecretStore(path)) return false;
    c.db = OpenFile(path, true, false, InitSecretSchema);
  } else if (part == Part::kMachine) {
    path = STO_MachineStorePath();
    c.writable = MayWriteMachineStore();
    if (c.writable && !PrepareMachineStore(path)) return false;
    if (!c.writable && !MachineStoreTrusted(path)) return false;
    c.db = OpenFile(path, c.writable, true);
  } else {
    path = STO_UserStorePath();
    c.writable = true;
    if (path.empty()) return false;
    if (!PrepareOwnFile(path, true)) {
      // Every call on the user's part now fails; the user hears why once,
      // rather than finding his settings silently gone.
      if (!state().userRefusalTold) {
        state().userRefusalTold = true;
        std::string why = UserStoreRefusal(path);
        if (why.empty()) why = "its folder or file is a link, another user's, or open to others";
        std::fprintf(stderr, "vor: your settings store %s cannot be used: %s\n", path.c_str(), why.c_str());
      }
      return false;
    }
    c.db = OpenFile(path, true, false);
  }
  c.owner = getpid();
  c.depth = 0;
  c.joined = 0;
  c.serial = ++state().openings;
  return c.db != nullptr;
}

// Finalizes the statements kept on the connection.
void DropKept(Conn& c) {
  for (auto& k : c.kept) sqlite3_finalize(k.second);
  c.kept.clear();
}

Conn& ConnFor(Part part) {
  State& st = state();
  if (SingleStore()) return st.machine;
  return part == Part::kUser ? st.user : part == Part::kSecret ? st.secret : st.machine;
}

// Names of values that hold secrets, folded: those the platform's own
// names mark, and those a writer marks as secrets by naming them so.
bool SecretName(const std::string& folded) {
  return folded == "community" || folded.find("password") != std::string::npos ||
         folded.find("passphrase") != std::string::npos || folded.find("secret") != std::string::npos;
}

// Begins the levels of an open STO_BeginChange that this file has not
// joined yet, so that a change takes in every file it writes.
bool JoinChange(Conn& c) {
  const int levels = state().changeDepth;
  while (c.writable && c.joined < levels) {
    const std::string sql = c.depth == 0 ? std::string("BEGIN IMMEDIATE")
                                         : "SAVEPOINT sp" + std::to_string(c.depth);
    if (!Exec(c.db, sql.c_str())) return false;
    ++c.depth;
    ++c.joined;
  }
  return true;
}

}  // namespace

Session::Session() : lock_(state().lock) { Use(Part::kMachine); }

bool Session::Use(Part part) {
  Conn& c = ConnFor(part);
  // A connection must not cross fork(): a child opens its own and leaves
  // the parent's alone (closing it here could disturb the parent's locks).
  if (c.db != nullptr && c.owner != getpid()) c = Conn{};
  if (c.db == nullptr && !OpenConn(c, part)) c = Conn{};
  conn_ = &c;
  db_ = c.db != nullptr && JoinChange(c) ? c.db : nullptr;
  return db_ != nullptr;
}

bool Session::writable() const { return conn_ != nullptr && conn_->writable; }

Session::~Session() = default;

Txn::Txn(Session& s) : s_(s) {
  if (!s.ok()) return;
  // The platform answers a write its caller may not make with "access
  // denied", not with a failed write.
  if (!s.writable()) {
    error_ = ERROR_ACCESS_DENIED;
    return;
  }
  Conn& c = *s.conn();
  const std::string sql =
      c.depth == 0 ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT sp" + std::to_string(c.depth);
  if (!Exec(s.db(), sql.c_str())) return;
  depth_ = c.depth++;
  ok_ = true;
}

bool Txn::Commit() {
  if (!ok_ || done_) return false;
  const std::string sql = depth_ == 0 ? std::string("COMMIT") : "RELEASE sp" + std::to_string(depth_);
  if (!Exec(s_.db(), sql.c_str())) return false;
  done_ = true;
  --s_.conn()->depth;
  return true;
}

Txn::~Txn() {
  if (!ok_ || done_) return;
  if (depth_ == 0) {
    Exec(s_.db(), "ROLLBACK");
  } else {
    const std::string n = std::to_string(depth_);
    Exec(s_.db(), ("ROLLBACK TO sp" + n).c_str());
    Exec(s_.db(), ("RELEASE sp" + n).c_str());
  }
  --s_.conn()->depth;
}

Stmt::Stmt(Session& s, const char* sql) {
  if (!s.ok()) return;
  conn_ = s.conn();
  serial_ = conn_->serial;
  auto it = conn_->kept.find(sql);
  if (it != conn_->kept.end()) {
    st_ = it->second;
    conn_->kept.erase(it);  // in use: a nested Stmt of the same text prepares its own
    return;
  }
  if (sqlite3_prepare_v2(s.db(), sql, -1, &st_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st_);
    st_ = nullptr;
  }
}

Stmt::~Stmt() {
  if (st_ == nullptr) return;
  // Kept only on the opening of the connection it was prepared on; a
  // reset (or closed) connection finalizes what was in use across it.
  if (keep_ && conn_->serial == serial_) {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    if (conn_->kept.emplace(sqlite3_sql(st_), st_).second) return;
  }
  sqlite3_finalize(st_);
}

Stmt& Stmt::Bind(int i, int64_t v) {
  if (st_ != nullptr && sqlite3_bind_int64(st_, i, v) != SQLITE_OK) failed_ = true;
  return *this;
}

Stmt& Stmt::Bind(int i, const std::string& text) {
  if (st_ != nullptr &&
      sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
          SQLITE_OK)
    failed_ = true;
  return *this;
}

Stmt& Stmt::BindBlob(int i, const void* data, size_t n) {
  // A zero-length blob is still a blob, never NULL.
  static const uint8_t kEmpty = 0;
  if (st_ != nullptr && sqlite3_bind_blob(st_, i, n == 0 ? &kEmpty : data, static_cast<int>(n),
                                          SQLITE_TRANSIENT) != SQLITE_OK)
    failed_ = true;
  return *this;
}

Stmt& Stmt::BindNull(int i) {
  if (st_ != nullptr && sqlite3_bind_null(st_, i) != SQLITE_OK) failed_ = true;
  return *this;
}

int Stmt::Step() {
  if (st_ == nullptr || failed_) return SQLITE_ERROR;
  const int rc = sqlite3_step(st_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    keep_ = false;
    if (rc == SQLITE_SCHEMA) DropKept(*conn_);
  }
  return rc;
}

bool Stmt::Run() {
  int rc;
  while ((rc = Step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE;
}

int64_t Stmt::Int(int col) const { return sqlite3_column_int64(st_, col); }

std::string Stmt::Text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  return p == nullptr ? std::string() : std::string(p, sqlite3_column_bytes(st_, col));
}

std::vector<uint8_t> Stmt::Blob(int col) const {
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st_, col));
  const int n = sqlite3_column_bytes(st_, col);
  return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + n);
}

bool Stmt::IsNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

bool ToUtf8(const char16_t* text, std::string* out) {
  if (text == nullptr) {
    out->clear();
    return true;
  }
  return CP_Utf16ToUtf8(std::u16string_view(text, CP_WideLength(text)), out);
}

bool ToUtf8(std::u16string_view text, std::string* out) { return CP_Utf16ToUtf8(text, out); }

std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  CP_Utf8ToUtf16(text, &out);  // the store holds only what ToUtf8 made
  return out;
}

std::u16string FoldWide(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = c + 0x20;
  }
  return out;
}

bool FoldedUtf8(std::u16string_view text, std::string* out) {
  return CP_Utf16ToUtf8(FoldWide(text), out);
}

std::vector<std::u16string> SplitPath(const char16_t* path) {
  std::vector<std::u16string> parts;
  if (path == nullptr) return parts;
  std::u16string cur;
  for (const char16_t* p = path; *p != 0; ++p) {
    if (*p == u'\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(*p);
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

int64_t RootKey(Session& s, const std::string& name) {
  int64_t id = FindChild(s, 0, name);
  if (id != 0 || !s.writable()) return id;
  Txn t(s);
  if (!t.ok()) return 0;
  id = FindChild(s, 0, name);
  if (id == 0) id = AddChild(s, 0, name, name);
  if (id == 0 || !t.Commit()) return 0;
  return id;
}

int64_t FindChild(Session& s, int64_t parent, const std::string& folded) {
  Stmt q(s, "SELECT id FROM keys WHERE parent=?1 AND lname=?2");
  q.Bind(1, parent).Bind(2, folded);
  return q.Step() == SQLITE_ROW ? q.Int(0) : 0;
}

int64_t AddChild(Session& s, int64_t parent, const std::string& name, const std::string& folded) {
  Stmt q(s, "INSERT INTO keys(parent, name, lname) VALUES(?1, ?2, ?3)");
  q.Bind(1, parent).Bind(2, name).Bind(3, folded);
  if (!q.Run()) return 0;
  return sqlite3_last_insert_rowid(s.db());
}

bool KeyExists(Session& s, int64_t key) {
  Stmt q(s, "SELECT 1 FROM keys WHERE id=?1");
  q.Bind(1, key);
  return q.Step() == SQLITE_ROW;
}

bool DeleteTree(Session& s, int64_t key) {
  Stmt q(s,
         "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id)"
         " DELETE FROM keys WHERE id IN t");
  q.Bind(1, key);
  return q.Run();
}

namespace {

// Deletes the value from the session's own file only: 1, 0 or -1.
int DeleteHere(Session& s, int64_t key, const std::string& folded) {
  Stmt q(s, "DELETE FROM vals WHERE key=?1 AND lname=?2");
  q.Bind(1, key).Bind(2, folded);
  if (!q.Run()) return -1;
  return sqlite3_changes(s.db()) > 0 ? 1 : 0;
}

}  // namespace

bool IsSecretValue(Session& s, const std::string& folded) {
  return !SingleStore() && s.conn() == &state().machine && SecretName(folded);
}

bool GetValue(Session& s, int64_t key, const std::string& folded, Value* out) {
  if (IsSecretValue(s, folded)) {
    Session secrets;
    if (!secrets.Use(Part::kSecret)) return false;
    // A copy an older store kept in the open file is still the owner's.
    if (GetValue(secrets, key, folded, out)) return true;
  }
  Stmt q(s, "SELECT type, data FROM vals WHERE key=?1 AND lname=?2");
  q.Bind(1, key).Bind(2, folded);
  if (q.Step() != SQLITE_ROW) return false;
  out->type = static_cast<DWORD>(q.Int(0));
  out->data = q.Blob(1);
  return true;
}

bool SetValue(Session& s, int64_t key, const std::string& name, const std::string& folded,
              DWORD type, const uint8_t* data, size_t n) {
  if (IsSecretValue(s, folded)) {
    Session secrets;
    // The secret goes to the owner's file, and no copy stays readable.
    return secrets.Use(Part::kSecret) && SetValue(secrets, key, name, folded, type, data, n) &&
           DeleteHere(s, key, folded) >= 0;
  }
  // An update keeps the value's place in the enumeration order.
  Stmt q(s,
         "INSERT INTO vals(key, name, lname, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
         " ON CONFLICT(key, lname) DO UPDATE SET type=excluded.type, data=excluded.data");
  q.Bind(1, key).Bind(2, name).Bind(3, folded).Bind(4, int64_t{type}).BindBlob(5, data, n);
  return q.Run();
}

int DeleteValue(Session& s, int64_t key, const std::string& folded) {
  int secret = 0;
  if (IsSecretValue(s, folded)) {
    Session secrets;
    secret = secrets.Use(Part::kSecret) ? DeleteHere(secrets, key, folded) : -1;
    if (secret < 0) return -1;
  }
  const int here = DeleteHere(s, key, folded);
  return here < 0 ? -1 : (here == 1 || secret == 1 ? 1 : 0);
}

DWORD CopyOut(const std::vector<uint8_t>& data, BYTE* out, DWORD* size) {
  if (size == nullptr) return out == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  const auto n = static_cast<DWORD>(data.size());
  if (out == nullptr) {
    *size = n;
    return ERROR_SUCCESS;
  }
  if (*size < n) {
    *size = n;
    return ERROR_MORE_DATA;
  }
  if (n != 0) std::memcpy(out, data.data(), n);
  *size = n;
  return ERROR_SUCCESS;
}

long CurrentUser() {
  std::lock_guard<std::mutex> g(state().handleLock);
  return state().uid >= 0 ? state().uid : static_cast<long>(getuid());
}

namespace {

template <typename T>
uint32_t AddHandle(std::map<uint32_t, T>& table, uint32_t& next, uint32_t base, const T& h) {
  std::lock_guard<std::mutex> g(state().handleLock);
  for (uint32_t tries = 0; tries < kHandleSpan; ++tries) {
    const uint32_t v = base + (next++ % kHandleSpan);
    if (v == base) continue;
    if (table.emplace(v, h).second) return v;
  }
  return 0;
}

template <typename T>
bool FindHandle(std::map<uint32_t, T>& table, uint32_t handle, T* out) {
  std::lock_guard<std::mutex> g(state().handleLock);
  auto it = table.find(handle);
  if (it == table.end()) return false;
  *out = it->second;
  return true;
}

template <typename T>
bool RemoveHandle(std::map<uint32_t, T>& table, uint32_t handle) {
  std::lock_guard<std::mutex> g(state().handleLock);
  return table.erase(handle) > 0;
}

}  // namespace

HKEY AddKeyHandle(const KeyHandle& h) {
  return AddHandle(state().keys, state().nextKey, kKeyHandleBase, h);
}
bool FindKeyHandle(HKEY handle, KeyHandle* out) { return FindHandle(state().keys, handle, out); }
bool RemoveKeyHandle(HKEY handle) { return RemoveHandle(state().keys, handle); }
HANDLE AddPrinterHandle(const PrinterHandle& h) {
  return AddHandle(state().printers, state().nextPrinter, kPrinterHandleBase, h);
}
bool FindPrinterHandle(HANDLE handle, PrinterHandle* out) {
  return FindHandle(state().printers, handle, out);
}
bool RemovePrinterHandle(HANDLE handle) { return RemoveHandle(state().printers, handle); }

}  // namespace sto

void STO_Reset() {
  sto::State& st = sto::state();
  std::lock_guard<std::recursive_mutex> g(st.lock);
  for (sto::Conn* c : {&st.machine, &st.user, &st.secret}) {
    if (c->db != nullptr && c->owner == getpid()) {
      sto::DropKept(*c);
      sqlite3_close_v2(c->db);
    }
    *c = sto::Conn{};
  }
  st.changeDepth = 0;
  st.userRefusalTold = false;
  std::lock_guard<std::mutex> h(st.handleLock);
  st.keys.clear();
  st.printers.clear();
}

std::string STO_DatabasePath() {
  const char* p = std::getenv("VOR_STORE_DB");
  return p != nullptr && *p != '\0' ? std::string(p) : STO_MachineStorePath();
}

DWORD STO_BeginChange() {
  sto::State& st = sto::state();
  std::unique_lock<std::recursive_mutex> held(st.lock);
  ++st.changeDepth;
  // The machine's file joins now (when this process writes it), the user's
  // file when the change first touches it.
  sto::Session s;
  if (!s.ok() && (sto::SingleStore() || sto::MayWriteMachineStore())) {
    --st.changeDepth;
    return ERROR_WRITE_FAULT;
  }
  // The lock stays held by this thread until the matching STO_EndChange.
  held.release();
  return ERROR_SUCCESS;
}

DWORD STO_EndChange(BOOL commit) {
  sto::State& st = sto::state();
  std::unique_lock<std::recursive_mutex> held(st.lock);
  if (st.changeDepth == 0) return ERROR_INVALID_PARAMETER;
  bool ok = true;
  for (sto::Conn* c : {&st.machine, &st.user, &st.secret}) {
    if (c->db == nullptr || c->joined < st.changeDepth || c->depth == 0) continue;
    const int level = c->depth - 1;
    if (level == 0) {
      const bool done = sto::Exec(c->db, commit ? "COMMIT" : "ROLLBACK");
      if (!done && commit) sto::Exec(c->db, "ROLLBACK");
      ok = ok && done;
    } else {
      const std::string n = std::to_string(level);
      ok = ok && (commit ? sto::Exec(c->db, ("RELEASE sp" + n).c_str())
                         : sto::Exec(c->db, ("ROLLBACK TO sp" + n).c_str()) &&
                               sto::Exec(c->db, ("RELEASE sp" + n).c_str()));
    }
    --c->depth;
    --c->joined;
  }
  --st.changeDepth;
  st.lock.unlock();  // the hold taken by STO_BeginChange
  return ok || !commit ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

void STO_SetUserId(long uid) {
  std::lock_guard<std::mutex> g(sto::state().handleLock);
  sto::state().uid = uid;
}

long STO_UserId() { return sto::CurrentUser(); }
