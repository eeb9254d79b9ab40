// Several users on one machine: the machine store that its owner writes and
// everyone reads, and each user's own store that no one else can reach.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/tests/AsUser.h"
#include "platform/tests/EnvScope.h"

namespace {

using as_user::kUserA;
using as_user::kUserB;

// Creates the path where it is missing, writes the text with its terminator and closes the key
// whether or not the write worked. The answer is the first error, so callers can tell a refused
// store from a refused write.
LONG SetText(HKEY root, const char16_t* path, const char16_t* name, const std::u16string& text) {
  HKEY k = 0;
  LONG r = RegCreateKeyW(root, path, &k);
  if (r != 0) return r;
  r = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(k);
  return r;
}

// Opens for reading alone, so it also works for users who may not write the machine store. *text
// is changed only on success; texts of more than 127 characters do not fit.
LONG GetText(HKEY root, const char16_t* path, const char16_t* name, std::u16string* text) {
  HKEY k = 0;
  LONG r = RegOpenKeyExW(root, path, 0, KEY_READ, &k);
  if (r != 0) return r;
  char16_t buf[128] = {};
  // Two bytes of the zeroed buffer are held back. Even data stored without a terminator then ends
  // in a null: 256 - 2 = 254 bytes, or 127 characters, can be filled.
  DWORD size = sizeof buf - 2;
  r = RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  if (r == 0) *text = buf;
  return r;
}

// Looks at a link itself, not at its target. 07777 doubles as the answer for a missing path: it
// equals none of the modes the tests expect, so a missing file fails an equality check and passes
// the check that a folder was not made.
mode_t Mode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// Builds a small machine under one temporary folder: a machine store, a data home for root and a
// private home for each of two users. The test body runs as root, and Run or Start carry out a
// function as one of the users in a process of its own. Such a function answers 0 for success and
// otherwise a number that tells which step failed.
class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves dir_ empty, which is how TearDown knows that there is nothing to undo.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    char tmpl[] = "/tmp/vorusers_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // mkdtemp makes the folder 0700 for root. The two users must be able to pass through it to
    // reach their homes and the machine store.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    for (uid_t u : {kUserA, kUserB}) {
      const std::string home = Home(u);
      ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
      ASSERT_EQ(chown(home.c_str(), u, u), 0);
    }
    // Opened before the first of these variables is changed and ended in TearDown, so that the
    // scope spans the whole test.
    env_.emplace(std::initializer_list<const char*>{"VOR_STORE_DB", "VOR_MACHINE_STORE", "XDG_DATA_HOME",
                                                    "VOR_SPOOLER_ACCOUNT"});
    // An inherited VOR_STORE_DB would name a single store file, while these tests need the machine
    // store and each user's store apart.
    unsetenv("VOR_STORE_DB");
    setenv("VOR_MACHINE_STORE", MachinePath().c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/root").c_str(), 1);
    unsetenv("VOR_SPOOLER_ACCOUNT");
    // Comes after the environment is set, so that no session begun under the former paths is
    // carried into the test.
    STO_Reset();
    STO_SetUserId(-1);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    // The store is let go while its files and variables are still in place; the folder goes last.
    STO_Reset();
    env_.reset();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Home(uid_t u) const { return dir_ + "/u" + std::to_string(u); }
  std::string UserStore(uid_t u) const { return Home(u) + "/data/vor/store.db"; }
  std::string MachinePath() const { return dir_ + "/machine/store.db"; }
  // fn as user u, with that user's own data folder and a fresh session.
  pid_t Start(uid_t u, const std::function<int()>& fn) const {
    // Worked out here and copied into the function, which then runs in the child. Its setenv
    // leaves the parent's environment alone, and the reset drops the session inherited from root,
    // since an SQLite connection must not be used across a fork.
    const std::string data = Home(u) + "/data";
    return as_user::Start(u, [data, fn] {
      setenv("XDG_DATA_HOME", data.c_str(), 1);
      STO_Reset();
      return fn();
    });
  }
  // Waits for the child at once. Tests that need two users at the same time call Start twice and
  // wait afterwards.
  int Run(uid_t u, const std::function<int()>& fn) const { return as_user::Wait(Start(u, fn)); }

  std::string dir_;
  std::optional<EnvScope> env_;
};

