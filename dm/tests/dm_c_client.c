/* An outside caller in plain C: it knows libvordm.so only by its path and
 * the published header. */
#include <dlfcn.h>
#include <string.h>

#include "dm/DMA_Access.h"
#include "dm/tests/dm_c_client.h"

/* Loads the library at run time, looks up six of its calls by name and runs them in a fixed order
   on the caller's two blocks. Single settings are read and written first, then the user-setting
   record is measured, fetched and stored back. The first failure ends the run and its step number
   is returned; the record's fields in the result are filled only after a full success. */
typedef int32_t (*GetValueFn)(const DMAINFO*, uint16_t, uint32_t*);
typedef int32_t (*SetValueFn)(const DMAINFO*, uint16_t, uint32_t);
typedef int32_t (*GetTextFn)(const DMAINFO*, uint16_t, char*, uint32_t*);
typedef int32_t (*SetTextFn)(const DMAINFO*, uint16_t, const char*, uint32_t);
typedef int32_t (*GetRecordFn)(const DMAINFO*, void*, uint32_t*);
typedef int32_t (*SetRecordFn)(const DMAINFO*, const void*, uint32_t);

/* The record's layout and its user name, narrowed. */
static void read_record(const uint8_t* record, struct DM_C_CLIENT_RESULT* result) {
  size_t i;
  result->recordLayout = (uint16_t)(record[0] | (record[1] << 8));
  /* Keeps the low byte of each 16-bit unit, enough for the plain letters of "c-client", and stops
     one short of the array to leave room for the terminator. */
  for (i = 0; i + 1 < sizeof result->recordUser && record[8 + 2 * i] != 0; ++i)
    result->recordUser[i] = (char)record[8 + 2 * i];
  result->recordUser[i] = 0;
}

int dm_c_client_run(const char* libraryPath, void* devmode, void* settings,
                    struct DM_C_CLIENT_RESULT* result) {
  /* RTLD_NOW makes a library with unresolved functions fail here rather than in a later call. */
  void* lib = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) return 1;
  /* dlsym returns an untyped pointer, so the compiler cannot notice when a typedef above departs
     from the header. */
  GetValueFn getValue = (GetValueFn)dlsym(lib, "DMA_GetValue");
  SetValueFn setValue = (SetValueFn)dlsym(lib, "DMA_SetValue");
  GetTextFn getText = (GetTextFn)dlsym(lib, "DMA_GetStringData_StrLength");
  SetTextFn setText = (SetTextFn)dlsym(lib, "DMA_SetStringData");
  GetRecordFn getRecord = (GetRecordFn)dlsym(lib, "DMA_GetUserSettingInfo");
  SetRecordFn setRecord = (SetRecordFn)dlsym(lib, "DMA_SetUserSettingInfo");
  int step = 0;
  if (getValue == NULL || setValue == NULL || getText == NULL || setText == NULL || getRecord == NULL ||
      setRecord == NULL) {
    step = 2;
  } else {
    DMAINFO info;
    uint8_t record[DMA_USER_SETTING_INFO_SIZE];
    /* size goes in as the room for the form name; recordSize comes back from step 8, which must
       match the array before step 9 fills it. */
    uint32_t size = sizeof result->formName, recordSize = 0;
    memset(&info, 0, sizeof info);
    info.devmode = (struct DRV_DEVMODE*)devmode;
    info.settings = (struct DRV_PRINTER_SETTINGS*)settings;
    strcpy(info.userName, "c-client");
    if (getValue(&info, 7, &result->orientation) != DMA_R_OK) step = 3;
    else if (getValue(&info, 6, &result->fields) != DMA_R_OK) step = 4;
    else if (getText(&info, 19, result->formName, &size) != DMA_R_OK) step = 5;
    else if (setValue(&info, 8, 5) != DMA_R_OK) step = 6;
    else if (setText(&info, 1025, "From C", 6) != DMA_R_OK) step = 7;
    else if (getRecord(&info, NULL, &recordSize) != DMA_R_BUFFER || recordSize != sizeof record) step = 8;
    else if (getRecord(&info, record, &recordSize) != DMA_R_OK) step = 9;
    else if (setRecord(&info, record, 0) != DMA_R_OK) step = 10;
    if (step == 0) read_record(record, result);
  }
  /* The function pointers die with the library, so it is closed only after the last call. */
  dlclose(lib);
  return step;
}
