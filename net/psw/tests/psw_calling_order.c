/* A C program linked to libvornet.so, as outside software uses it.
 *
 * Without arguments it runs the exports in their calling order and checks
 * every answer that needs no printer; exit status: the number of
 * mismatches.  With a printer address (and optionally the SNMPv3 user
 * name, level, protocols and pass phrases) it binds to the printer and
 * prints its options and every information table, one line each:
 *   option KEY VALUE | table NAME COUNT | NAME INDEX FIELD... | charset KIND VALUE
 * so that a test can compare them with what the printer holds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "net/psw/PSWApi.h"
#include "net/psw/PSWRecords.h"

/* Compares the answers of the library's C interface with fixed expectations, or prints what a
   printer reports. Without arguments, main drives one handle through the exports, and expect adds
   each mismatch to failures, which becomes the exit status. With arguments, print_printer opens a
   handle of its own, binds it and prints options first, then tables. The order of calls in main is
   part of the test: the same option query is expected to answer -8 before the first bind attempt
   and -5 after it. The asserts here stop the build when a record's size changes. */
_Static_assert(sizeof(PSWUsmParams) == 716, "parameter block");
_Static_assert(sizeof(PSWJobInfo) == 1336, "job record");
_Static_assert(sizeof(PSWInputTrayInfo) == 552, "input-tray record");

static int failures = 0;

/* Reports a mismatch and carries on, so that one run shows them all. Messages go to stderr and
   leave stdout to the closing summary line. */
static void expect(const char* what, long got, long want) {
  if (got != want) {
    fprintf(stderr, "%s: got %ld, expected %ld\n", what, got, want);
    ++failures;
  }
}

static int print_printer(int argc, char** argv);