TEST_F(UsersTest, EachUsersStoreIsHisAloneAndHoldsHisSecret) {
  // This first write also creates the folder and the file whose modes are checked next.
  ASSERT_EQ(Run(kUserA, [] { return static_cast<int>(SetText(HKEY_CURRENT_USER, u"Software\\Vor", u"5130", u"4711")); }), 0);
  EXPECT_EQ(Mode(UserStore(kUserA)), 0600u);
  EXPECT_EQ(Mode(Home(kUserA) + "/data/vor"), 0700u);
  const std::string aStore = UserStore(kUserA);
  // B can neither open A's file nor find A's value in his own store, and a
  // store folder that is not B's own is refused outright.
  EXPECT_EQ(Run(kUserB, [aStore] {
              // errno is looked at only when open has failed. EACCES is required, and not just any
              // failure, because a missing file would prove nothing.
              if (::open(aStore.c_str(), O_RDONLY) >= 0 || errno != EACCES) return 1;
              std::u16string text;
              if (GetText(HKEY_CURRENT_USER, u"Software\\Vor", u"5130", &text) != ERROR_FILE_NOT_FOUND) return 2;
              // 13 is the length of "/vor/store.db", so what remains is A's data home. The reset
              // makes the next call open the store there instead of keeping B's own.
              setenv("XDG_DATA_HOME", aStore.substr(0, aStore.size() - 13).c_str(), 1);
              STO_Reset();
              // ERROR_PATH_NOT_FOUND means the store itself was refused. ERROR_FILE_NOT_FOUND, as
              // in step 2, means it was opened and the key is not in it.
              return GetText(HKEY_CURRENT_USER, u"Software\\Vor", u"5130", &text) == ERROR_PATH_NOT_FOUND ? 0 : 3;
            }),
            0);
  EXPECT_EQ(Run(kUserA, [] {
              std::u16string text;
              return GetText(HKEY_CURRENT_USER, u"Software\\Vor", u"5130", &text) == 0 && text == u"4711" ? 0 : 1;
            }),
            0);
}

