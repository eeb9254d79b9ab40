// The image store of a document: the destination of compressed image data
// (its temporary file is the coders' scratch space), the compression mode
// it asks for, and the list of image bands deferred for the colour
// matching.  The PDEV holds it from the document's start to its release.
#pragma once

#include <cstdint>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/img/IMG_Bands.h"
#include "gfx/tmp/TMP_Store.h"

struct GFXPDEV;

struct PSTIMAGESTORE {
  TMPSTORE scratch;
  // The compression the store asks for: 1 none (as created), 4 JPEG,
  // 6 or 7 an image writer, 8 the predictive bit coder.
  uint8_t mode;
  IMGBANDLIST* bands;
};

// A new store over the resource module of the disk-space message, with an
// empty band list: 0, -1 for a missing argument or a store that cannot be
// opened, -2 without memory.  *store is null on failure.
int pst_Create(PSTIMAGESTORE** store, const RSM_Module* resources);
// Deletes the scratch file when there is one and frees the store with
// every band; *store becomes null.  0, -1 for a null pointer.
int pst_Destroy(PSTIMAGESTORE** store);

// The PDEV's store and its band list, null when there is none.
PSTIMAGESTORE* pst_ImageStore(GFXPDEV* pdev);
IMGBANDLIST* pst_BandList(GFXPDEV* pdev);

// Compresses the image's data in place as the store's mode asks, under the
// raster operation in force; the record then carries the method, format
// and size of the data.  The result of imc_CompressImage: 0 coded, 1 sent
// as it is, 4096 the data can no longer be trusted.  Without a store the
// image stays uncoded.
uint16_t pst_CompressImage(PSTIMAGESTORE* store, CMDIMAGE* image, uint8_t* data, int16_t ropKind, int32_t ropCode);
