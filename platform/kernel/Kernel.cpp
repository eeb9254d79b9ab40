// The kernel stand-in: one handle table, one lock and one condition for
// every waitable object, and the clock that all waits run on.
//
// One lock for everything keeps the virtual clock exact: the decision "every
// counted thread waits, so time may jump" is taken with every object's state
// in view.  The monitor's waits are few and short, so the shared lock costs
// nothing that matters.
#include "platform/kernel/Kernel.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"

namespace {

enum class Kind { Event, Mutex, Thread };

struct Object {
  Kind kind;
  bool manual = false;
  bool signalled = false;  // event set; thread ended
  DWORD owner = 0;         // mutex: owning thread id, 0 when free
  DWORD recursion = 0;
  std::string name;
  // thread
  bool suspended = false;
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
};

using ObjectPtr = std::shared_ptr<Object>;

// A thread in a wait.  It stays listed until a change makes it worth
// re-checking (its object may be ready, or its deadline passed); the one
// that unlists it also takes it off the count of waiting threads, so the
// clock never jumps while a woken thread has yet to run.
struct Waiter {
  Object* const* objects;  // the objects waited on (none for a sleep)
  size_t count;
  bool hasDeadline;
  uint64_t deadline;   // virtual milliseconds
  bool listed = false;
};

struct Kernel {
  std::mutex lock;
  std::condition_variable changed;
  std::map<HANDLE, ObjectPtr> handles;
  std::map<std::string, std::weak_ptr<Object>> names;
  HANDLE nextHandle = 0x7000;
  // clock
  bool virtualClock = false;
  uint64_t virtualNow = 0;
  int counted = 0;   // counted threads alive
  int waiting = 0;   // of those, listed in a wait
  std::list<Waiter*> waiters;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Never destroyed, since threads may outlive the statics of main; and not
// on the heap, so that nothing is left to a leak check.  One per process:
// every caller links this one library.
Kernel& K() {
  alignas(Kernel) static unsigned char storage[sizeof(Kernel)];
  static Kernel* k = new (storage) Kernel;
  return *k;
}

std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;
thread_local Object* t_threadObject = nullptr;

DWORD ThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId++;
  return t_threadId;
}

uint64_t RealNow(Kernel& k) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - k.start)
                                   .count());
}

bool Ready(const Object* o, DWORD self) {
  if (o == nullptr) return false;
  switch (o->kind) {
    case Kind::Event:
    case Kind::Thread:
      return o->signalled;
    case Kind::Mutex:
      return o->owner == 0 || o->owner == self;
  }
  return false;
}

// Takes what a successful wait takes: an auto-reset event's signal, a
// mutex's ownership.
void Consume(Object* o, DWORD self) {
  if (o->kind == Kind::Event && !o->manual) o->signalled = false;
  if (o->kind == Kind::Mutex) {
    o->owner = self;
    ++o->recursion;
  }
}

void Unlist(Kernel& k, Waiter* w) {
  if (!w->listed) return;
  w->listed = false;
  k.waiters.remove(w);
  --k.waiting;
}

// After any change: unlist every waiter that may now go on.  Mutex
// waiters are all woken; the ones that lose the race list themselves again.
void WakeReady(Kernel& k) {
  bool any = false;
  for (auto it = k.waiters.begin(); it != k.waiters.end();) {
    Waiter* w = *it++;
    const bool due = w->hasDeadline && k.virtualNow >= w->deadline;
    bool ready = false;
    for (size_t i = 0; i < w->count && !ready; ++i) {
      const Object* o = w->objects[i];
      ready = o->kind == Kind::Mutex ? o->owner == 0 : o->signalled;
    }
    if (due || ready) {
      Unlist(k, w);
      any = true;
    }
  }
  // On the real clock no waiter is listed: every change wakes them all,
  // or a wait without a time limit would never see its object ready.
  if (any || !k.virtualClock) k.changed.notify_all();
}

// Every counted thread waits: move time to the nearest deadline.
void MaybeAdvance(Kernel& k) {
  if (!k.virtualClock || k.waiting < k.counted) return;
  bool found = false;
  uint64_t next = 0;
  for (const Waiter* w : k.waiters) {
    if (w->hasDeadline && (!found || w->deadline < next)) {
      next = w->deadline;
      found = true;
    }
  }
  if (!found) return;  // everyone waits for ever: nothing time can do
  k.virtualNow = std::max(k.virtualNow, next);
  WakeReady(k);
}

