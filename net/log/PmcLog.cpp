// Log objects, the log manager, the null log object and the three sinks.
#include "net/log/PmcLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "net/log/PmcRegistry.h"
#include "platform/sysinfo/UserFile.h"

namespace pmc {

namespace {

// Compares the text, not the pointers; a null id matches nothing.
bool Is(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

// OUT may be null when the caller only wants to know whether the interface is there. On a miss it
// is set to null, so no stale pointer is left. No reference is counted here.
int32_t Answer(void* self, void** out, bool answers) {
  if (out != nullptr) *out = answers ? self : nullptr;
  return answers ? 0 : -4;
}

// Opens PATH for writing (appended to, or cut when a rotation starts it
// afresh).  The path is a setting, so its folder may be one another user
// can write: the folder must be the user's (or root's) and writable by no
// one else, and the file is made 0600 (log lines may name hosts and
// communities' lengths) or, when it is there, must be the user's own
// regular file; nothing is opened through a link.
FILE* OpenLog(const std::string& path, bool append) {
  // The folder part: "x.log" gives ".", "/x.log" gives "/", and "/a/b/x.log" gives "/a/b".
  const size_t slash = path.rfind('/');
  if (!UF_TrustedFolder(slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                                    : path.substr(0, slash)))
    return nullptr;
  const int fd = UF_OpenOwn(path, !append);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, append ? "a" : "w");
  // A failed fdopen doesn't take over the descriptor, so it has to be closed here.
  if (f == nullptr) ::close(fd);
  return f;
}

// Whether PATH is the user's own regular file, the only kind a rotation
// moves aside: a link or another's file planted there stays where it is.
bool OwnRegularFile(const std::string& path) {
  // lstat looks at a link itself, where stat would report the file behind it.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// The names are all seven characters with their comma and blank, which keeps the columns in line.
// A level that combines several bits, other than kLevelAll, has no name, and format_line then
// leaves the column out.
const char* LevelName(uint32_t level) {
  switch (level) {
    case kLevelError: return "Error, ";
    case kLevelWarn: return "Warn , ";
    case kLevelInfo: return "Info , ";
    case kLevelDebug: return "Debug, ";
    case kLevelTrace: return "Trace, ";
    case kLevelAll: return "All  , ";
    default: return nullptr;
  }
}

// A column eight wide, blank when switched off so that the later columns stay put. Id 4242 gives "
// 4242, " in decimal and "00001092, " in hexadecimal.
void AppendId(std::string& line, bool on, uint32_t radix, long id) {
  char buf[32];
  if (!on) {
    line.append(8, ' ');
  } else if (radix == 16) {
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(id));
    line += buf;
  } else {
    std::snprintf(buf, sizeof buf, "%8d", static_cast<int>(id));
    line += buf;
  }
  line += ", ";
}

}  // namespace

// ---- sinks ---------------------------------------------------------------

int32_t CPmcLogFileSink::query(const char* iid, void** out) {
  return Answer(this, out, Is(iid, kIidObject) || Is(iid, kIidSink) || Is(iid, kIidFileSink));
}

CPmcLogFileSink::~CPmcLogFileSink() { release(); }

// Closes the file but keeps the path, so a later write opens it again and appends.
void CPmcLogFileSink::release() {
  std::lock_guard<std::mutex> g(lock_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

// Takes effect at the next write: a file already past a lowered limit is rotated then.
void CPmcLogFileSink::set_size_limit(uint64_t limit) {
  std::lock_guard<std::mutex> g(lock_);
  limit_ = limit;
}

// Only stores the path. A file that is already open stays in use until release() or a rotation.
int32_t CPmcLogFileSink::set_file_path(const char* path) {
  if (path == nullptr) return -2;
  std::lock_guard<std::mutex> g(lock_);
  path_ = path;
  return 0;
}

int32_t CPmcLogFileSink::set_instance_name(const char* name) {
  if (name == nullptr) return -2;
  instance_ = name;
  return 0;
}

// The file is opened by the first write, not when the sink is made, and a failed open is tried
// again at the next one. Returns -2 for a null line, -10 when the file can't be opened and -7 for
// a line too long for the limit.
int32_t CPmcLogFileSink::write(const char* line) {
  if (line == nullptr) return -2;
  std::lock_guard<std::mutex> g(lock_);
  if (file_ == nullptr) {
    file_ = OpenLog(path_, true);
    if (file_ == nullptr) return -10;
    struct stat st;
    // The file is appended to, so what it already holds counts toward the limit.
    size_ = ::fstat(::fileno(file_), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  // A record counts its line and a line end of two characters, so the
  // file stays below the limit whatever line end is written.
  const uint64_t record = std::strlen(line) + 2;
  // Must come before the rotation: a record larger than the whole limit would not fit an empty
  // file either, and would push out the backup for nothing.
  if (record > limit_) return -7;
  // With a limit of 1000 and 950 counted, a line of 60 characters makes 62 and rotates, since 1012
  // is over; with 938 counted it reaches exactly 1000 and is still written.
  if (size_ + record > limit_) {
    std::fclose(file_);
    file_ = nullptr;
    // One earlier file is kept; each rotation replaces the previous backup.
    const std::string bak = path_ + ".bak";
    if (OwnRegularFile(path_)) {
      ::unlink(bak.c_str());
      ::rename(path_.c_str(), bak.c_str());
    }
    file_ = OpenLog(path_, false);
    // file_ is null here, so the next write starts again with a plain open in append mode.
    if (file_ == nullptr) return -10;
    size_ = 0;
  }
  std::fprintf(file_, "%s\n", line);
  // Flushed for each record, so the lines before a crash of the process are not lost in its
  // buffer.
  std::fflush(file_);
  size_ += record;
  return 0;
}

int32_t CPmcLogStdoutSink::query(const char* iid, void** out) {
  return Answer(this, out, Is(iid, kIidObject) || Is(iid, kIidSink));
}

// Takes no lock of its own; stdio locks the stream during the printf, so one line isn't split by
// another thread's.
int32_t CPmcLogStdoutSink::write(const char* line) {
  if (line == nullptr) return -2;
  std::printf("%s\n", line);
  std::fflush(stdout);
  return 0;
}

int32_t CPmcLogNullSink::query(const char* iid, void** out) {
  return Answer(this, out, Is(iid, kIidObject) || Is(iid, kIidSink));
}

// One object shared by everyone who asks, living until the process exits; it must not be deleted.
// The same holds for standard().
CPmcLogNullSink* CPmcLogNullSink::file() {
  static CPmcLogNullSink sink("null_file");
  return &sink;
}

CPmcLogNullSink* CPmcLogNullSink::standard() {
  static CPmcLogNullSink sink("null_standard");
  return &sink;
}

namespace {

// Doesn't return null: without an instance name, or without memory, the caller gets the shared
// null sink and can use it like any other.
IPmcLogSink* CreateFileSink(const char* instance, const PmcProperties* properties) {
  if (instance == nullptr || instance[0] == '\0') return CPmcLogNullSink::file();
  auto* sink = new (std::nothrow) CPmcLogFileSink(instance);
  if (sink == nullptr) return CPmcLogNullSink::file();
  if (properties != nullptr) {
    auto it = properties->find("ExtentionName");
    // The property carries the whole path of the log file, as pmc_apply_log_config passes it.
    if (it != properties->end()) sink->set_file_path(it->second.c_str());
  }
  return sink;
}

IPmcLogSink* CreateStdoutSink(const char* instance, const PmcProperties*) {
  if (instance == nullptr || instance[0] == '\0') return CPmcLogNullSink::standard();
  IPmcLogSink* sink = new (std::nothrow) CPmcLogStdoutSink(instance);
  return sink != nullptr ? sink : CPmcLogNullSink::standard();
}

}  // namespace

// The factory is a static, so the pointer stays valid for the life of the process. "file" is the
// kind pmc_apply_log_config asks the registry for.
const PmcLogSinkFactory* pmc_file_sink_factory() {
  static const PmcLogSinkFactory f{"file", CreateFileSink};
  return &f;
}

const PmcLogSinkFactory* pmc_stdout_sink_factory() {
  static const PmcLogSinkFactory f{"stdout", CreateStdoutSink};
  return &f;
}

// ---- log objects ---------------------------------------------------------

int32_t IPmcLogger::log(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t r = vlog(level, format, args);
  va_end(args);
  return r;
}

int32_t CPmcLogger::query(const char* iid, void** out) {
  return Answer(this, out,
                Is(iid, kIidBase) || Is(iid, kIidObject) || Is(iid, kIidLogger) ||
                    Is(iid, kIidLogger2));
}

// Sinks are told apart by instance name as well as by address. A second sink with a name already
// present is left out, yet the result is 0, so success doesn't prove that this object was
// attached. Only the pointer is stored, so the sink must outlive its use here.
int32_t CPmcLogger::add_sink(IPmcLogSink* sink) {
  if (sink == nullptr) return -2;
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (IPmcLogSink* s : sinks_)
    if (s == sink || std::strcmp(s->instance_name(), sink->instance_name()) == 0) return 0;
  sinks_.push_back(sink);
  return 0;
}

int32_t CPmcLogger::set_level_mask(uint32_t mask) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  mask_ = mask;
  return 0;
}

uint32_t CPmcLogger::level_mask() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return mask_;
}

int32_t CPmcLogger::set_indent(uint32_t count) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Deeper than a line could show is of no use and would only cost memory.
  indent_ = std::min<uint32_t>(count, kLineChars / 4);
  // Four blanks a level, built once here so that format_line only has to append them; an indent of
  // 3 gives 12.
  indent_text_.assign(indent_ * 4, ' ');
  return 0;
}

uint32_t CPmcLogger::indent() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return indent_;
}

int32_t CPmcLogger::set_prefix_flags(uint32_t flags) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  flags_ = flags;
  return 0;
}

