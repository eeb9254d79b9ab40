/* The network library's function interface: 37 exports over one opaque
 * handle, callable from C.  Results are 0 for success and negative codes
 * (-2 bad argument, -3 no memory, -5 not supported, -8 no device bound,
 * -11 index outside the table, and the request layer's codes); PSWInit
 * alone answers 3 when the handle cannot be allocated.  Protocol codes: 1
 * UDP over IPv4, 2 IPX, 3 (accepted, refused by every operation), 5 UDP
 * over IPv6. */
#ifndef VOR_NET_PSW_API_H
#define VOR_NET_PSW_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PSW_EXPORT __attribute__((visibility("default")))
#else
#define PSW_EXPORT
#endif

/* SNMPv3 parameters (716 bytes, texts NUL-terminated in their fields); a
 * block of zero bytes selects the built-in defaults. */
typedef struct PSWUsmParams {
  char user_name[64];
  int32_t security_level; /* 0 noAuthNoPriv, 1 authNoPriv, 2 authPriv */
  int32_t auth_protocol;  /* 1 MD5, 2 SHA */
  int32_t priv_protocol;  /* 1 DES, 2 AES */
  char auth_pass_phrase[64];
  char priv_pass_phrase[64];
  char context_name[512];
} PSWUsmParams;

/* Interface protocol codes to address protocols (1 UDP over IPv4, 2 IPX,
 * 4 UDP over IPv6): 1->1, 2->2, 3->3, 5->4; -2 for any other code. */
PSW_EXPORT int32_t PSWMapProtocol(int32_t code, int32_t* protocol);
PSW_EXPORT int32_t PSWInit(void** handle);
PSW_EXPORT void PSWUnInit(void* handle);
PSW_EXPORT int32_t PSWCommandString(void* handle, const char* command, const char* text);
PSW_EXPORT int32_t PSWCommandInteger(void* handle, const char* command, int32_t* value);
PSW_EXPORT int32_t PSWFindDeviceSNMP(void* handle, const char* broadcast, int32_t protocol,
                                     int32_t timeout_ms, int32_t retries, int32_t* count);
PSW_EXPORT int32_t PSWFindDeviceSNMPEx(void* handle, const char* broadcast, int32_t protocol,
                                       int32_t version, PSWUsmParams params, int32_t timeout_ms,
                                       int32_t retries, int32_t* count);
PSW_EXPORT int32_t PSWFindAddFilter(void* handle, const char* sys_object_id_prefix);
PSW_EXPORT void PSWFindClearFilter(void* handle);
PSW_EXPORT void PSWFindResetPosition(void* handle);
/* Each buffer holds at least 64 bytes. */
PSW_EXPORT int32_t PSWGetDeviceNext(void* handle, char* address, char* model, char* unused,
                                    char* sys_object_id);
PSW_EXPORT int32_t PSWInitDevice(void* handle, const char* address, int32_t protocol,
                                 int32_t timeout_ms, int32_t retries);
PSW_EXPORT int32_t PSWInitDeviceEx(void* handle, const char* address, int32_t protocol,
                                   int32_t version, PSWUsmParams params, int32_t timeout_ms,
                                   int32_t retries);
PSW_EXPORT int16_t PSWIsSupportedOID(void* handle, const char* sys_object_id);
PSW_EXPORT int32_t PSWRefreshOptions(void* handle);
PSW_EXPORT int32_t PSWGetOptionValueBoolean(void* handle, const char* key, uint16_t index,
                                            int16_t* flag);
PSW_EXPORT int32_t PSWGetOptionValueInteger(void* handle, const char* key, uint16_t index,
                                            int32_t* value);
PSW_EXPORT int32_t PSWGetOptionValueUInteger(void* handle, const char* key, uint16_t index,
                                             uint32_t* value);
/* The buffer holds at least 256 bytes. */
PSW_EXPORT int32_t PSWGetOptionValueString(void* handle, const char* key, uint16_t index,
                                           char* buffer);
PSW_EXPORT int16_t PSWTransportAvailable(int32_t protocol);
PSW_EXPORT int32_t PSWGetNumberOfStorageInfo(void* handle, int32_t* count);
PSW_EXPORT int32_t PSWGetStorageInfo(void* handle, int32_t index, void* record);
PSW_EXPORT int32_t PSWGetNumberOfDeviceInfo(void* handle, int32_t* count);
PSW_EXPORT int32_t PSWGetDeviceInfo(void* handle, int32_t index, void* record);
/* Printer status and error bits. */
PSW_EXPORT int32_t PSWGetPrinterInfo(void* handle, int32_t* status_and_errors);
PSW_EXPORT int32_t PSWGetNumberOfInputTrayInfo(void* handle, int32_t* count);
PSW_EXPORT int32_t PSWGetInputTrayInfo(void* handle, int32_t index, void* record);
PSW_EXPORT int32_t PSWGetNumberOfOutputTrayInfo(void* handle, int32_t* count);
PSW_EXPORT int32_t PSWGetOutputTrayInfo(void* handle, int32_t index, void* record);
PSW_EXPORT int32_t PSWGetNumberOfTonerInfo(void* handle, int32_t* count);
PSW_EXPORT int32_t PSWGetTonerInfo(void* handle, int32_t index, void* record);
PSW_EXPORT int32_t PSWGetNumberOfAlertInfo(void* handle, int32_t* count);
PSW_EXPORT int32_t PSWGetAlertInfo(void* handle, int32_t index, void* record);
/* Job list kinds 0 to 2. */
PSW_EXPORT int32_t PSWGetNumberOfJobInfo(void* handle, int32_t kind, int32_t* count);
PSW_EXPORT int32_t PSWGetJobInfo(void* handle, int32_t index, void* record);
PSW_EXPORT int32_t PSWCancelJob(void* handle, const char* job_id);
/* Character-set kinds 0 and 1. */
PSW_EXPORT int32_t PSWGetCharSet(void* handle, int32_t kind, int32_t* value);

#ifdef __cplusplus
}
#endif

#endif
