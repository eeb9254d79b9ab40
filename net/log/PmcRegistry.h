// The component registry: the one process-wide place that makes and finds
// log objects by category name and sinks by type and instance name.  It
// owns the log manager ("All"), whose settings every new log object
// inherits, and the null log object ("null_session") that stands in when a
// log object cannot be made.  It is built on first use and reads the
// library's configuration file then (PmcConfig.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "net/log/PmcLog.h"

namespace pmc {

class CPmcComponentRegistry {
 public:
  CPmcComponentRegistry();
  ~CPmcComponentRegistry();
  CPmcComponentRegistry(const CPmcComponentRegistry&) = delete;
  CPmcComponentRegistry& operator=(const CPmcComponentRegistry&) = delete;

  // Slot 0: the registered log object of that name, or a new one handed to
  // the log manager and given SINK (when one is passed).  No name: -2 and
  // the null log object; no memory or a failing sink: the null log object
  // with that code.
  IPmcLogger* make_logger(const char* category, IPmcLogSink* sink, int32_t* code);
  // The category handle's logger, made and cached under the registry's lock
  // (then the handle's), the order clear() takes them in.
  IPmcLogger* category_logger(pmc_log_category& category);
  // Slot 1: the registered log object of that name; -6 and none when there
  // is none, -2 and the null log object without a name.
  IPmcLogger* find_logger(const char* category, int32_t* code);
  // Slots 2 and 3.
  IPmcLogger* make_logger(const char* category, int32_t* code) {
    return make_logger(category, nullptr, code);
  }
  // Slot 4: the sink of that instance name, made by the type's factory on
  // first request.  Without a type or name, or when the name belongs to a
  // sink of another type, a nameless sink of the type (its null sink).
  IPmcLogSink* sink(const char* type, const char* instance,
                    const PmcProperties* properties = nullptr);
  // Slot 5: the sink made with that instance name, else a nameless stdout
  // sink; -2 without a name.
  IPmcLogSink* find_sink(const char* instance, int32_t* code);
  // Slot 6.
  int32_t add_sink_factory(const PmcLogSinkFactory* factory);
  // Slot 7: drops every log object and sink made through the registry.
  void reset();

  CPmcLogManager& manager() { return manager_; }
  IPmcLogger& null_logger() { return null_; }

 private:
  const PmcLogSinkFactory* factory(const char* type);
  void clear();

  std::recursive_mutex lock_;
  std::vector<IPmcLogger*> loggers_;  // the manager first
  std::vector<CPmcLogger*> owned_;
  std::vector<IPmcLogSink*> sinks_;
  std::vector<const PmcLogSinkFactory*> factories_;
  CPmcLogManager manager_;
  CPmcNullLogger null_;
};

// The process-wide registry, built on first use; CODE (when given) is 0.
CPmcComponentRegistry* pmc_get_log_registry(int32_t* code);
// The same registry, as the device classes reach it.
inline CPmcComponentRegistry* pmc_default_logger() { return pmc_get_log_registry(nullptr); }

}  // namespace pmc