uint32_t CPmcLogger::prefix_flags() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return flags_;
}

int32_t CPmcLogger::set_radix(uint32_t radix) {
  // The two bases AppendId can write; anything else leaves the old one in place.
  if (radix != 10 && radix != 16) return -2;
  std::lock_guard<std::recursive_mutex> g(lock_);
  radix_ = radix;
  return 0;
}

uint32_t CPmcLogger::radix() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return radix_;
}

// Reads the settings without locking, so the caller must hold lock_, as vlog does. It uses up
// ARGS, which is why the line is built once and not once per sink.
std::string CPmcLogger::format_line(uint32_t level, const char* format, va_list args) {
  std::string line;
  line.reserve(kLineChars);
  if ((flags_ & kPrefixTime) != 0) {
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    struct tm tm;
    ::localtime_r(&tv.tv_sec, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d:%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    line += buf;
  } else {
    // As wide as the time stamp: 10 for the date, a blank, 8 for the time and 4 for the colon and
    // milliseconds.
    line.append(23, ' ');
  }
  line += ", ";
  AppendId(line, (flags_ & kPrefixProcess) != 0, radix_, static_cast<long>(::getpid()));
  // The kernel's thread id, which equals the process id in the main thread.
  AppendId(line, (flags_ & kPrefixThread) != 0, radix_, static_cast<long>(::syscall(SYS_gettid)));
  char cat[32];
  // Padded and cut to 16 characters, so "snmp" gets 12 blanks and a longer category can't shift
  // the columns.
  std::snprintf(cat, sizeof cat, "%-16.16s, ", category_.c_str());
  line += cat;
  if (const char* name = LevelName(level)) line += name;
  line += indent_text_;
  // Cut before the message is added, and again after it. At the greatest indent the prefix alone
  // fills the line and nothing of the message is left.
  if (line.size() > kLineChars) line.resize(kLineChars);
  if (format == nullptr) {
    line += kNullMessage;
  } else {
    // Room for a full line, which is all the final cut could keep of any message; vsnprintf
    // truncates the rest.
    char message[kLineChars + 1];
    std::vsnprintf(message, sizeof message, format, args);
    line += message;
  }
  if (line.size() > kLineChars) line.resize(kLineChars);
  return line;
}

int32_t CPmcLogger::vlog(uint32_t level, const char* format, va_list args) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // One shared bit is enough to pass. A masked record is a success and costs no formatting; a mask
  // of 0 stops everything.
  if ((level & mask_) == 0) return 0;
  const std::string line = format_line(level, format, args);
  int32_t result = 0;
  for (IPmcLogSink* s : sinks_) {
    const int32_t r = s->write(line.c_str());
    // A failing sink doesn't keep the line from the others; the last failure is the one reported.
    if (r != 0) result = r;
  }
  return result;
}

