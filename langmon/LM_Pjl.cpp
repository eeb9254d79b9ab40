// The job-stream scanner and the PJL header and trailer builders.
#include "langmon/LM_Pjl.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "langmon/LM_Hooks.h"
#include "langmon/LM_Util.h"

namespace {

// Scans the start of a job stream for its language and job identifier, and builds the PJL text put
// around a monitored job. The scanner cuts the buffer into lines and hands each match in kPrefixes
// to a handler, which records its findings in the port. streamLanguage becomes 1 for PostScript, 2
// for PCLXL or QRVM and -1 for anything else. Once it is 1 or 2 further scans return at once, so
// LmResetStreamState has to run before another stream is examined. Header and trailer both take
// their choice of lines from Select, which keeps them matched.
constexpr char kStatusDevice[] = "@PJL USTATUS DEVICE=ON\r\n";
constexpr char kStatusJob[] = "@PJL USTATUS JOB=ON\r\n";
constexpr char kStatusPage[] = "@PJL USTATUS PAGE=ON\r\n";
constexpr char kStatusQuery[] = "@PJL INFO STATUS\r\n";

constexpr DWORD kJobStatusPrinterMode = 0x1000000;
constexpr DWORD kJobStatusDirectFax = 0x10000000;

struct Lines {
  bool status = false, job = false, name = false;
};

// Status lines and the job name need a readback port, and the name also needs the job line; other
// ports get at most the plain job line.
Lines Select(const LmPjlOptions* o, const LmPort* port) {
  Lines l;
  if (port->kind & LM_KIND_READBACK) {
    l.status = o->statusLines != 0;
    l.job = o->jobLine != 0;
    l.name = l.job && o->nameLine != 0;
  } else {
    l.job = o->jobLine != 0;
  }
  return l;
}

// True when the line (length bytes) holds text at pos.
bool At(const uint8_t* line, size_t length, size_t pos, const char* text) {
  const size_t n = std::strlen(text);
  return pos + n <= length && std::memcmp(line + pos, text, n) == 0;
}

void JobMode(LmPort* port, uint8_t* line, size_t length) {
  // Offset 14 is where the value begins in a line such as "@PJL JOB MODE=PRINTER": 8 characters of
  // prefix and 6 of " MODE=".
  if (At(line, length, 14, "PRINTER")) LmHooks().changeJobStatus(port, kJobStatusPrinterMode, 0);
  if (At(line, length, 14, "DIRECTFAX")) LmHooks().changeJobStatus(port, kJobStatusDirectFax, 0);
}

void JobIdentifier(LmPort* port, uint8_t* line, size_t length) {
  constexpr size_t kValue = 24;  // after "@PJL SET JOBATTR=\"@JCID="
  port->jcidInStream = 0;
  if (kValue >= length) return;  // nothing after the prefix in this buffer
  // Offsets 18 to 23 hold "@JCID=". Overwriting them with spaces keeps the buffer length
  // unchanged, and jcidInStream stays 0.
  if (line[kValue] == '"') {
    // An empty identifier reaches the printer as an empty quoted attribute.
    std::memset(line + kValue - 6, ' ', 6);
    return;
  }
  size_t end = kValue;
  while (end < length && line[end] != '"' && line[end] != '\r' && line[end] != '\n') ++end;
  // The identifier ends at the quote, a line end or the end of the buffer, whichever comes first.
  std::string id(reinterpret_cast<const char*>(line + kValue), end - kValue);
  LmCopyId(port->jobIdText, id.c_str());  // cut at 80 characters
  port->jcidInStream = 1;
}

// The name is expected at offset 20, right after "@PJL ENTER LANGUAGE=". Setting enterSeen stops
// the scan even for an unknown language, since job data follows this line.
void Language(LmPort* port, uint8_t* line, size_t length) {
  port->enterSeen = 1;
  if (At(line, length, 20, "POSTSCRIPT")) {
    if (!port->postScriptJob) {
      port->streamLanguage = 1;
      port->postScriptJob = 1;
    }
  } else if (At(line, length, 20, "PCLXL") || At(line, length, 20, "QRVM")) {
    port->streamLanguage = 2;
    port->postScriptJob = 0;
  }
  // Takes the identifier known so far, so a JOBATTR line has an effect here only if it came before
  // ENTER.
  LmCopyId(port->trailerIdText, port->jobIdText);
}

struct Prefix {
  const char* text;
  size_t compared;
  void (*handler)(LmPort*, uint8_t*, size_t);
};

constexpr Prefix kPrefixes[] = {
    {"@PJL JOB", 8, JobMode},
    {"@PJL SET JOBATTR=\"@JCID=", 24, JobIdentifier},
    {"@PJL ENTER", 10, Language},
};

bool Append(std::string* out, const char* text) {
  out->append(text);
  return true;
}

size_t Emit(char* dst, size_t room, const std::string& text) {
  // All or nothing: a text of 40 characters needs a room of 41, and with less dst is not touched.
  if (text.size() + 1 > room) return 0;
  std::memcpy(dst, text.c_str(), text.size() + 1);
  return text.size();
}

}  // namespace