// The user's store is only as safe as the folders above it: whoever may
// rename one of them may move the store away, and the user would start
// without it unawares.  A chain with another's folder, a folder others may
// write or another's link is refused, and the user is told once; a sticky
// folder such as /tmp, with the user's own folder below it, is fine.
TEST_F(UsersTest, TheUserStoresWholeFolderChainIsChecked) {
  const std::string b = dir_ + "/b-owned", open = dir_ + "/open", sticky = dir_ + "/sticky", links = dir_ + "/links";
  ASSERT_EQ(0, mkdir(b.c_str(), 0755));
  ASSERT_EQ(0, chown(b.c_str(), kUserB, kUserB));
  for (const std::string& d : {open, sticky, links}) ASSERT_EQ(0, mkdir(d.c_str(), 0755));
  // Set by chmod because the umask would take the write bits for others out of mkdir's mode.
  ASSERT_EQ(0, chmod(open.c_str(), 0777));
  ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
  // Each case's data home is A's own folder below the folder named.
  for (const std::string& d : {b, open, sticky}) {
    // A could not make a folder inside b-owned himself, so root makes each one and hands it over.
    ASSERT_EQ(0, mkdir((d + "/a").c_str(), 0700));
    ASSERT_EQ(0, chown((d + "/a").c_str(), kUserA, kUserA));
  }
  // Sticky and open to all: B can place his link here, and the folder itself is acceptable, which
  // leaves the link's owner as the one thing wrong in that case.
  ASSERT_EQ(0, chmod(links.c_str(), 01777));
  // Run as B so that the link belongs to B. It leads to the good folder sticky/a, so the target
  // gives no reason for a refusal.
  ASSERT_EQ(0, Run(kUserB, [links, sticky] { return symlink((sticky + "/a").c_str(), (links + "/b-link").c_str()); }));
  // The order matters: the link case and the sticky case lead to the same real folder. The sticky
  // case succeeds and makes vor there, so it must come after the link case, which checks that no
  // such folder was made.
  struct Case {
    std::string home;
    LONG answer;
    const char* why;
  } cases[] = {
      {b + "/a/data", ERROR_PATH_NOT_FOUND, "b-owned belongs to another user"},
      {open + "/a/data", ERROR_PATH_NOT_FOUND, "open is writable by others"},
      {links + "/b-link/data", ERROR_PATH_NOT_FOUND, "b-link belongs to another user"},
      {sticky + "/a/data", ERROR_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    // Lies in the sticky folder, where A may create it, and is removed after each case so that no
    // message carries over.
    const std::string err = sticky + "/err.txt";
    const LONG answer = Run(kUserA, [c, err] {
      setenv("XDG_DATA_HOME", c.home.c_str(), 1);
      STO_Reset();
      // Only the child's stderr is redirected. 99 here and 98 below are kept apart from the
      // store's answers expected in the table.
      if (std::freopen(err.c_str(), "w", stderr) == nullptr) return 99;
      // Two writes in one session must give the same answer, while the message may appear only for
      // the first. Each case has its own child and reset, so the message is due again for the next
      // case.
      const LONG a = SetText(HKEY_CURRENT_USER, u"Software\\Vor", u"k", u"v");
      const LONG again = SetText(HKEY_CURRENT_USER, u"Software\\Vor", u"k", u"v");
      std::fflush(stderr);
      return a == again ? static_cast<int>(a) : 98;
    });
    EXPECT_EQ(answer, c.answer) << c.home;
    std::ifstream in(err);
    const std::string told((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (c.answer == ERROR_SUCCESS) {
      EXPECT_EQ(told, "") << c.home;
    } else {
      EXPECT_NE(told.find("cannot be used"), std::string::npos) << told;
      EXPECT_NE(told.find(c.why), std::string::npos) << told;
      // The first line break must also be the last character, which holds only for a single line.
      EXPECT_EQ(told.find('\n'), told.size() - 1) << "told once: " << told;
      EXPECT_NE(Mode(c.home + "/vor"), 0700u) << "nothing made in an untrusted chain";
    }
    ::unlink(err.c_str());
  }
}

TEST_F(UsersTest, OnlyTheOwnerWritesTheMachineStoreAndEveryoneReadsIt) {
  // Root's write creates the machine store; the other users can then do no more than read it.
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, u"Software\\Vor", u"Shared", u"root"), 0);
  ASSERT_EQ(STO_AddDriver({u"Vor Colour", nullptr, 3, u"vorgfx.so", u"m.ddd", u"vorui.so", nullptr, nullptr,
                           nullptr, nullptr}),
            0u);
  ASSERT_EQ(STO_AddPrinter({u"P1", u"Vor Colour", u"LPT1:", nullptr, nullptr, 0}), 0u);
  EXPECT_EQ(Mode(MachinePath()), 0644u);
  EXPECT_EQ(Mode(dir_ + "/machine"), 0755u);
  for (uid_t u : {kUserA, kUserB}) {
    // Each step has its own number, so a failure shows which call let the user through or wrongly
    // refused him.
    EXPECT_EQ(Run(u, [] {
                std::u16string text;
                if (GetText(HKEY_LOCAL_MACHINE, u"Software\\Vor", u"Shared", &text) != 0 || text != u"root") return 1;
                if (SetText(HKEY_LOCAL_MACHINE, u"Software\\Vor", u"Shared", u"mine") != ERROR_ACCESS_DENIED) return 2;
                // A key that does not exist yet: creating it must be refused as well as changing
                // one. Root looks for it again below.
                if (SetText(HKEY_LOCAL_MACHINE, u"Software\\New", u"V", u"x") != ERROR_ACCESS_DENIED) return 3;
                if (RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Vor") != ERROR_ACCESS_DENIED) return 4;
                if (STO_AddPrinter({u"P2", u"Vor Colour", u"LPT1:", nullptr, nullptr, 0}) != ERROR_ACCESS_DENIED) return 5;
                if (STO_DeletePrinter(u"P1") != ERROR_ACCESS_DENIED) return 6;
                HANDLE p = 0;
                // Asking for full access must fail at the open, while the same printer opens with
                // null defaults, which ask for no administrative rights.
                PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
                if (OpenPrinterW(u"P1", &p, &admin) || GetLastError() != ERROR_ACCESS_DENIED) return 7;
                if (!OpenPrinterW(u"P1", &p, nullptr)) return 8;
                ClosePrinter(p);
                // The user's own part stays writable beside the machine's.
                return SetText(HKEY_CURRENT_USER, u"Software\\Vor", u"Mine", u"x") == 0 ? 0 : 9;
              }),
              0)
        << "user " << u;
  }
  std::u16string text;
  ASSERT_EQ(GetText(HKEY_LOCAL_MACHINE, u"Software\\Vor", u"Shared", &text), 0);
  EXPECT_EQ(text, u"root");
  // Read in root's own session after both users have finished: the refused calls have left neither
  // a key nor a printer behind.
  EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, u"Software\\New", u"V", &text), ERROR_FILE_NOT_FOUND);
  HANDLE p = 0;
  EXPECT_TRUE(OpenPrinterW(u"P1", &p, nullptr));
  ClosePrinter(p);
  EXPECT_FALSE(OpenPrinterW(u"P2", &p, nullptr));
  // A later machine write by root is seen by a reader that opens afterwards.
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, u"Software\\Vor", u"Shared", u"again"), 0);
  EXPECT_EQ(Run(kUserB, [] {
              std::u16string t;
              return GetText(HKEY_LOCAL_MACHINE, u"Software\\Vor", u"Shared", &t) == 0 && t == u"again" ? 0 : 1;
            }),
            0);
}