// ---- log manager ---------------------------------------------------------

int32_t CPmcLogManager::query(const char* iid, void** out) {
  // Answers for its own interface and leaves the rest to the log object it is built on.
  if (Is(iid, kIidBase) || Is(iid, kIidLogManager)) return Answer(this, out, true);
  return CPmcLogger::query(iid, out);
}

// Kept in the manager's own list too, so that add() can hand it to loggers registered later. One
// logger's failure doesn't stop the others from getting the sink.
int32_t CPmcLogManager::add_sink(IPmcLogSink* sink) {
  if (sink == nullptr) return -2;
  // The base method takes the same lock_ again, which works because it is recursive. The setters
  // below rely on this as well.
  std::lock_guard<std::recursive_mutex> g(lock_);
  int32_t result = CPmcLogger::add_sink(sink);
  for (IPmcLogger* l : registered_) {
    const int32_t r = l->add_sink(sink);
    if (r != 0) result = r;
  }
  return result;
}

int32_t CPmcLogManager::set_level_mask(uint32_t mask) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  CPmcLogger::set_level_mask(mask);
  for (IPmcLogger* l : registered_) l->set_level_mask(mask);
  return 0;
}

int32_t CPmcLogManager::set_indent(uint32_t count) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  CPmcLogger::set_indent(count);
  for (IPmcLogger* l : registered_) l->set_indent(count);
  return 0;
}

