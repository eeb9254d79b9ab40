/* A C program linked to libvornet.so runs the exports in their calling
 * order and checks every answer while no printer layer is built yet.
 * Exit status: the number of mismatches. */
#include <stdio.h>
#include <string.h>

#include "net/psw/PSWApi.h"

static int failures = 0;

static void expect(const char* what, long got, long want) {
  if (got != want) {
    fprintf(stderr, "%s: got %ld, expected %ld\n", what, got, want);
    ++failures;
  }
}

int main(void) {
  void* h = NULL;
  PSWUsmParams zero;
  char a[64], m[64], u[64], o[64], text[256];
  int32_t count = 0, value = 0, pair[2];
  int16_t flag = 0;
  uint32_t uvalue = 0;
  unsigned char record[600];
  memset(&zero, 0, sizeof zero);

  {
    /* The protocol mapping of the interface codes. */
    static const int32_t codes[] = {1, 2, 3, 4, 5, 0};
    static const int32_t want[] = {1, 2, 3, -2, 4, -2};
    unsigned i;
    for (i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
      int32_t p = -1;
      int32_t r = PSWMapProtocol(codes[i], &p);
      expect("PSWMapProtocol", r == 0 ? p : r, want[i]);
    }
    expect("PSWMapProtocol NULL", PSWMapProtocol(1, NULL), -2);
  }
  expect("sizeof PSWUsmParams", (long)sizeof(PSWUsmParams), 716);
  expect("PSWInit(NULL)", PSWInit(NULL), -2);
  expect("PSWInit", PSWInit(&h), 0);
  expect("handle", h != NULL, 1);
  PSWUnInit(NULL);

  /* Communities: exact names only. */
  expect("CmdSetCommunityFind", PSWCommandString(h, "CmdSetCommunityFind", "public"), 0);
  expect("CmdSetCommunityGetOption", PSWCommandString(h, "CmdSetCommunityGetOption", "public"), 0);
  expect("CmdSetCommunityWrite", PSWCommandString(h, "CmdSetCommunityWrite", "private"), 0);
  expect("lower-case command", PSWCommandString(h, "cmdsetcommunityfind", "x"), -5);
  expect("command NULL text", PSWCommandString(h, "CmdSetCommunityFind", NULL), -2);
  expect("PSWCommandInteger", PSWCommandInteger(h, "Anything", &value), -5);
  expect("PSWCommandInteger NULL", PSWCommandInteger(h, "Anything", NULL), -2);

  /* Before a bind: no device. */
  expect("RefreshOptions unbound", PSWRefreshOptions(h), -8);
  expect("UInteger unbound", PSWGetOptionValueUInteger(h, "Key", 0, &uvalue), -8);
  expect("Storage count unbound", PSWGetNumberOfStorageInfo(h, &count), -8);
  expect("Printer info unbound", PSWGetPrinterInfo(h, pair), -8);
  expect("IsSupportedOID unbound", PSWIsSupportedOID(h, "1.3.6.1"), 0);
  expect("IsSupportedOID NULL handle", PSWIsSupportedOID(NULL, "1.3.6.1"), -2);
  expect("job kind 3", PSWGetNumberOfJobInfo(h, 3, &count), -2);
  expect("char-set kind 2", PSWGetCharSet(h, 2, &value), -2);
  expect("CancelJob NULL", PSWCancelJob(h, NULL), -2);
  expect("Storage NULL out", PSWGetNumberOfStorageInfo(h, NULL), -2);
  expect("Storage NULL handle", PSWGetNumberOfStorageInfo(NULL, &count), -2);

  /* Transports that cannot be used. */
  expect("TransportAvailable(3)", PSWTransportAvailable(3), 0);
  expect("TransportAvailable(4)", PSWTransportAvailable(4), 0);
  expect("TransportAvailable(2)", PSWTransportAvailable(2), 0);

  /* Discovery: the SNMP layer is not built, so nothing is found. */
  PSWFindClearFilter(h);
  expect("AddFilter", PSWFindAddFilter(h, "1.3.6.1.4.1"), 0);
  expect("AddFilter NULL", PSWFindAddFilter(h, NULL), -2);
  expect("Find protocol 3", PSWFindDeviceSNMPEx(h, NULL, 3, 0, zero, 100, 0, &count), -5);
  expect("Find protocol 4", PSWFindDeviceSNMP(h, NULL, 4, 100, 0, &count), -2);
  expect("Find NULL count", PSWFindDeviceSNMP(h, NULL, 1, 100, 0, NULL), -2);
  expect("Find", PSWFindDeviceSNMP(h, "127.0.0.1", 1, 100, 0, &count), -5);
  PSWFindResetPosition(h);
  expect("GetDeviceNext", PSWGetDeviceNext(h, a, m, u, o), 0);
  expect("GetDeviceNext NULL", PSWGetDeviceNext(h, NULL, m, u, o), 0);

  /* Binding. */
  expect("InitDeviceEx protocol 3", PSWInitDeviceEx(h, "127.0.0.1", 3, 0, zero, 100, 0), -5);
  expect("InitDevice protocol 4", PSWInitDevice(h, "127.0.0.1", 4, 100, 0), -2);
  expect("InitDevice NULL address", PSWInitDevice(h, NULL, 1, 100, 0), -2);
  expect("InitDevice", PSWInitDevice(h, "127.0.0.1", 1, 100, 0), -5);
  /* The failed model check keeps the new option object, not an information object. */
  expect("IsSupportedOID empty", PSWIsSupportedOID(h, ""), 1);
  expect("RefreshOptions", PSWRefreshOptions(h), -5);
  expect("Boolean", PSWGetOptionValueBoolean(h, "Key", 0, &flag), -5);
  expect("Integer", PSWGetOptionValueInteger(h, "Key", 0, &value), -5);
  expect("UInteger", PSWGetOptionValueUInteger(h, "Key", 0, &uvalue), -5);
  expect("String", PSWGetOptionValueString(h, "Key", 0, text), -5);
  expect("String NULL", PSWGetOptionValueString(h, "Key", 0, NULL), -2);
  expect("Storage count", PSWGetNumberOfStorageInfo(h, &count), -8);
  expect("Storage record", PSWGetStorageInfo(h, 0, record), -8);
  expect("Device count", PSWGetNumberOfDeviceInfo(h, &count), -8);
  expect("Device record", PSWGetDeviceInfo(h, 0, record), -8);
  expect("Input trays", PSWGetNumberOfInputTrayInfo(h, &count), -8);
  expect("Input tray", PSWGetInputTrayInfo(h, 0, record), -8);
  expect("Output trays", PSWGetNumberOfOutputTrayInfo(h, &count), -8);
  expect("Output tray", PSWGetOutputTrayInfo(h, 0, record), -8);
  expect("Toners", PSWGetNumberOfTonerInfo(h, &count), -8);
  expect("Toner", PSWGetTonerInfo(h, 0, record), -8);
  expect("Alerts", PSWGetNumberOfAlertInfo(h, &count), -8);
  expect("Alert", PSWGetAlertInfo(h, 0, record), -8);
  expect("Jobs", PSWGetNumberOfJobInfo(h, 0, &count), -8);
  expect("Job", PSWGetJobInfo(h, 0, record), -8);
  expect("CancelJob", PSWCancelJob(h, "1"), -8);
  expect("CharSet", PSWGetCharSet(h, 1, &value), -8);
  PSWUnInit(h);

  if (failures == 0) printf("calling order: all answers as expected\n");
  return failures;
}