// The first of the objects that the calling thread may take now, or -1.
int FirstReady(Object* const* objects, size_t count, DWORD self) {
  for (size_t i = 0; i < count; ++i)
    if (Ready(objects[i], self)) return static_cast<int>(i);
  return -1;
}

// The one wait of the kernel: for the first of count objects (none: a
// sleep).  Returns the index of the object taken, or -1 at the deadline.
int Wait(Kernel& k, std::unique_lock<std::mutex>& guard, Object* const* objects, size_t count, DWORD ms) {
  const DWORD self = ThreadId();
  int got = FirstReady(objects, count, self);
  if (got >= 0) {
    Consume(objects[got], self);
    return got;
  }
  if (ms == 0) return -1;
  if (!k.virtualClock) {
    const bool forever = ms == INFINITE;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (forever) {
        k.changed.wait(guard);
      } else if (k.changed.wait_until(guard, until) == std::cv_status::timeout) {
        got = FirstReady(objects, count, self);
        if (got >= 0) break;
        return -1;
      }
      got = FirstReady(objects, count, self);
      if (got >= 0) break;
    }
    Consume(objects[got], self);
    return got;
  }
  Waiter w{objects, count, ms != INFINITE, k.virtualNow + ms};
  for (;;) {
    w.listed = true;
    k.waiters.push_back(&w);
    ++k.waiting;
    MaybeAdvance(k);
    while (w.listed) k.changed.wait(guard);
    got = FirstReady(objects, count, self);
    if (got >= 0) {
      Consume(objects[got], self);
      return got;
    }
    if (w.hasDeadline && k.virtualNow >= w.deadline) return -1;
  }
}

bool Wait(Kernel& k, std::unique_lock<std::mutex>& guard, Object* object, DWORD ms) {
  if (object == nullptr) return Wait(k, guard, nullptr, 0, ms) >= 0;
  return Wait(k, guard, &object, 1, ms) >= 0;
}

ObjectPtr Find(Kernel& k, HANDLE h) {
  auto it = k.handles.find(h);
  return it == k.handles.end() ? nullptr : it->second;
}

HANDLE AddHandle(Kernel& k, ObjectPtr o) {
  HANDLE h;
  do {
    h = k.nextHandle++;
    if (k.nextHandle >= 0xFFFFFFF0u) k.nextHandle = 0x7000;
  } while (h == 0 || h == INVALID_HANDLE_VALUE || k.handles.count(h) != 0);
  k.handles[h] = std::move(o);
  return h;
}

constexpr HANDLE kCurrentThread = 0xFFFFFFFE;

struct ThreadStart {
  LPTHREAD_START_ROUTINE routine;
  void* parameter;
  ObjectPtr self;
  DWORD id;
};

void ThreadMain(ThreadStart* start) {
  std::unique_ptr<ThreadStart> s(start);
  t_threadId = s->id;
  t_threadObject = s->self.get();
  {
    // A thread made suspended waits here, off the clock's count of
    // waiters: its maker resumes it at once.
    Kernel& k = K();
    std::unique_lock<std::mutex> guard(k.lock);
    while (s->self->suspended) k.changed.wait(guard);
  }
  const DWORD code = s->routine(s->parameter);
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  s->self->exitCode = code;
  s->self->signalled = true;
  // Mutexes the thread still owns pass on, as abandoned ones do.
  for (auto& entry : k.handles) {
    Object* o = entry.second.get();
    if (o->kind == Kind::Mutex && o->owner == s->id) {
      o->owner = 0;
      o->recursion = 0;
    }
  }
  --k.counted;
  WakeReady(k);
  MaybeAdvance(k);
  k.changed.notify_all();
}

}  // namespace

DWORD GetTickCount() {
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  return static_cast<DWORD>(k.virtualClock ? k.virtualNow : RealNow(k));
}

void Sleep(DWORD ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  Kernel& k = K();
  std::unique_lock<std::mutex> guard(k.lock);
  Wait(k, guard, nullptr, ms);
}

void KRN_UseVirtualClock(bool on) {
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  if (on == k.virtualClock) return;
  if (on) {
    k.virtualNow = RealNow(k);
    k.counted = 1;  // the caller
    k.waiting = 0;
  } else {
    k.counted = 0;
  }
  k.virtualClock = on;
}

