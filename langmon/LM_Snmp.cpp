// SNMP status session: the outside library, the version choice with one
// retry, the job-table walk and the display language.
#include "langmon/LM_Snmp.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Reply.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Values.h"
#include "net/snmp/PmcGetData.h"
#include "net/snmp/PmsObjects.h"
#include "platform/lasterror/LastError.h"
#include "platform/spoolhost/SpoolHost.h"
#include "platform/store/Registry.h"

namespace {

// The library may export its two factory functions under decorated C++ names or plain ones.
// SnmpResolve tries these decorated spellings first, so they must match the export table character
// for character.
constexpr char kPduListDecorated[] = "?pms_create_pdu_list@@YAPAV?$IPmcPtrList@VIPmsPdu@@@@PAJ@Z";
constexpr char kGetDataDecorated[] = "?pmc_create_get_data@@YAPAVIPmcGetData@@PAJ@Z";
constexpr int32_t kTimeoutMs = 3000;
constexpr int32_t kRetries = 1;
constexpr int32_t kProtocolV4 = 1;
constexpr int32_t kProtocolV6 = 4;
constexpr int32_t kChoiceNone = -1;
constexpr int32_t kChoiceV1 = 0;
constexpr int32_t kChoiceV3 = 2;
constexpr char16_t kTcpPortsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
constexpr DWORD kHostValueBytes = 256;

// Cuts the text at room - 1 bytes and always terminates it: with room 4, "abcdef" becomes "abc".
// room must be at least 1, because room - 1 would wrap around at 0.
void SnmpCopy(char* out, size_t room, const char* text) {
  const size_t n = strnlen(text, room - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

template <typename Fn>
Fn SnmpResolve(HMODULE module, const char* decorated, const char* plain) {
  FARPROC p = GetProcAddress(module, decorated);
  if (p == nullptr) p = GetProcAddress(module, plain);
  return reinterpret_cast<Fn>(p);
}

std::string SnmpRegText(HKEY key, const char16_t* name) {
  // The array holds 129 units while the query may fill only 256 bytes, which is 128 units. The
  // last one therefore stays zero and ends a stored string that has no terminator of its own.
  char16_t value[kHostValueBytes / 2 + 1] = {};
  DWORD type = 0, size = kHostValueBytes;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  char* ansi = LmWideToAnsi(value);
  std::string out = ansi != nullptr ? ansi : "";
  LmFreeA(ansi);
  return out;
}

// Keys are compared exactly and an unknown key changes nothing, so the file and the registry can
// both feed values through here.
void ApplySetting(LmSnmpSettings* s, const std::string& key, const std::string& value) {
  if (key == "Community") s->community = value;
  if (key == "V3User") s->user = value;
  if (key == "V3AuthPassPhrase") s->authPass = value;
  if (key == "V3PrivPassPhrase") s->privPass = value;
  if (key == "V3Context") s->context = value;
  if (key == "AgentPort") {
    const long port = std::strtol(value.c_str(), nullptr, 10);
    // A port outside 1 to 65535, or text without a leading number, leaves the earlier value in
    // place: "70000" and "abc" are both ignored.
    if (port > 0 && port < 65536) s->agentPort = static_cast<uint16_t>(port);
  }
}

// A file that others may read is not used: it would hand out the pass
// phrases.
bool ReadSettingsFile(const char* path, LmSnmpSettings* s) {
  struct stat st {};
  if (path == nullptr || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The file must belong to the effective user and grant nothing to group or others: mode 0600
  // passes, while 0640 leaves 040 after the mask and is refused.
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) return false;
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // getline removes only the line feed, so a file with CRLF line ends would otherwise leave a
    // carriage return at the end of every value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    // The split is at the first equals sign, so "V3Context=a=b" gives the value "a=b". Blanks are
    // not trimmed: "Community =x" has a key ending in a space and matches nothing.
    ApplySetting(s, line.substr(0, eq), line.substr(eq + 1));
  }
  return true;
}

void ReadSettingsStore(LmSnmpSettings* s) {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLmSnmpSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  static const char16_t* const kNames[] = {u"Community", u"V3User", u"V3AuthPassPhrase", u"V3PrivPassPhrase",
                                           u"V3Context"};
  static const char* const kKeys[] = {"Community", "V3User", "V3AuthPassPhrase", "V3PrivPassPhrase", "V3Context"};
  for (size_t i = 0; i < 5; ++i) {
    DWORD type = 0, size = 0;
    // Presence and type are checked first because SnmpRegText returns an empty string for a
    // missing value too. Without this check a missing value would overwrite the default with
    // nothing.
    if (RegQueryValueExW(key, kNames[i], nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ)
      ApplySetting(s, kKeys[i], SnmpRegText(key, kNames[i]));
  }
  DWORD port = 0, type = 0, size = sizeof port;
  if (RegQueryValueExW(key, u"AgentPort", nullptr, &type, reinterpret_cast<BYTE*>(&port), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && port > 0 && port < 65536)
    s->agentPort = static_cast<uint16_t>(port);
  RegCloseKey(key);
}

// The first binding of a walked row: identifier, text and two integers.
void TakeRow(void* item, LmSnmpResult* r) {
  // Copies what it needs out of the library's objects, so the row stays usable after the list is
  // released. A missing binding or value leaves the remaining fields as they were allocated.
  auto* pdu = static_cast<pmc::IPmsPdu*>(item);
  pmc::IPmsVarBindList* list = pdu != nullptr ? pdu->list() : nullptr;
  pmc::IPmsVarBind* bind = list != nullptr && list->count() != 0 ? list->at(0) : nullptr;
  if (bind == nullptr) return;
  if (pmc::IPmsValue* name = bind->name(); name != nullptr && name->as_oid() != nullptr)
    SnmpCopy(r->oid, sizeof r->oid, name->as_oid()->text());
  pmc::IPmsValue* value = bind->value();
  if (value == nullptr) return;
  int32_t code = 0;
  if (pmc::IPmcOctetString* text = value->as_text(&code); text != nullptr) {
    const size_t n = std::min<size_t>(text->length(), kLmSnmpText - 1);
    if (text->data() != nullptr) std::memcpy(r->value, text->data(), n);
    r->value[n] = 0;
    r->value[strnlen(r->value, n)] = 0;
    text->release();
  }
  // The code is cleared before each conversion, so that a failure left by the previous one is not
  // taken for this one's. A value that does not convert is stored as 0.
  code = 0;
  r->integers[0] = value->as_int32(&code);
  if (code != 0) r->integers[0] = 0;
  code = 0;
  r->integers[1] = static_cast<int32_t>(value->as_uint32(&code));
  if (code != 0) r->integers[1] = 0;
}

void SnmpAppend(LmSnmpSession* s, LmSnmpResult* r) {
  // Walking the links themselves, not the nodes, makes the empty list no special case. Rows go on
  // the end because LmWalkJobTable depends on reading them in walk order.
  LmSnmpResult** tail = &s->results;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = r;
}

// One GET or walk; retry 1 is the second try with the other version.
int SnmpRequest(LmSnmpSession* s, const char* oid, char* text, int32_t* integer, bool walk, bool retry) {
  pmc::IPmcGetData* g = s->createGetData(nullptr);
  if (g == nullptr) return 0;
  std::atomic<int32_t>& choice = LmSnmpProtocolChoice();
  int32_t state = choice.load(std::memory_order_relaxed);
  // The first try uses the remembered version, or version 1 when none is known yet; the retry
  // flips it. From kChoiceNone the order is 1, then 3; from kChoiceV3 it is 3, then 1. The
  // community is set only for version 1, since version 3 takes its user and pass phrases through
  // init.
  if (!retry) {
    if (state != kChoiceV3) {
      g->set_community(s->community);
      if (state == kChoiceNone) state = kChoiceV1;
    }
  } else if (state != kChoiceV1) {
    g->set_community(s->community);
    state = kChoiceV1;
  } else {
    state = kChoiceV3;
  }
  // Stored before the outcome is known, so a retry that succeeds has already made its version the
  // starting point for later requests. If both tries fail, the next request starts with the
  // version tried last.
  choice.store(state, std::memory_order_relaxed);
  s->protocol = LmSnmpResolveHost(s->host, sizeof s->host);
  const LmSnmpSettings& cfg = *s->settings;
  if (g->init(s->host, s->protocol, cfg.agentPort, state, cfg.user.c_str(), static_cast<int32_t>(s->v3Numbers[0]),
              static_cast<int32_t>(s->v3Numbers[1]), static_cast<int32_t>(s->v3Numbers[2]), cfg.authPass.c_str(),
              cfg.privPass.c_str(), cfg.context.c_str(), kTimeoutMs, kRetries, 0) != 0 ||
      g->add_oid(oid, false) != 0) {
    g->release();
    return 0;
  }
  int32_t rc = -1;
  if (!walk) {
    if (text != nullptr) {
      std::memset(text, 0, kLmSnmpText);
      // The library writes into a separate buffer, so the caller's text stays all zero unless the
      // request succeeds.
      char buffer[kLmSnmpText] = {};
      rc = g->get_text(buffer);
      if (rc == 0) SnmpCopy(text, kLmSnmpText, buffer);
    } else {
      rc = g->get_integer(integer);
    }
  } else {
    pmc::IPmcPtrList* list = s->createPduList(nullptr);
    if (list == nullptr) {
      g->release();
      return 0;
    }
    rc = g->walk(list, oid);
    if (rc == 0) {
      for (uint32_t i = 0; i < list->count(); ++i) {
        auto* r = static_cast<LmSnmpResult*>(LmAlloc(sizeof(LmSnmpResult)));
        // When memory runs out the rows taken so far are kept, and the walk still counts as
        // successful.
        if (r == nullptr) break;
        TakeRow(list->at(i), r);
        SnmpAppend(s, r);
      }
    }
    list->release();
  }
  g->release();
  if (rc == 0) return 1;
  // Only a failed request is repeated. Failures in setup return 0 earlier, without a second try.
  // Rows are appended only on success, so a failed first walk leaves none behind to be doubled by
  // the retry.
  return retry ? 0 : SnmpRequest(s, oid, text, integer, walk, true);
}

// The first record matching by either text decides. It is returned only if it heads the list or
// its predecessor's documentText is already empty, which is how LmWalkJobTable marks a started
// job. This keeps jobs starting in list order.
LmJobRecord* RowRecord(LmPort* port, const char* value) {
  LmJobRecord* before = nullptr;
  for (auto* r = static_cast<LmJobRecord*>(port->jobHead); r != nullptr; before = r, r = r->next) {
    if (std::strcmp(r->documentText, value) != 0 && std::strcmp(r->secondText, value) != 0) continue;
    return before == nullptr || before->documentText[0] == 0 ? r : nullptr;
  }
  return nullptr;
}

LmJobRecord* JobById(LmPort* port, DWORD id) {
  for (auto* r = static_cast<LmJobRecord*>(port->jobHead); r != nullptr; r = r->next)
    if (r->jobId == id) return r;
  return nullptr;
}

}  // namespace

// One value for the whole process, shared by all sessions: the version last used for one printer
// is the first tried for the next.
std::atomic<int32_t>& LmSnmpProtocolChoice() {
  static std::atomic<int32_t> choice{kChoiceNone};
  return choice;
}

LmSnmpSettings LmSnmpLoadSettings() {
  LmSnmpSettings s;
  // The two sources are not merged. Once the file has been accepted, the registry is not read,
  // even for keys the file leaves out.
  if (!ReadSettingsFile(std::getenv(kLmSnmpConfigEnv), &s)) ReadSettingsStore(&s);
  return s;
}

int32_t LmSnmpResolveHost(char* host, size_t room) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  if (host == nullptr || getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) return kProtocolV4;
  char numeric[kLmSnmpText] = {};
  // The name is replaced by its numeric address, taken from the first entry found. On failure host
  // keeps its text and the caller gets the IPv4 protocol number.
  if (getnameinfo(list->ai_addr, list->ai_addrlen, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST) == 0)
    SnmpCopy(host, room, numeric);
  const int32_t protocol = list->ai_family == AF_INET6 ? kProtocolV6 : kProtocolV4;
  freeaddrinfo(list);
  return protocol;
}

LmSnmpSession* LmSnmpSessionCreate(const char* host, const char* community, const char* library) {
  if (library == nullptr) return nullptr;
  auto* s = static_cast<LmSnmpSession*>(LmAlloc(sizeof(LmSnmpSession)));
  if (s == nullptr) return nullptr;
  s->settings = new (std::nothrow) LmSnmpSettings(LmSnmpLoadSettings());
  s->v3Numbers[0] = 2;
  s->v3Numbers[1] = 1;
  s->v3Numbers[2] = 1;
  if (host != nullptr && s->settings != nullptr) {
    const std::string path = SPH_DriverDirectory() + "/" + library;
    s->library = LoadLibraryA(path.c_str());
    if (s->library != nullptr) {
      s->createPduList = SnmpResolve<LmCreatePduList>(s->library, kPduListDecorated, "pms_create_pdu_list");
      s->createGetData = SnmpResolve<LmCreateGetData>(s->library, kGetDataDecorated, "pmc_create_get_data");
    }
  }
  // Each earlier failure (settings, library or export) leaves a factory pointer null, so this one
  // test catches them all. It relies on LmAlloc returning zeroed memory, as does LmSnmpClose on a
  // half-built session.
  if (host == nullptr || s->createPduList == nullptr || s->createGetData == nullptr) {
    LmSnmpClose(s);
    return nullptr;
  }
  SnmpCopy(s->host, sizeof s->host, host);
  s->protocol = LmSnmpResolveHost(s->host, sizeof s->host);
  SnmpCopy(s->community, sizeof s->community, community != nullptr ? community : s->settings->community.c_str());
  return s;
}

LmSnmpSession* LmSnmpOpen(const char* host, const char* community) {
  return LmSnmpSessionCreate(host, community, kLmSnmpLibrary);
}

void LmSnmpClose(LmSnmpSession* s) {
  if (s == nullptr) return;
  LmSnmpClearResults(s);
  if (s->library != nullptr) FreeLibrary(s->library);
  delete s->settings;
  LmFree(s);
}

int LmSnmpGet(LmSnmpSession* s, char* text, int32_t* integer, const char* oid) {
  // Exactly one of text and integer must be given, as that selects the kind of request. text must
  // have room for kLmSnmpText bytes, since the whole buffer is cleared.
  if (s == nullptr || oid == nullptr || (text == nullptr) == (integer == nullptr)) return 0;
  return SnmpRequest(s, oid, text, integer, false, false);
}

int LmSnmpWalk(LmSnmpSession* s, const char* oid) {
  if (s == nullptr || oid == nullptr) return 0;
  return SnmpRequest(s, oid, nullptr, nullptr, true, false);
}

// Takes the oldest row off the queue and frees it. Only one of the three values can be asked for
// per row, so the others are lost with it; oid is filled each time.
int LmSnmpNextResult(LmSnmpSession* s, char* text, int32_t* first, int32_t* second, char* oid) {
  if (s == nullptr || oid == nullptr || s->results == nullptr) return 0;
  if ((text != nullptr) + (first != nullptr) + (second != nullptr) != 1) return 0;
  LmSnmpResult* r = s->results;
  if (text != nullptr) {
    std::memset(text, 0, kLmSnmpText);
    SnmpCopy(text, kLmSnmpText, r->value);
  }
  if (first != nullptr) *first = r->integers[0];
  if (second != nullptr) *second = r->integers[1];
  std::memset(oid, 0, kLmSnmpText);
  SnmpCopy(oid, kLmSnmpText, r->oid);
  s->results = r->next;
  LmFree(r);
  return 1;
}

void LmSnmpClearResults(LmSnmpSession* s) {
  while (s != nullptr && s->results != nullptr) {
    LmSnmpResult* next = s->results->next;
    LmFree(s->results);
    s->results = next;
  }
}

// A non-empty IPAddress wins over HostName. The result is null when neither gives text; otherwise
// the caller releases it with LmFreeA.
char* LmGetPortHostAddress(const char16_t* portName) {
  if (portName == nullptr) return nullptr;
  std::u16string path = kTcpPortsKey;
  path += portName;
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  std::string host = SnmpRegText(key, u"IPAddress");
  if (host.empty()) host = SnmpRegText(key, u"HostName");
  RegCloseKey(key);
  return host.empty() ? nullptr : LmStrDupA(host.c_str());
}

void LmOpenNetworkStatus(LmPort* port) {
  char* host = LmGetPortHostAddress(port->portName);
  LmLock(port);
  // The old session goes even when no address was found, leaving the port without one; hostAddress
  // then keeps its previous text.
  LmSnmpClose(static_cast<LmSnmpSession*>(port->snmpObject));
  port->snmpObject = host != nullptr ? LmSnmpOpen(host, nullptr) : nullptr;
  if (host != nullptr) {
    LmFreeW(port->hostAddress);
    port->hostAddress = LmAnsiToWide(host);
  }
  LmUnlock(port);
  LmFreeA(host);
}

void LmCloseNetworkStatus(LmPort* port) {
  LmLock(port);
  LmSnmpClose(static_cast<LmSnmpSession*>(port->snmpObject));
  port->snmpObject = nullptr;
  LmUnlock(port);
}

// Works in two passes: the first matches the printer's rows to job records, starting jobs and
// flagging finished ones, and the second ends the jobs up to the last flagged one.
int LmWalkJobTable(LmPort* port) {
  char value[kLmSnmpText], oid[kLmSnmpText];
  // The column's sub-identifier is the identifier's last character.
  const size_t column = sizeof kLmJobNameColumn - 2;
  LmLock(port);
  char* host = LmGetPortHostAddress(port->portName);
  LmSnmpClose(static_cast<LmSnmpSession*>(port->snmpObject));
  auto* s = host != nullptr ? LmSnmpOpen(host, nullptr) : nullptr;
  port->snmpObject = s;
  LmFreeA(host);
  int result = s != nullptr ? LmSnmpWalk(s, kLmJobNameColumn) : 0;
  while (s != nullptr && LmSnmpNextResult(s, value, nullptr, nullptr, oid) && oid[0] != 0) {
    if (std::strlen(oid) > column && oid[column] == '4') break;
    // An empty name must be skipped, because it would compare equal to the emptied documentText of
    // a job already started.
    if (value[0] == 0) continue;
    LmJobRecord* r = RowRecord(port, value);
    if (r == nullptr) continue;
    char stateOid[kLmSnmpText];
    SnmpCopy(stateOid, sizeof stateOid, oid);
    // Asks for another column of the same row. If the column identifier has 20 characters, sizeof
    // gives 21 and column is 19, so only that character changes and the row's suffix is kept.
    if (std::strlen(stateOid) > column) stateOid[column] = '9';
    int32_t state = 0;
    result = LmSnmpGet(s, nullptr, &state, stateOid);
    // A failed request counts as not finished, whatever is in state.
    const bool finished = result && (state == 14 || state == 17);
    if (std::strcmp(r->documentText, value) == 0) {
      LmReplyJobStart(port);
      r->documentText[0] = 0;
      LmReplyJobCommit(port, r->jobId);
      // A job just started and not finished ends the pass; the remaining rows are dropped by
      // LmSnmpClearResults and a later walk fetches them anew.
      if (!finished) break;
      LmFlushValues(port);
    }
    if (finished) r->flags |= LM_JOB_FINISHED_BY_PRINTER;
  }
  LmFlushValues(port);
  LmSnmpClearResults(s);
  LmUnlock(port);
  // A flush may take finished records off the list: the records are
  // named by their job ids, not held.
  std::vector<DWORD> ids;
  size_t upTo = 0;
  for (auto* r = static_cast<LmJobRecord*>(port->jobHead); r != nullptr; r = r->next) {
    ids.push_back(r->jobId);
    // upTo ends just past the last finished record, so unflagged jobs ahead of it are ended as
    // well: with ids 7, 8, 9 and only 8 flagged, upTo is 2 and both 7 and 8 are ended.
    if (r->flags & LM_JOB_FINISHED_BY_PRINTER) upTo = ids.size();
  }
  for (size_t i = 0; i < upTo; ++i) {
    LmJobRecord* r = JobById(port, ids[i]);
    // A job that finished without being seen to start is started and flushed first, so that its
    // start is always reported before its end.
    if (r != nullptr && r->documentText[0] != 0) {
      LmReplyJobStart(port);
      r->documentText[0] = 0;
      LmReplyJobCommit(port, ids[i]);
      LmFlushValues(port);
    }
    LmReplyJobEnd(port);
    LmReplyJobCommit(port, ids[i]);
    LmFlushValues(port);
  }
  return result;
}

int LmGetDisplayLangSnmp(LmPort* port) {
  int32_t code = 0;
  LmLock(port);
  const int ok = LmSnmpGet(static_cast<LmSnmpSession*>(port->snmpObject), nullptr, &code, kLmLocalizationOid);
  LmUnlock(port);
  // On failure the last known language stays and only the status changes. The field keeps the low
  // 16 bits of the code, while the stored value below gets all 32.
  if (ok) port->displayLang = static_cast<WORD>(code);
  port->displayLangStatus = ok ? 0 : kLmDisplayLangFailed;
  if (ok && port->statusRefreshFlag) {
    const DWORD lang = static_cast<DWORD>(code);
    LmStoreNamedValue(port, "DisplayLang", &lang);
  }
  return ok;
}