TEST_F(UsersTest, TheSpoolerAccountOwnsTheMachineStore) {
  // Set before the first machine write, because that write creates the store. The account is given
  // here as a numeric user id.
  setenv("VOR_SPOOLER_ACCOUNT", std::to_string(kUserA).c_str(), 1);
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, u"Software\\Vor", u"Shared", u"root"), 0);
  struct stat st {};
  ASSERT_EQ(::lstat(MachinePath().c_str(), &st), 0);
  // Root did the writing, yet the file belongs to the account, which can therefore write it in the
  // next step while B still cannot.
  EXPECT_EQ(st.st_uid, kUserA);
  EXPECT_EQ(Run(kUserA, [] { return static_cast<int>(SetText(HKEY_LOCAL_MACHINE, u"Software\\Vor", u"Shared", u"spooler")); }), 0);
  EXPECT_EQ(Run(kUserB, [] {
              std::u16string t;
              if (GetText(HKEY_LOCAL_MACHINE, u"Software\\Vor", u"Shared", &t) != 0 || t != u"spooler") return 1;
              return SetText(HKEY_LOCAL_MACHINE, u"Software\\Vor", u"Shared", u"b") == ERROR_ACCESS_DENIED ? 0 : 2;
            }),
            0);
}

TEST_F(UsersTest, TwoUsersWriteTheirOwnStoresAtOnceAndLoseNothing) {
  // A constant expression, so the writer can use it without capturing it.
  constexpr int kValues = 120;
  // Must exist before the writers start, as each of them reads it in every round and gives up with
  // 3 if it is missing.
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, u"Software\\Vor", u"Shared", u"root"), 0);
  // Writes its values with a read of the machine store between them, then checks the count and
  // each value. Both users use the same key and value names, so only the separation of their
  // stores keeps them apart.
  auto writer = [] {
    HKEY k = 0;
    if (RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Vor\\Many", &k) != 0) return 1;
    for (int i = 0; i < kValues; ++i) {
      const std::string n = "v" + std::to_string(i);
      const std::u16string name(n.begin(), n.end());
      // Mixing in the user id makes the same name hold different data for each user. With id 1000,
      // i = 5 gives 1005; with id 1001 it gives 1004. A value that landed in the wrong store would
      // show on reading back.
      DWORD v = static_cast<DWORD>(i) ^ static_cast<DWORD>(getuid());
      if (RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != 0) return 2;
      std::u16string shared;
      if (GetText(HKEY_LOCAL_MACHINE, u"Software\\Vor", u"Shared", &shared) != 0) return 3;
    }
    DWORD values = 0;
    if (RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != 0 || values != kValues)
      return 4;
    for (int i = 0; i < kValues; ++i) {
      const std::string n = "v" + std::to_string(i);
      const std::u16string name(n.begin(), n.end());
      DWORD v = 0, size = 4;
      if (RegQueryValueExW(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) != 0 ||
          v != (static_cast<DWORD>(i) ^ static_cast<DWORD>(getuid())))
        return 5;
    }
    RegCloseKey(k);
    return 0;
  };
  // Both children are started before either is waited for, so their writes overlap with each other
  // and with root's loop below.
  const pid_t a = Start(kUserA, writer);
  const pid_t b = Start(kUserB, writer);
  // Root keeps writing the machine store while both read it.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(SetText(HKEY_LOCAL_MACHINE, u"Software\\Vor", u"Shared", u"root"), 0);
  EXPECT_EQ(as_user::Wait(a), 0);
  EXPECT_EQ(as_user::Wait(b), 0);
}