bool KRN_VirtualClock() {
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  return k.virtualClock;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char* name) {
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  if (name != nullptr && *name != '\0') {
    auto it = k.names.find(name);
    if (it != k.names.end()) {
      if (ObjectPtr existing = it->second.lock()) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return AddHandle(k, existing);
      }
    }
  }
  auto o = std::make_shared<Object>();
  o->kind = Kind::Event;
  o->manual = manualReset != 0;
  o->signalled = initialState != 0;
  if (name != nullptr && *name != '\0') {
    o->name = name;
    k.names[name] = o;
  }
  SetLastError(ERROR_SUCCESS);
  return AddHandle(k, o);
}

HANDLE OpenEventA(DWORD, BOOL, const char* name) {
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto it = k.names.find(name);
  ObjectPtr o = it == k.names.end() ? nullptr : it->second.lock();
  if (!o) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  return AddHandle(k, o);
}

static BOOL SetEventState(HANDLE h, bool state) {
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  ObjectPtr o = Find(k, h);
  if (!o || o->kind != Kind::Event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  o->signalled = state;
  if (state) WakeReady(k);
  return TRUE_;
}

BOOL SetEvent(HANDLE h) { return SetEventState(h, true); }
BOOL ResetEvent(HANDLE h) { return SetEventState(h, false); }

HANDLE CreateMutexA(void*, BOOL initialOwner, const char* name) {
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  const bool named = name != nullptr && *name != '\0';
  if (named) {
    auto it = k.names.find(name);
    if (it != k.names.end()) {
      if (ObjectPtr existing = it->second.lock()) {
        if (existing->kind != Kind::Mutex) {
          SetLastError(ERROR_INVALID_HANDLE);
          return 0;
        }
        SetLastError(ERROR_ALREADY_EXISTS);
        return AddHandle(k, existing);
      }
    }
  }
  auto o = std::make_shared<Object>();
  o->kind = Kind::Mutex;
  if (initialOwner) {
    o->owner = ThreadId();
    o->recursion = 1;
  }
  if (named) {
    o->name = name;
    k.names[name] = o;
  }
  SetLastError(ERROR_SUCCESS);
  return AddHandle(k, o);
}

BOOL ReleaseMutex(HANDLE h) {
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  ObjectPtr o = Find(k, h);
  if (!o || o->kind != Kind::Mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  if (o->owner != ThreadId()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE_;
  }
  if (--o->recursion == 0) {
    o->owner = 0;
    WakeReady(k);
  }
  return TRUE_;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
  Kernel& k = K();
  std::unique_lock<std::mutex> guard(k.lock);
  ObjectPtr o = h == kCurrentThread ? nullptr : Find(k, h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return Wait(k, guard, o.get(), ms) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr || waitAll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  Kernel& k = K();
  std::unique_lock<std::mutex> guard(k.lock);
  // The shared pointers keep every object alive through the wait, also
  // when another thread closes a handle meanwhile.
  std::vector<ObjectPtr> held(count);
  std::vector<Object*> objects(count);
  for (DWORD i = 0; i < count; ++i) {
    held[i] = handles[i] == kCurrentThread ? nullptr : Find(k, handles[i]);
    if (!held[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects[i] = held[i].get();
  }
  const int got = Wait(k, guard, objects.data(), count, ms);
  return got < 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0 + static_cast<DWORD>(got);
}

BOOL CloseHandle(HANDLE h) {
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  auto it = k.handles.find(h);
  if (it == k.handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  ObjectPtr o = it->second;
  k.handles.erase(it);
  if (!o->name.empty() && o.use_count() == 1) k.names.erase(o->name);
  return TRUE_;
}

void InitializeCriticalSection(CRITICAL_SECTION* cs) { cs->mutex = CreateMutexA(nullptr, FALSE_, nullptr); }

void EnterCriticalSection(CRITICAL_SECTION* cs) { WaitForSingleObject(cs->mutex, INFINITE); }

void LeaveCriticalSection(CRITICAL_SECTION* cs) { ReleaseMutex(cs->mutex); }

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  if (cs->mutex != 0) CloseHandle(cs->mutex);
  cs->mutex = 0;
}

HANDLE CreateThread(void*, size_t stackSize, LPTHREAD_START_ROUTINE routine, void* parameter,
                    DWORD flags, DWORD* threadId) {
  if (routine == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  (void)stackSize;  // std::thread takes the default stack, which is larger than any asked for
  Kernel& k = K();
  auto o = std::make_shared<Object>();
  o->kind = Kind::Thread;
  o->suspended = (flags & CREATE_SUSPENDED) != 0;
  const DWORD id = g_nextThreadId++;
  HANDLE h;
  {
    std::lock_guard<std::mutex> guard(k.lock);
    h = AddHandle(k, o);
    if (k.virtualClock) ++k.counted;
  }
  try {
    std::thread(ThreadMain, new ThreadStart{routine, parameter, o, id}).detach();
  } catch (...) {
    std::lock_guard<std::mutex> guard(k.lock);
    k.handles.erase(h);
    if (k.virtualClock) --k.counted;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (threadId != nullptr) *threadId = id;
  return h;
}

DWORD ResumeThread(HANDLE h) {
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  ObjectPtr o = Find(k, h);
  if (!o || o->kind != Kind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFF;
  }
  const DWORD before = o->suspended ? 1 : 0;
  o->suspended = false;
  k.changed.notify_all();
  return before;
}

BOOL SetThreadPriority(HANDLE h, int priority) {
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  Object* o = h == kCurrentThread ? t_threadObject : Find(k, h).get();
  if (h == kCurrentThread && o == nullptr) return TRUE_;  // a thread not made here: nothing to record
  if (o == nullptr || o->kind != Kind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  o->priority = priority;
  return TRUE_;
}

int GetThreadPriority(HANDLE h) {
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  Object* o = h == kCurrentThread ? t_threadObject : Find(k, h).get();
  if (o == nullptr || o->kind != Kind::Thread) return h == kCurrentThread ? THREAD_PRIORITY_NORMAL : THREAD_PRIORITY_ERROR_RETURN;
  return o->priority;
}

HANDLE GetCurrentThread() { return kCurrentThread; }

DWORD GetCurrentThreadId() { return ThreadId(); }

BOOL GetExitCodeThread(HANDLE h, DWORD* code) {
  Kernel& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  ObjectPtr o = Find(k, h);
  if (!o || o->kind != Kind::Thread || code == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  *code = o->exitCode;
  return TRUE_;
}

namespace {
std::mutex g_nameLock;
bool g_nameSet = false;
bool g_nameFails = false;
std::string g_name;
}  // namespace

void KRN_SetComputerName(const char* name) {
  std::lock_guard<std::mutex> guard(g_nameLock);
  g_nameSet = name != nullptr;
  g_name = name != nullptr ? name : "";
}

void KRN_FailComputerName(bool fail) {
  std::lock_guard<std::mutex> guard(g_nameLock);
  g_nameFails = fail;
}

BOOL GetComputerNameA(char* buffer, DWORD* size) {
  std::string name;
  {
    std::lock_guard<std::mutex> guard(g_nameLock);
    if (g_nameFails) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE_;
    }
    if (g_nameSet) {
      name = g_name;
    } else {
      char host[256] = {};
      if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
      name = host;
      const size_t dot = name.find('.');
      if (dot != std::string::npos) name.resize(dot);
      if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  if (buffer == nullptr || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE_;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return TRUE_;
}

HRESULT CoCreateGuid(GUID* guid) {
  if (guid == nullptr) return static_cast<HRESULT>(0x80070057);  // E_INVALIDARG
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return static_cast<HRESULT>(0x80004005);  // E_FAIL
    got += static_cast<size_t>(n);
  }
  std::memcpy(&guid->Data1, bytes, 4);
  std::memcpy(&guid->Data2, bytes + 4, 2);
  std::memcpy(&guid->Data3, bytes + 6, 2);
  std::memcpy(guid->Data4, bytes + 8, 8);
  guid->Data3 = static_cast<uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);      // version 4
  guid->Data4[0] = static_cast<uint8_t>((guid->Data4[0] & 0x3F) | 0x80);  // variant 1
  return S_OK;
}

// ---- finding files ----

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

constexpr uint64_t kUnixEpochIn1601 = 116444736000000000ull;  // 100 ns units

struct FindState {
  std::string folder;
  std::vector<std::string> names;
  size_t next = 0;
};

std::mutex& FindLock() {
  static std::mutex m;
  return m;
}
std::map<HANDLE, FindState>& Finds() {
  static std::map<HANDLE, FindState> t;
  return t;
}
HANDLE nextFind = 0x70000001;

// UTF-16 to UTF-8; false for a broken surrogate pair.
bool FindNarrow(const char16_t* w, std::string* out) { return CP_Utf16ToUtf8(std::u16string_view(w), out); }

// UTF-8 to UTF-16 into at most room units with the terminator; false when
// it does not fit or is not UTF-8.
bool FindWiden(const std::string& s, char16_t* out, size_t room) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t c = 0;
    size_t len = 0;
    if (b < 0x80) c = b, len = 1;
    else if ((b & 0xE0) == 0xC0) c = b & 0x1F, len = 2;
    else if ((b & 0xF0) == 0xE0) c = b & 0x0F, len = 3;
    else if ((b & 0xF8) == 0xF0) c = b & 0x07, len = 4;
    else return false;
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    i += len;
    const size_t units = c >= 0x10000 ? 2 : 1;
    if (n + units + 1 > room) return false;
    if (units == 2) {
      out[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(c);
    }
  }
  out[n] = 0;
  return true;
}

KRN_FILETIME FindTime(const struct timespec& t) {
  const uint64_t v = kUnixEpochIn1601 + static_cast<uint64_t>(t.tv_sec) * 10000000ull +
                     static_cast<uint64_t>(t.tv_nsec) / 100;
  return KRN_FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// Fills data for the next name that still exists and fits; false at the end.
bool FindFill(FindState& s, WIN32_FIND_DATAW* data) {
  while (s.next < s.names.size()) {
    const std::string& name = s.names[s.next++];
    struct stat st {};
    if (stat((s.folder + name).c_str(), &st) != 0) continue;
    WIN32_FIND_DATAW d{};
    if (!FindWiden(name, d.cFileName, MAX_PATH)) continue;
    d.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    d.ftCreationTime = FindTime(st.st_ctim);
    d.ftLastAccessTime = FindTime(st.st_atim);
    d.ftLastWriteTime = FindTime(st.st_mtim);
    const auto size = static_cast<uint64_t>(st.st_size);
    d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(size);
    *data = d;
    return true;
  }
  return false;
}

}  // namespace

HANDLE FindFirstFileW(const char16_t* path, WIN32_FIND_DATAW* data) {
  std::string narrow;
  if (path == nullptr || data == nullptr || !FindNarrow(path, &narrow) || narrow.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  FindState s;
  const size_t slash = narrow.rfind('/');
  s.folder = slash == std::string::npos ? "./" : narrow.substr(0, slash + 1);
  const std::string pattern = slash == std::string::npos ? narrow : narrow.substr(slash + 1);
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (pattern.find_first_of("*?") == std::string::npos) {
    s.names.push_back(pattern);
  } else {
    DIR* dir = opendir(s.folder.c_str());
    if (dir == nullptr) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    while (const dirent* e = readdir(dir))
      if (fnmatch(pattern.c_str(), e->d_name, FNM_NOESCAPE) == 0) s.names.emplace_back(e->d_name);
    closedir(dir);
  }
  if (!FindFill(s, data)) {
    struct stat st {};
    SetLastError(stat(s.folder.c_str(), &st) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard<std::mutex> guard(FindLock());
  while (nextFind == 0 || nextFind == INVALID_HANDLE_VALUE || Finds().count(nextFind) != 0) ++nextFind;
  const HANDLE h = nextFind++;
  Finds().emplace(h, std::move(s));
  return h;
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
  std::lock_guard<std::mutex> guard(FindLock());
  auto it = Finds().find(find);
  if (it == Finds().end() || data == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  if (!FindFill(it->second, data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE_;
  }
  return TRUE_;
}

BOOL FindClose(HANDLE find) {
  std::lock_guard<std::mutex> guard(FindLock());
  if (Finds().erase(find) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  return TRUE_;
}

BOOL CreateDirectoryW(const char16_t* path, void* /*security*/) {
  std::string narrow;
  if (path == nullptr || !FindNarrow(path, &narrow) || narrow.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  if (mkdir(narrow.c_str(), 0777) == 0) return TRUE_;
  switch (errno) {
    case EEXIST: SetLastError(ERROR_ALREADY_EXISTS); break;
    case ENOENT:
    case ENOTDIR: SetLastError(ERROR_PATH_NOT_FOUND); break;
    case EACCES:
    case EPERM:
    case EROFS: SetLastError(ERROR_ACCESS_DENIED); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); break;
  }
  return FALSE_;
}