int main(int argc, char** argv) {
  if (argc > 1) return print_printer(argc, argv);
  void* h = NULL;
  PSWUsmParams zero;
  char a[64], m[64], u[64], o[64];
  int32_t count = 0, value = 0, pair[2];
  int16_t flag = 0;
  uint32_t uvalue = 0;
  /* Raw bytes for the out pointer of PSWGetStorageInfo, as large as the job record asserted above. */
  unsigned char record[1336];
  memset(&zero, 0, sizeof zero);

  {
    /* The protocol mapping of the interface codes. */
    static const int32_t codes[] = {1, 2, 3, 4, 5, 0};
    /* Holds protocols and error codes side by side, matched to codes by position: code 5 has to
       map to protocol 4, while codes 4 and 0 have to be refused with -2. */
    static const int32_t want[] = {1, 2, 3, -2, 4, -2};
    unsigned i;
    for (i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
      /* Starts at a value that no entry of want holds, so a call that returns 0 without writing a
         protocol shows up as a mismatch. */
      int32_t p = -1;
      int32_t r = PSWMapProtocol(codes[i], &p);
      /* Folds both outcomes into one number: the mapped protocol on success, otherwise the return
         code. Code 3 must give r = 0 and p = 3, code 4 must give r = -2. */
      expect("PSWMapProtocol", r == 0 ? p : r, want[i]);
    }
    expect("PSWMapProtocol NULL", PSWMapProtocol(1, NULL), -2);
  }
  expect("sizeof PSWUsmParams", (long)sizeof(PSWUsmParams), 716);
  expect("PSWInit(NULL)", PSWInit(NULL), -2);
  expect("PSWInit", PSWInit(&h), 0);
  expect("handle", h != NULL, 1);
  /* There is no answer to compare; the check passes by returning at all. */
  PSWUnInit(NULL);

  /* Communities: exact names only. */
  expect("CmdSetCommunityFind", PSWCommandString(h, "CmdSetCommunityFind", "public"), 0);
  expect("CmdSetCommunityGetOption", PSWCommandString(h, "CmdSetCommunityGetOption", "public"), 0);
  expect("CmdSetCommunityWrite", PSWCommandString(h, "CmdSetCommunityWrite", "private"), 0);
  /* The same name in capitals is accepted above, so -5 here pins down that names are matched by
     case. A known name with a NULL text is a different refusal, -2. */
  expect("lower-case command", PSWCommandString(h, "cmdsetcommunityfind", "x"), -5);
  expect("command NULL text", PSWCommandString(h, "CmdSetCommunityFind", NULL), -2);
  expect("PSWCommandInteger", PSWCommandInteger(h, "Anything", &value), -5);
  /* "Anything" is as unknown here as in the line before, yet -2 is expected: the NULL pointer has
     to be noticed ahead of the unknown name. */
  expect("PSWCommandInteger NULL", PSWCommandInteger(h, "Anything", NULL), -2);

  /* Before a bind: no device. */
  expect("RefreshOptions unbound", PSWRefreshOptions(h), -8);
  expect("UInteger unbound", PSWGetOptionValueUInteger(h, "Key", 0, &uvalue), -8);
  expect("Storage count unbound", PSWGetNumberOfStorageInfo(h, &count), -8);
  expect("Printer info unbound", PSWGetPrinterInfo(h, pair), -8);
  /* This export answers yes or no as 1 or 0, so 0 means "not supported" here and not success; only
     the NULL handle gives a negative code. */
  expect("IsSupportedOID unbound", PSWIsSupportedOID(h, "1.3.6.1"), 0);
  expect("IsSupportedOID NULL handle", PSWIsSupportedOID(NULL, "1.3.6.1"), -2);
  /* The handle is still unbound, so -2 instead of -8 shows that a bad argument has to be reported
     before the missing device. The checks down to the NULL out pointer rest on the same order. */
  expect("job kind 3", PSWGetNumberOfJobInfo(h, 3, &count), -2);
  expect("char-set kind 2", PSWGetCharSet(h, 2, &value), -2);
  expect("CancelJob NULL", PSWCancelJob(h, NULL), -2);
  expect("Storage NULL out", PSWGetNumberOfStorageInfo(h, NULL), -2);
  expect("Storage NULL handle", PSWGetNumberOfStorageInfo(NULL, &count), -2);

  /* Transports that cannot be used. */
  expect("TransportAvailable(3)", PSWTransportAvailable(3), 0);
  expect("TransportAvailable(4)", PSWTransportAvailable(4), 0);
  expect("TransportAvailable(2)", PSWTransportAvailable(2), 0);

  /* Discovery and binding refusals that need no network. */
  PSWFindClearFilter(h);
  expect("AddFilter", PSWFindAddFilter(h, "1.3.6.1.4.1"), 0);
  expect("AddFilter NULL", PSWFindAddFilter(h, NULL), -2);
  /* The refusal codes differ by export: protocol 3 gives -5 here but -2 from PSWInitDeviceEx
     below, and protocol 4 gives -2 from PSWFindDeviceSNMP. */
  expect("Find protocol 3", PSWFindDeviceSNMPEx(h, NULL, 3, 0, zero, 100, 0, &count), -5);
  expect("Find protocol 4", PSWFindDeviceSNMP(h, NULL, 4, 100, 0, &count), -2);
  expect("Find NULL count", PSWFindDeviceSNMP(h, NULL, 1, 100, 0, NULL), -2);
  PSWFindResetPosition(h);
  /* 0 stands for "no further device". The NULL address buffer on the next line is expected to give
     the same 0, not -2. */
  expect("GetDeviceNext before discovery", PSWGetDeviceNext(h, a, m, u, o), 0);
  expect("GetDeviceNext NULL", PSWGetDeviceNext(h, NULL, m, u, o), 0);
  /* The refused binds change the handle's state, and the checks after them count on that, so this
     group cannot move below them. */
  expect("InitDeviceEx protocol 3", PSWInitDeviceEx(h, "127.0.0.1", 3, 0, zero, 100, 0), -2);
  expect("InitDevice protocol 4", PSWInitDevice(h, "127.0.0.1", 4, 100, 0), -2);
  expect("InitDevice NULL address", PSWInitDevice(h, NULL, 1, 100, 0), -2);
  /* The refused protocol left an option object bound but no tables. */
  expect("IsSupportedOID empty", PSWIsSupportedOID(h, ""), 1);
  /* The same call gave -8 before the bind attempts. Now the key itself is looked up and found
     unknown, hence -5. */
  expect("UInteger", PSWGetOptionValueUInteger(h, "Key", 0, &uvalue), -5);
  expect("Integer unknown key", PSWGetOptionValueInteger(h, "Key", 0, &value), -5);
  expect("String NULL", PSWGetOptionValueString(h, "Key", 0, NULL), -2);
  /* The tables still answer -8, unlike the options above, because no device was bound. */
  expect("Storage count", PSWGetNumberOfStorageInfo(h, &count), -8);
  expect("Storage record", PSWGetStorageInfo(h, 0, record), -8);
  expect("Jobs", PSWGetNumberOfJobInfo(h, 0, &count), -8);
  expect("CancelJob", PSWCancelJob(h, "1"), -8);
  expect("CharSet", PSWGetCharSet(h, 1, &value), -8);
  (void)flag;
  PSWUnInit(h);

  if (failures == 0) printf("calling order: all answers as expected\n");
  /* An exit status keeps only its low eight bits; the checks above number far fewer than 256, so
     the count cannot wrap round to 0. */
  return failures;
}