// Stores another user could reach, or one swapped for a link, are refused
// and every call on them fails cleanly.
TEST_F(UsersTest, AStoreOthersCouldReachIsRefused) {
  const std::string victim = dir_ + "/victim.db";
  // spoil gets A's vor folder after a good store has been made in it and changes one thing, as
  // root.
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> spoil;
  } cases[] = {
      {"folder open to all", [](const std::string& f) { ASSERT_EQ(chmod(f.c_str(), 0777), 0); }},
      {"folder of another owner", [](const std::string& f) { ASSERT_EQ(chown(f.c_str(), kUserB, kUserB), 0); }},
      {"folder a link", [this](const std::string& f) {
         // The new target is a 0700 folder owned by A, so the link alone is the reason for the
         // refusal.
         ASSERT_EQ(std::system(("rm -rf '" + f + "' && mkdir -m 700 '" + dir_ + "/elsewhere' && chown " +
                                std::to_string(kUserA) + " '" + dir_ + "/elsewhere' && ln -s '" + dir_ +
                                "/elsewhere' '" + f + "'").c_str()), 0);
       }},
      {"file a link", [victim](const std::string& f) {
         // The link points to a file that does not exist. Opening the store through it would
         // create that file, which is checked after the loop.
         ASSERT_EQ(std::system(("rm -f '" + f + "/store.db' && ln -s '" + victim + "' '" + f + "/store.db'").c_str()), 0);
       }},
      {"file open to all", [](const std::string& f) { ASSERT_EQ(chmod((f + "/store.db").c_str(), 0666), 0); }},
  };
  for (const Case& c : cases) {
    // Starts each case from nothing, so that the fault of the case before, such as a folder now
    // owned by B, does not cause this refusal.
    std::system(("rm -rf '" + Home(kUserA) + "/data' '" + dir_ + "/elsewhere'").c_str());
    ASSERT_EQ(Run(kUserA, [] { return static_cast<int>(SetText(HKEY_CURRENT_USER, u"K", u"V", u"x")); }), 0);
    c.spoil(Home(kUserA) + "/data/vor");
    // The child begins with a reset, so it opens the spoiled store anew. Reading and writing must
    // both report that the store cannot be reached.
    EXPECT_EQ(Run(kUserA, [] {
                std::u16string t;
                if (GetText(HKEY_CURRENT_USER, u"K", u"V", &t) != ERROR_PATH_NOT_FOUND) return 1;
                return SetText(HKEY_CURRENT_USER, u"K", u"V", u"y") == ERROR_PATH_NOT_FOUND ? 0 : 2;
              }),
              0)
        << c.what;
  }
  struct stat st {};
  EXPECT_NE(::lstat(victim.c_str(), &st), 0);  // nothing was made through the link
  // A machine store that others may write is not trusted by its readers.
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, u"K", u"V", u"x"), 0);
  ASSERT_EQ(chmod(MachinePath().c_str(), 0666), 0);
  EXPECT_EQ(Run(kUserB, [] {
              std::u16string t;
              return GetText(HKEY_LOCAL_MACHINE, u"K", u"V", &t) == ERROR_PATH_NOT_FOUND ? 0 : 1;
            }),
            0);
}

