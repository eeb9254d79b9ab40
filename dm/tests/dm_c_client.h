/* The C caller of the exports test. */
#ifndef VOR_DM_TESTS_DM_C_CLIENT_H
#define VOR_DM_TESTS_DM_C_CLIENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct DM_C_CLIENT_RESULT {
  uint32_t orientation;
  uint32_t fields;
  char formName[64];
  uint16_t recordLayout;
  char recordUser[32];
};

/* 0, or the number of the step that failed. */
int dm_c_client_run(const char* libraryPath, void* devmode, void* settings,
                    struct DM_C_CLIENT_RESULT* result);

#ifdef __cplusplus
}
#endif

#endif
