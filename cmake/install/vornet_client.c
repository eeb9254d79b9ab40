/* An outside program built against the installed libvornet through its
 * pkg-config file: a session opened and closed, and the refusal of a
 * missing handle. */
#include <stdio.h>

#include "net/psw/PSWApi.h"

int main(void) {
  void* handle = NULL;
  if (PSWInit(NULL) != -2) {
    fprintf(stderr, "PSWInit took no handle\n");
    return 1;
  }
  if (PSWInit(&handle) != 0 || handle == NULL) {
    fprintf(stderr, "PSWInit failed\n");
    return 1;
  }
  PSWUnInit(handle);
  printf("vornet: a session opened and closed\n");
  return 0;
}