int32_t CPmcLogManager::set_prefix_flags(uint32_t flags) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  CPmcLogger::set_prefix_flags(flags);
  for (IPmcLogger* l : registered_) l->set_prefix_flags(flags);
  return 0;
}

int32_t CPmcLogManager::set_radix(uint32_t radix) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const int32_t r = CPmcLogger::set_radix(radix);
  // A base that is refused here never reaches the registered loggers, so they stay in step with
  // the manager.
  if (r != 0) return r;
  for (IPmcLogger* l : registered_) l->set_radix(radix);
  return 0;
}

// Brings a new logger to the manager's current state, overwriting the mask, prefix, radix and
// indent it had. One that is already registered is left as it is.
int32_t CPmcLogManager::add(IPmcLogger* logger) {
  if (logger == nullptr) return -2;
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (std::find(registered_.begin(), registered_.end(), logger) != registered_.end()) return 0;
  logger->set_level_mask(level_mask());
  logger->set_prefix_flags(prefix_flags());
  logger->set_radix(radix());
  logger->set_indent(indent());
  for (IPmcLogSink* s : sinks_) {
    const int32_t r = logger->add_sink(s);
    // The logger is then not registered, though it keeps the settings and sinks given to it so
    // far.
    if (r != 0) return r;
  }
  registered_.push_back(logger);
  return 0;
}

// Only takes the logger off the list and hands the pointer back; it keeps its settings and sinks
// but no longer follows the manager. Null when it was not registered.
IPmcLogger* CPmcLogManager::remove(IPmcLogger* logger) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = std::find(registered_.begin(), registered_.end(), logger);
  if (it == registered_.end()) return nullptr;
  registered_.erase(it);
  return logger;
}

// Drops the pointers without deleting what they point to. Loggers that were registered still hold
// their own sink lists.
void CPmcLogManager::clear() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  registered_.clear();
  sinks_.clear();
}

int32_t CPmcNullLogger::query(const char* iid, void** out) {
  return Answer(this, out, Is(iid, kIidBase) || Is(iid, kIidLogger) || Is(iid, kIidObject));
}

// ---- category handles ----------------------------------------------------

pmc_log_category g_log_snmp{"snmp", nullptr, {}};
pmc_log_category g_log_socket{"socket", nullptr, {}};

// The handle's own lock is never held while the registry's is taken: the
// registry's clear() forgets the handles under its lock, and the opposite
// order could leave a first record and a reset waiting on each other.
IPmcLogger* pmc_log_category_get(pmc_log_category& category) {
  {
    // The usual path after the first record: the cached logger is returned without touching the
    // registry. The block ends the lock before the registry is asked.
    std::lock_guard<std::mutex> g(category.lock);
    if (category.logger != nullptr) return category.logger;
  }
  int32_t code = 0;
  CPmcComponentRegistry* registry = pmc_get_log_registry(&code);
  return registry != nullptr ? registry->category_logger(category) : nullptr;
}

// The next record through this handle asks the registry again, so it can't use a logger from
// before a reset.
void pmc_log_category_forget(pmc_log_category& category) {
  std::lock_guard<std::mutex> g(category.lock);
  category.logger = nullptr;
}

void pmc_log_to(pmc_log_category& category, uint32_t level, const char* format, ...) {
  IPmcLogger* logger = pmc_log_category_get(category);
  // Without a logger the record is dropped, and the caller isn't told.
  if (logger == nullptr) return;
  va_list args;
  va_start(args, format);
  logger->vlog(level, format, args);
  va_end(args);
}

// Looks the logger up by name on every call, where pmc_log_to keeps it in the handle, but reports
// failures: the registry's code, or else the result of vlog.
int32_t pmc_log(const char* category, uint32_t level, const char* format, ...) {
  int32_t code = 0;
  CPmcComponentRegistry* registry = pmc_get_log_registry(&code);
  if (registry == nullptr) return code;
  IPmcLogger* logger = registry->make_logger(category, nullptr, &code);
  // Decided by the code, not the pointer, and before va_start, so no return skips va_end.
  if (code != 0) return code;
  va_list args;
  va_start(args, format);
  const int32_t r = logger->vlog(level, format, args);
  va_end(args);
  return r;
}

}  // namespace pmc
