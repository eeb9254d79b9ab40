// The network library's log objects and sinks.
//
// Every diagnostic of the library is a record given to a named log object
// (a category such as "snmp" or "socket") with a level bit.  A log object
// whose level mask shares a bit with the record's level builds one line -
// time, process, thread, category, level, indent, message - and hands it to
// each of its sinks: a file that rotates to ".bak" at its size limit,
// standard output, or nothing.  Log objects and sinks are made and found
// through the component registry (PmcRegistry.h); callers never release
// them.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pmc {

// Level bits of a record and of a log object's mask.
constexpr uint32_t kLevelError = 1;
constexpr uint32_t kLevelWarn = 2;
constexpr uint32_t kLevelInfo = 4;
constexpr uint32_t kLevelDebug = 8;
constexpr uint32_t kLevelTrace = 16;
constexpr uint32_t kLevelAll = 31;

// Prefix flag bits: time, process id, thread id.
constexpr uint32_t kPrefixTime = 1;
constexpr uint32_t kPrefixProcess = 2;
constexpr uint32_t kPrefixThread = 4;

// A finished line holds at most this many characters.
constexpr size_t kLineChars = 1024;
constexpr uint64_t kDefaultFileLimit = 0x400000;

// Interface identifiers, compared as exact texts.
constexpr const char* kIidBase = "a1fc9560-6b6f-11d5-82ea-00e02941dfe1";
constexpr const char* kIidObject = "da74598a-9178-43c9-86c6-cee9988f1b7f";
constexpr const char* kIidLogger = "5fe5b960-6b6f-11d5-82ea-00e02941dfe1";
constexpr const char* kIidLogger2 = "d638c730-6b6f-11d5-82ea-00e02941dfe1";
constexpr const char* kIidLogManager = "34430190-6b77-11d5-82ea-00e02941dfe1";
constexpr const char* kIidSink = "13102460-7602-11d5-82f1-00e02941dfe1";
constexpr const char* kIidFileSink = "2fb9f6c0-7602-11d5-82f1-00e02941dfe1";

constexpr const char* kNullMessage = "(client was about to output null message...)";

// Named text properties handed to a sink factory ("ExtentionName" is the
// file path of a file sink).
using PmcProperties = std::map<std::string, std::string>;

// What every sink offers, in slot order.
class IPmcLogSink {
 public:
  // 0 and the object for an identifier it answers, else -4 and none.
  virtual int32_t query(const char* iid, void** out) = 0;
  virtual int32_t query_owner(const char* iid, void** out) = 0;
  virtual int32_t base_operation() = 0;
  // Sinks belong to the registry: release only drops what the sink holds
  // open (a file sink closes its file); the registry deletes the object.
  virtual void release() = 0;
  virtual const char* type_name() const = 0;
  virtual const char* instance_name() const = 0;
  // Writes one finished line (without its newline).
  virtual int32_t write(const char* line) = 0;

 protected:
  ~IPmcLogSink() = default;
};

// Writes lines to a file, opened on the first write and rotated to
// PATH".bak" when the next record would pass the size limit.  The file is
// created with mode 0600; its folder must be the user's (or root's) and
// writable by no one else, a file that is there must be the user's own
// regular file, nothing is opened through a link, and a rotation moves
// aside only the user's own regular file (else the write answers -10).
class CPmcLogFileSink final : public IPmcLogSink {
 public:
  explicit CPmcLogFileSink(std::string instance) : instance_(std::move(instance)) {}
  ~CPmcLogFileSink();
  int32_t query(const char* iid, void** out) override;
  int32_t query_owner(const char* iid, void** out) override { return query(iid, out); }
  int32_t base_operation() override { return -5; }
  void release() override;
  const char* type_name() const override { return "file"; }
  const char* instance_name() const override { return instance_.c_str(); }
  int32_t write(const char* line) override;

  void set_size_limit(uint64_t limit);
  int32_t set_file_path(const char* path);
  int32_t set_instance_name(const char* name);

 private:
  std::string instance_;
  std::string path_;
  std::mutex lock_;
  FILE* file_ = nullptr;
  uint64_t limit_ = kDefaultFileLimit;
  uint64_t size_ = 0;
};

// Prints each line and a newline on standard output and flushes it.
class CPmcLogStdoutSink final : public IPmcLogSink {
 public:
  explicit CPmcLogStdoutSink(std::string instance) : instance_(std::move(instance)) {}
  int32_t query(const char* iid, void** out) override;
  int32_t query_owner(const char* iid, void** out) override { return query(iid, out); }
  int32_t base_operation() override { return -5; }
  void release() override {}
  const char* type_name() const override { return "stdout"; }
  const char* instance_name() const override { return instance_.c_str(); }
  int32_t write(const char* line) override;

 private:
  std::string instance_;
};

// Accepts every line and writes nothing; stands in when a sink cannot be
// made.  Two process-wide instances exist, "null_file" and
// "null_standard".
class CPmcLogNullSink final : public IPmcLogSink {
 public:
  explicit CPmcLogNullSink(const char* type) : type_(type) {}
  int32_t query(const char* iid, void** out) override;
  int32_t query_owner(const char* iid, void** out) override { return query(iid, out); }
  int32_t base_operation() override { return -5; }
  void release() override {}
  const char* type_name() const override { return type_; }
  const char* instance_name() const override { return ""; }
  int32_t write(const char*) override { return 0; }

  static CPmcLogNullSink* file();
  static CPmcLogNullSink* standard();

 private:
  const char* type_;
};