LmPjlOptions LmPjlOptionsFor(DWORD statusLines, DWORD jobLine, DWORD nameLine, const char* identifier) {
  LmPjlOptions o{};
  o.statusLines = statusLines;
  o.jobLine = jobLine;
  o.nameLine = nameLine;
  LmCopyId(o.identifier, identifier);
  o.quantity = -1;
  o.copies = -1;
  return o;
}

int LmScanJobStream(LmPort* port, uint8_t* data, DWORD count) {
  port->jcidInStream = 0;
  if (port->streamLanguage == 1 || port->streamLanguage == 2) return 0;
  if (data == nullptr) count = 0;
  // A stream that does not open with the UEL has no PJL lines to scan, so its first bytes alone
  // decide between PostScript and unknown.
  if (count < kLmUelLength || std::memcmp(data, kLmUel, kLmUelLength) != 0) {
    if (count >= 10 && std::memcmp(data, "%!PS-Adobe", 10) == 0) {
      port->streamLanguage = 1;
      port->postScriptJob = 1;
    } else {
      port->streamLanguage = -1;
      port->postScriptJob = 0;
      port->jcidInStream = 0;
    }
    LmCopyId(port->trailerIdText, port->jobIdText);
    return 1;
  }
  port->streamUel = 1;
  port->enterSeen = 0;
  size_t pos = kLmUelLength;
  while (pos < count && !port->enterSeen) {
    // length excludes the line feed but includes a carriage return. A last line cut off by the
    // buffer is still matched with what is there.
    uint8_t* line = data + pos;
    size_t length = 0;
    while (pos + length < count && line[length] != '\n') ++length;
    for (const Prefix& p : kPrefixes) {
      if (length >= p.compared && std::memcmp(line, p.text, p.compared) == 0) {
        p.handler(port, line, length);
        break;
      }
    }
    pos += length + 1;  // past the line feed (or the end)
  }
  if (port->streamLanguage == 0) port->streamLanguage = -1;
  return 1;
}

size_t LmPjlBuildJobHeader(char* dst, size_t room, const LmPjlOptions* o, const LmPort* port) {
  if (dst == nullptr || o == nullptr || port == nullptr) return 0;
  const Lines l = Select(o, port);
  if (!l.status && !l.job) return 0;
  std::string text(kLmUel, kLmUelLength);
  if (l.status) {
    Append(&text, kStatusDevice);
    Append(&text, kStatusJob);
    Append(&text, kStatusPage);
    Append(&text, kStatusQuery);
  }
  if (l.job) {
    // On TCP/IP ports the identifier travels as a JOBATTR attribute whatever l.name says;
    // elsewhere it appears only as the optional NAME.
    if (port->kind & LM_KIND_TCPIP) {
      text += "@PJL SET JOBATTR=\"@JCID=";
      text += o->identifier;
      text += "\"\r\n";
    } else {
      text += "@PJL JOB";
      if (l.name) {
        text += " NAME=\"";
        text += o->identifier;
        text += "\"";
      }
      text += "\r\n";  // the user part is empty
    }
  }
  return Emit(dst, room, text);
}

size_t LmPjlBuildJobTrailer(char* dst, size_t room, const LmPjlOptions* o, const LmPort* port) {
  if (dst == nullptr || o == nullptr || port == nullptr) return 0;
  const Lines l = Select(o, port);
  if (!l.job) return 0;
  std::string text;
  // The leading UEL is added only for trailerViaControl, while the closing one is always there.
  if (port->trailerViaControl) text.assign(kLmUel, kLmUelLength);
  text += "@PJL EOJ";
  if (l.name) {
    text += " NAME=\"";
    text += o->identifier;
    text += "\"";
  }
  text += "\r\n";
  text.append(kLmUel, kLmUelLength);
  return Emit(dst, room, text);
}

// Sized for the longest form, with leading UEL and name, so shorter trailers fit as well. A
// four-character identifier needs 9 + 15 + 4 + 3 + 9 + 1 = 41 bytes.
size_t LmPjlTrailerRoom(const char* identifier) {
  // UEL, "@PJL EOJ NAME=\"", the identifier, "\"\r\n", UEL, terminator.
  return kLmUelLength + 15 + std::strlen(identifier) + 3 + kLmUelLength + 1;
}

// jobIdText is not cleared, and the next scan may copy it into trailerIdText again.
void LmResetStreamState(LmPort* port) {
  port->streamLanguage = 0;
  std::memset(port->trailerIdText, 0, sizeof port->trailerIdText);
  port->enterSeen = 0;
  port->streamUel = 0;
  port->postScriptJob = 0;
}
