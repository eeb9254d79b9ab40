// The component registry.
#include "net/log/PmcRegistry.h"

#include <cstring>
#include <new>

#include "net/log/PmcConfig.h"

namespace pmc {

namespace {

bool Same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Null sinks are told apart by address, as there is one shared instance of each kind. sink() uses
// this to keep them out of sinks_, which holds only sinks found again by instance name.
bool IsNullSink(IPmcLogSink* s) {
  return s == CPmcLogNullSink::file() || s == CPmcLogNullSink::standard();
}

}  // namespace

// The manager goes into loggers_ as well, so a lookup of "All" yields it instead of making a
// second object of that name.
CPmcComponentRegistry::CPmcComponentRegistry() {
  factories_.push_back(pmc_stdout_sink_factory());
  factories_.push_back(pmc_file_sink_factory());
  loggers_.push_back(&manager_);
}

CPmcComponentRegistry::~CPmcComponentRegistry() { clear(); }

void CPmcComponentRegistry::clear() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The category handles cache their log objects; they must make them
  // anew from the next registry state.
  pmc_log_category_forget(g_log_snmp);
  pmc_log_category_forget(g_log_socket);
  manager_.clear();
  // Log objects go before the sinks because they hold plain pointers to them. The manager is in
  // loggers_ but not in owned_, since it is a member and must not be deleted.
  for (CPmcLogger* l : owned_) delete l;
  owned_.clear();
  loggers_.clear();
  for (IPmcLogSink* s : sinks_) {
    s->release();
    // Every sink in the list was made by one of the two built-in
    // factories or an added one; the built-in ones are plain objects.
    if (auto* f = dynamic_cast<CPmcLogFileSink*>(s)) delete f;
    else if (auto* o = dynamic_cast<CPmcLogStdoutSink*>(s)) delete o;
  }
  sinks_.clear();
}

// Whatever make_logger returns is cached, the null log object included, so later calls don't try
// again while the handle keeps its pointer. make_logger takes the registry's lock a second time,
// which works because that lock is recursive.
IPmcLogger* CPmcComponentRegistry::category_logger(pmc_log_category& category) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  std::lock_guard<std::mutex> c(category.lock);
  if (category.logger == nullptr) {
    int32_t code = 0;
    category.logger = make_logger(category.name, nullptr, &code);
  }
  return category.logger;
}

void CPmcComponentRegistry::reset() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  clear();
  // clear() emptied loggers_ entirely, so the manager has to be put back in first place. The
  // factories stay registered.
  loggers_.push_back(&manager_);
}

// The first match wins, so an added factory cannot replace a built-in one of the same type name.
const PmcLogSinkFactory* CPmcComponentRegistry::factory(const char* type) {
  for (const PmcLogSinkFactory* f : factories_)
    if (Same(f->type, type)) return f;
  return nullptr;
}

IPmcLogger* CPmcComponentRegistry::make_logger(const char* category, IPmcLogSink* sink,
                                               int32_t* code) {
  int32_t dummy;
  int32_t& c = code != nullptr ? *code : dummy;
  if (category == nullptr) {
    c = -2;
    return &null_;
  }
  std::lock_guard<std::recursive_mutex> g(lock_);
  // For a name already registered the existing object is returned with code 0, and the sink
  // argument is ignored.
  for (IPmcLogger* l : loggers_)
    if (Same(l->category(), category)) {
      c = 0;
      return l;
    }
  auto* logger = new (std::nothrow) CPmcLogger(category);
  if (logger == nullptr) {
    c = -3;
    return &null_;
  }
  int32_t r = manager_.add(logger);
  if (r == 0 && sink != nullptr) r = logger->add_sink(sink);
  if (r != 0) {
    // The manager must drop its pointer before the object is deleted. The object is not yet in
    // owned_ or loggers_, so nothing else needs undoing.
    manager_.remove(logger);
    delete logger;
    c = r;
    return &null_;
  }
  owned_.push_back(logger);
  loggers_.push_back(logger);
  c = 0;
  return logger;
}

IPmcLogger* CPmcComponentRegistry::find_logger(const char* category, int32_t* code) {
  int32_t dummy;
  int32_t& c = code != nullptr ? *code : dummy;
  if (category == nullptr) {
    c = -2;
    return &null_;
  }
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (IPmcLogger* l : loggers_)
    if (Same(l->category(), category)) {
      void* base = nullptr;
      if (l->query(kIidBase, &base) != 0 || base == nullptr) {
        c = -1;
        return nullptr;
      }
      c = 0;
      // The cast from void* is valid only if query stored an IPmcLogger pointer for kIidBase.
      return static_cast<IPmcLogger*>(base);
    }
  c = -6;
  return nullptr;
}

IPmcLogSink* CPmcComponentRegistry::sink(const char* type, const char* instance,
                                         const PmcProperties* properties) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const PmcLogSinkFactory* f = factory(type != nullptr ? type : "stdout");
  if (f == nullptr) return CPmcLogNullSink::standard();
  if (type == nullptr || instance == nullptr) return f->create(nullptr, nullptr);
  // Instance names are unique across all types: once "a" exists as a file sink, asking for a
  // stdout sink "a" gives the nameless one. For an existing sink the properties are ignored.
  for (IPmcLogSink* s : sinks_)
    if (Same(s->instance_name(), instance))
      return Same(s->type_name(), type) ? s : f->create(nullptr, nullptr);
  IPmcLogSink* s = f->create(instance, properties);
  if (s != nullptr && !IsNullSink(s)) {
    sinks_.push_back(s);
    return s;
  }
  return f->create(nullptr, nullptr);
}

IPmcLogSink* CPmcComponentRegistry::find_sink(const char* instance, int32_t* code) {
  // The code tells only whether a name was given: an unknown name also leaves 0 and gets the null
  // sink.
  if (code != nullptr) *code = instance == nullptr ? -2 : 0;
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (instance != nullptr)
    for (IPmcLogSink* s : sinks_)
      if (Same(s->instance_name(), instance)) return s;
  return CPmcLogNullSink::standard();
}

int32_t CPmcComponentRegistry::add_sink_factory(const PmcLogSinkFactory* factory) {
  if (factory == nullptr) return -2;
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Only the pointer is kept, so the factory must outlive the registry.
  factories_.push_back(factory);
  return 0;
}

namespace {

// Owns the registry from its first use to unload.
struct RegistryHolder {
  std::mutex lock;
  CPmcComponentRegistry* registry = nullptr;
  ~RegistryHolder() {
    delete registry;
    registry = nullptr;
  }
};

RegistryHolder& Holder() {
  static RegistryHolder holder;
  return holder;
}

}  // namespace

CPmcComponentRegistry* pmc_get_log_registry(int32_t* code) {
  RegistryHolder& h = Holder();
  // The lock is held until the configuration is applied, so no other thread gets a registry
  // without its settings. It is not recursive, so code run during that step must use the registry
  // passed to it and not call this function.
  std::lock_guard<std::mutex> g(h.lock);
  if (h.registry == nullptr) {
    h.registry = new (std::nothrow) CPmcComponentRegistry;
    if (h.registry == nullptr) {
      if (code != nullptr) *code = -3;
      return nullptr;
    }
    pmc_apply_log_config(*h.registry, pmc_config());
  }
  if (code != nullptr) *code = 0;
  return h.registry;
}

}  // namespace pmc