// Machine-wide secrets (SNMP communities and pass phrases, passwords in
// printer data) are kept out of the readable machine store, for its owner.
TEST_F(UsersTest, MachineSecretsAreTheOwnersAlone) {
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, u"Software\\Vor\\Snmp", u"Community", u"c0mmunity"), 0);
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, u"Software\\Vor\\Snmp", u"V3AuthPassPhrase", u"phrase-1"), 0);
  // Lies in the same key as the two secrets but stays readable, so the choice is made for each
  // value and not for the whole key.
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, u"Software\\Vor\\Snmp", u"V3User", u"operator"), 0);
  ASSERT_EQ(STO_AddDriver({u"Vor Colour", nullptr, 3, u"vorgfx.so", u"m.ddd", u"vorui.so", nullptr, nullptr,
                           nullptr, nullptr}),
            0u);
  ASSERT_EQ(STO_AddPrinter({u"P1", u"Vor Colour", u"LPT1:", nullptr, nullptr, 0}), 0u);
  HANDLE p = 0;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(u"P1", &p, &admin));
  const BYTE pin[4] = {'4', 0, '7', 0};
  ASSERT_EQ(SetPrinterDataW(p, u"UserPassword", REG_BINARY, pin, 4), 0u);
  ClosePrinter(p);
  std::u16string text;
  // The owner reads a secret with the ordinary call and need not know that it is kept in another
  // file.
  ASSERT_EQ(GetText(HKEY_LOCAL_MACHINE, u"Software\\Vor\\Snmp", u"Community", &text), 0);
  EXPECT_EQ(text, u"c0mmunity");
  const std::string secrets = dir_ + "/machine/private.db";
  EXPECT_EQ(Mode(secrets), 0600u);
  // The readable file holds no trace of them.
  for (const char* file : {"/machine/store.db", "/machine/store.db-wal"}) {
    const std::string path = dir_ + file;
    // Each dot stands for the zero byte between two UTF-16 characters, and -a makes grep search
    // binary data. grep also answers non-zero for a file that is not there, so a missing -wal file
    // passes.
    EXPECT_NE(0, std::system(("grep -q -a c.0.m.m.u.n.i.t.y '" + path + "'").c_str())) << file;
    EXPECT_NE(0, std::system(("grep -q -a p.h.r.a.s.e '" + path + "'").c_str())) << file;
  }
  // Used for B before and after the handover. Secrets answer ERROR_ACCESS_DENIED and not
  // ERROR_FILE_NOT_FOUND, so the reader learns that the value exists but is not for him. The
  // buffer has room for eight bytes where four are stored, so its size is no cause of failure.
  auto reader = [] {
    std::u16string t;
    if (GetText(HKEY_LOCAL_MACHINE, u"Software\\Vor\\Snmp", u"V3User", &t) != 0 || t != u"operator") return 1;
    if (GetText(HKEY_LOCAL_MACHINE, u"Software\\Vor\\Snmp", u"Community", &t) != ERROR_ACCESS_DENIED) return 2;
    if (GetText(HKEY_LOCAL_MACHINE, u"Software\\Vor\\Snmp", u"V3AuthPassPhrase", &t) != ERROR_ACCESS_DENIED) return 3;
    HANDLE h = 0;
    if (!OpenPrinterW(u"P1", &h, nullptr)) return 4;
    BYTE out[8];
    DWORD type = 0, needed = 0;
    const DWORD r = GetPrinterDataW(h, u"UserPassword", &type, out, sizeof out, &needed);
    ClosePrinter(h);
    return r == ERROR_ACCESS_DENIED ? 0 : 5;
  };
  EXPECT_EQ(Run(kUserB, reader), 0);
  // The spooler's account owns them with the store (handed over whole).
  setenv("VOR_SPOOLER_ACCOUNT", std::to_string(kUserA).c_str(), 1);
  // Ends root's session before the files change hands. The chown covers the whole folder, so
  // private.db and SQLite's side files go along with the store.
  STO_Reset();
  ASSERT_EQ(std::system(("chown -R " + std::to_string(kUserA) + " '" + dir_ + "/machine'").c_str()), 0);
  EXPECT_EQ(Run(kUserA, [] {
              std::u16string t;
              return GetText(HKEY_LOCAL_MACHINE, u"Software\\Vor\\Snmp", u"Community", &t) == 0 && t == u"c0mmunity"
                         ? 0
                         : 1;
            }),
            0);
  EXPECT_EQ(Run(kUserB, reader), 0);
  // Deleting a secret (root may, beside the owner) deletes the owner's copy.
  HKEY k = 0;
  ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, u"Software\\Vor\\Snmp", &k), 0);
  EXPECT_EQ(RegDeleteValueW(k, u"Community"), 0);
  // The second delete finds nothing, which shows that the first one removed the value and not
  // merely access to it.
  EXPECT_EQ(RegDeleteValueW(k, u"Community"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  RegCloseKey(k);
}

}  // namespace
