/* An outside program built against the installed libvordm through its
 * pkg-config file: the record sizes the published header documents. */
#include <stdio.h>

#include "dm/DMA_Access.h"

int main(void) {
  static const uint32_t sizes[][2] = {{2, 308}, {3, 706}, {4, 20}, {5, 742}, {6, 1442}, {7, 0}};
  size_t i;
  for (i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    if (DMA_QueryStructSize(sizes[i][0]) != sizes[i][1]) {
      fprintf(stderr, "kind %u: %u bytes\n", sizes[i][0], DMA_QueryStructSize(sizes[i][0]));
      return 1;
    }
  }
  printf("vordm: record sizes as documented\n");
  return 0;
}