// The log object's interface, in slot order.
class IPmcLogger {
 public:
  virtual int32_t query(const char* iid, void** out) = 0;
  virtual int32_t query_owner(const char* iid, void** out) = 0;
  virtual int32_t unsupported() = 0;
  virtual void release() = 0;
  virtual const char* category() const = 0;
  // Adds a sink once per instance name: 0, or -2 without a sink.
  virtual int32_t add_sink(IPmcLogSink* sink) = 0;
  virtual int32_t set_level_mask(uint32_t mask) = 0;
  virtual uint32_t level_mask() = 0;
  virtual int32_t set_indent(uint32_t count) = 0;
  virtual uint32_t indent() = 0;
  virtual int32_t set_prefix_flags(uint32_t flags) = 0;
  virtual uint32_t prefix_flags() = 0;
  // 10 or 16, else -2.
  virtual int32_t set_radix(uint32_t radix) = 0;
  virtual uint32_t radix() = 0;
  virtual int32_t nothing() = 0;
  int32_t log(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  virtual int32_t vlog(uint32_t level, const char* format, va_list args) = 0;

 protected:
  ~IPmcLogger() = default;
};

// A named log object: level mask, prefix, indent and sinks.  Its records
// are serialised under its own lock, so lines of different threads never
// interleave in a sink.
class CPmcLogger : public IPmcLogger {
 public:
  explicit CPmcLogger(std::string category) : category_(std::move(category)) {}
  virtual ~CPmcLogger() = default;
  int32_t query(const char* iid, void** out) override;
  int32_t query_owner(const char* iid, void** out) override { return query(iid, out); }
  int32_t unsupported() override { return -5; }
  void release() override {}
  const char* category() const override { return category_.c_str(); }
  int32_t add_sink(IPmcLogSink* sink) override;
  int32_t set_level_mask(uint32_t mask) override;
  uint32_t level_mask() override;
  int32_t set_indent(uint32_t count) override;
  uint32_t indent() override;
  int32_t set_prefix_flags(uint32_t flags) override;
  uint32_t prefix_flags() override;
  int32_t set_radix(uint32_t radix) override;
  uint32_t radix() override;
  int32_t nothing() override { return -6; }
  int32_t vlog(uint32_t level, const char* format, va_list args) override;

  // The line a record of this level would give, without the sinks (the
  // prefix rules in one place, so a test can read them).
  std::string format_line(uint32_t level, const char* format, va_list args);

 protected:
  std::recursive_mutex lock_;
  std::vector<IPmcLogSink*> sinks_;

 private:
  std::string category_;
  uint32_t mask_ = 0;
  uint32_t indent_ = 0;
  std::string indent_text_;
  uint32_t flags_ = kPrefixTime | kPrefixProcess | kPrefixThread;
  uint32_t radix_ = 10;
};

// The log object named "All" whose settings and default sinks every log
// object inherits when it is registered; changing a setting passes it on
// to every registered object.
class CPmcLogManager final : public CPmcLogger {
 public:
  CPmcLogManager() : CPmcLogger("All") {}
  int32_t query(const char* iid, void** out) override;
  int32_t add_sink(IPmcLogSink* sink) override;
  int32_t set_level_mask(uint32_t mask) override;
  int32_t set_indent(uint32_t count) override;
  int32_t set_prefix_flags(uint32_t flags) override;
  int32_t set_radix(uint32_t radix) override;

  // Gives a new object the manager's settings and default sinks and
  // registers it; a failing sink add is the result.
  int32_t add(IPmcLogger* logger);
  IPmcLogger* remove(IPmcLogger* logger);
  void clear();

 private:
  std::vector<IPmcLogger*> registered_;
};

// Stands in when a log object cannot be made: every operation succeeds and
// does nothing.
class CPmcNullLogger final : public IPmcLogger {
 public:
  int32_t query(const char* iid, void** out) override;
  int32_t query_owner(const char* iid, void** out) override { return query(iid, out); }
  int32_t unsupported() override { return -5; }
  void release() override {}
  const char* category() const override { return "null_session"; }
  int32_t add_sink(IPmcLogSink*) override { return 0; }
  int32_t set_level_mask(uint32_t) override { return 0; }
  uint32_t level_mask() override { return 0; }
  int32_t set_indent(uint32_t) override { return 0; }
  uint32_t indent() override { return 0; }
  int32_t set_prefix_flags(uint32_t) override { return 0; }
  uint32_t prefix_flags() override { return 0; }
  int32_t set_radix(uint32_t) override { return 0; }
  uint32_t radix() override { return 10; }
  int32_t nothing() override { return -6; }
  int32_t vlog(uint32_t, const char*, va_list) override { return 0; }
};

// A sink factory: type name and create operation.
struct PmcLogSinkFactory {
  const char* type;
  // The new sink, or the type's null sink when no instance name is given
  // or the sink cannot be made.
  IPmcLogSink* (*create)(const char* instance, const PmcProperties* properties);
};

const PmcLogSinkFactory* pmc_file_sink_factory();
const PmcLogSinkFactory* pmc_stdout_sink_factory();

// A process-wide handle per category: its log object is made through the
// registry on first use.
struct pmc_log_category {
  const char* name;
  IPmcLogger* logger;
  std::mutex lock;
};

extern pmc_log_category g_log_snmp;
extern pmc_log_category g_log_socket;

IPmcLogger* pmc_log_category_get(pmc_log_category& category);
void pmc_log_category_forget(pmc_log_category& category);

// One record to a category handle; logging failures are never reported.
void pmc_log_to(pmc_log_category& category, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// One record to the log object of a category by name; the registry's and
// the object's codes are the result.
int32_t pmc_log(const char* category, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace pmc