static void print_text(const char* s) {
  /* Texts end the line; bytes outside printable ASCII are shown as \xHH. */
  for (; *s != '\0'; ++s) {
    /* Where plain char is signed, a byte such as 0xE9 would turn negative and print as \xFFFFFFE9;
       the cast keeps it at two digits. */
    unsigned char c = (unsigned char)*s;
    /* The backslash is escaped too, so that a text holding the four characters \x41 prints as
       \x5Cx41 and cannot be taken for an escaped byte. Spaces pass through unchanged. */
    if (c < 0x20 || c >= 0x7F || c == '\\') printf("\\x%02X", c);
    else putchar(c);
  }
}

/* The leading space parts the time from the job id printed just before it. */
static void print_time(const PSWDateTime* t) {
  printf(" %04u-%02u-%02u %02u:%02u:%02u", t->year, t->month, t->day, t->hour, t->minutes, t->seconds);
}

/* Returns 100 when no handle can be made, 1 when the bind fails and 0 otherwise. Refusals after
   the bind do not change the exit status; they show only in the output. */
static int print_printer(int argc, char** argv) {
  void* h = NULL;
  PSWUsmParams usm;
  int32_t version = 0, count = 0, i = 0, pair[2], value = 0, r = 0;
  static const char* const booleans[] = {"HardDisk", "RamDisk", "DuplexModule", "InTrayMSI"};
  static const char* const integers[] = {"MemorySizeInKByte", "MemorySizeInMByte", "NumberOfInputTray"};
  static const char* const texts[] = {"PrinterRomVersion", "SysName", "SysLocation", "NetWareSAPUnitName"};
  static const char* const tray_integers[] = {"InputTrayIndex", "InputTrayType", "InputTrayMaxCapacityInSheets",
                                              "InputTrayCurrentLevelInPercent", "InputTrayMediaSize",
                                              "InputTrayMediaDirection", "InputTrayMediaDimFeedDirChosen",
                                              "InputTrayMediaDimXFeedDirChosen"};
  static const char* const tray_texts[] = {"InputTrayName", "InputTrayModelName", "InputTrayDescription",
                                           "InputTrayMediaType"};
  unsigned k;
  int32_t trays = 0;
  /* The strncpy calls below copy at most size - 1 bytes, so the zero left in each field's last
     byte is what ends an overlong text. */
  memset(&usm, 0, sizeof usm);
  /* The SNMPv3 settings count only when all six follow the address, argv[2] to argv[7]. With
     fewer, version stays 0 and usm stays zeroed. */
  if (argc >= 8) {
    version = 2;
    strncpy(usm.user_name, argv[2], sizeof usm.user_name - 1);
    usm.security_level = (int32_t)atoi(argv[3]);
    usm.auth_protocol = (int32_t)atoi(argv[4]);
    usm.priv_protocol = (int32_t)atoi(argv[5]);
    strncpy(usm.auth_pass_phrase, argv[6], sizeof usm.auth_pass_phrase - 1);
    strncpy(usm.priv_pass_phrase, argv[7], sizeof usm.priv_pass_phrase - 1);
  }
  if (PSWInit(&h) != 0) return 100;
  PSWCommandString(h, "CmdSetCommunityGetOption", "public");
  r = PSWInitDeviceEx(h, argv[1], 1, version, usm, 2000, 1);
  printf("bind %d\n", (int)r);
  if (r != 0) {
    PSWUnInit(h);
    return 1;
  }
  /* The code is printed and not tested, so the options are listed even when the refresh fails. */
  printf("refresh %d\n", (int)PSWRefreshOptions(h));
  for (k = 0; k < sizeof booleans / sizeof booleans[0]; ++k) {
    /* Cleared for each key, so that a refused call prints 0 and not the answer to the key before. */
    int16_t flag = 0;
    PSWGetOptionValueBoolean(h, booleans[k], 0, &flag);
    printf("option %s %d\n", booleans[k], flag);
  }
  for (k = 0; k < sizeof integers / sizeof integers[0]; ++k) {
    PSWGetOptionValueInteger(h, integers[k], 0, &value);
    printf("option %s %d\n", integers[k], (int)value);
  }
  /* value still holds the answer to the last key asked, so NumberOfInputTray has to stay last in
     integers. */
  trays = value;
  for (k = 0; k < sizeof texts / sizeof texts[0]; ++k) {
    /* Zeroed for each key, so that a refused call prints as an empty text. */
    char text[256] = {0};
    PSWGetOptionValueString(h, texts[k], 0, text);
    printf("option %s ", texts[k]);
    print_text(text);
    printf("\n");
  }
  /* Tray options are asked by a zero-based index, printed after the key: the first tray's name
     appears as InputTrayName.0. */
  for (i = 0; i < trays; ++i) {
    for (k = 0; k < sizeof tray_integers / sizeof tray_integers[0]; ++k) {
      PSWGetOptionValueInteger(h, tray_integers[k], (uint16_t)i, &value);
      printf("option %s.%d %d\n", tray_integers[k], (int)i, (int)value);
    }
    for (k = 0; k < sizeof tray_texts / sizeof tray_texts[0]; ++k) {
      char text[256] = {0};
      PSWGetOptionValueString(h, tray_texts[k], (uint16_t)i, text);
      printf("option %s.%d ", tray_texts[k], (int)i);
      print_text(text);
      printf("\n");
    }
  }
  /* A refused table prints no "table" line, whereas an empty one prints "table storage 0", so a
     reader can tell the two apart. The tables below work the same way. */
  if (PSWGetNumberOfStorageInfo(h, &count) == 0) printf("table storage %d\n", (int)count);
  for (i = 0; i < count; ++i) {
    PSWStorageInfo s;
    PSWGetStorageInfo(h, i, &s);
    printf("storage %d %d %d %d ", (int)i, (int)s.type, (int)s.allocation_units, (int)s.size);
    /* The description comes last because print_text leaves spaces in it; a reader can split off
       the four numbers and take the rest as the text. */
    print_text(s.description);
    printf("\n");
  }
  if (PSWGetNumberOfDeviceInfo(h, &count) == 0) printf("table device %d\n", (int)count);
  for (i = 0; i < count; ++i) {
    PSWDeviceInfoRecord d;
    PSWGetDeviceInfo(h, i, &d);
    printf("device %d %d %d ", (int)i, (int)d.type, (int)d.status);
    print_text(d.description);
    printf("\n");
  }
  /* The second number is shown as eight hex digits, so 1 prints as 0x00000001; the cast to
     unsigned keeps a value with its top bit set readable as bits. */
  if (PSWGetPrinterInfo(h, pair) == 0) printf("printer %d 0x%08X\n", (int)pair[0], (unsigned)pair[1]);
  if (PSWGetNumberOfInputTrayInfo(h, &count) == 0) printf("table input %d\n", (int)count);
  for (i = 0; i < count; ++i) {
    PSWInputTrayInfo t;
    PSWGetInputTrayInfo(h, i, &t);
    printf("input %d %d %d %d %d %d %d %d %d %d %d ", (int)i, (int)t.type, (int)t.dim_unit, (int)t.feed_declared,
           (int)t.xfeed_declared, (int)t.feed_chosen, (int)t.xfeed_chosen, (int)t.capacity_unit,
           (int)t.max_capacity, (int)t.current_level, (int)t.status);
    print_text(t.name);
    printf("\n");
  }
  if (PSWGetNumberOfOutputTrayInfo(h, &count) == 0) printf("table output %d\n", (int)count);
  for (i = 0; i < count; ++i) {
    PSWOutputTrayInfo t;
    PSWGetOutputTrayInfo(h, i, &t);
    printf("output %d %d %d ", (int)i, (int)t.type, (int)t.status);
    print_text(t.name);
    printf("\n");
  }
  if (PSWGetNumberOfTonerInfo(h, &count) == 0) printf("table toner %d\n", (int)count);
  for (i = 0; i < count; ++i) {
    PSWTonerInfo t;
    PSWGetTonerInfo(h, i, &t);
    printf("toner %d %d %d %d ", (int)i, (int)t.supply_unit, (int)t.max_capacity, (int)t.level);
    print_text(t.description);
    printf("\n");
  }
  if (PSWGetNumberOfAlertInfo(h, &count) == 0) printf("table alert %d\n", (int)count);
  for (i = 0; i < count; ++i) {
    PSWAlertInfo a;
    PSWGetAlertInfo(h, i, &a);
    printf("alert %d %d %d %d %d %d ", (int)i, (int)a.severity, (int)a.group, (int)a.group_index, (int)a.location,
           (int)a.code);
    print_text(a.description);
    printf("\n");
  }
  if (PSWGetNumberOfJobInfo(h, 0, &count) == 0) printf("table job %d\n", (int)count);
  for (i = 0; i < count; ++i) {
    PSWJobInfo j;
    PSWGetJobInfo(h, i, &j);
    printf("job %d %d %d %d %u %u ", (int)i, (int)j.kind, (int)j.state, (int)j.value10, (unsigned)j.unsigned5,
           (unsigned)j.unsigned6);
    /* Here the text is not last: the date and time after it are two words without inner spaces, so
       the id can be found by counting from the end of the line. */
    print_text(j.job_id);
    print_time(&j.time10);
    printf("\n");
  }
  /* Kinds 0 and 1 are asked for; kind 2 is the one main expects to be refused. */
  for (k = 0; k < 2; ++k) {
    if (PSWGetCharSet(h, (int32_t)k, &value) == 0) printf("charset %u %d\n", k, (int)value);
  }
  PSWUnInit(h);
  return 0;
}
