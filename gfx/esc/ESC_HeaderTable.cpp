// The interface's header table as the job header reads it.  It is an
// archive of its own, so that the job header's tests can give their own.
#include "gfx/esc/ESC_Document.h"
#include "gfx/jhd/JHD_Job.h"

const uint8_t* esc_HeaderTable(GFXPDEV* pdev, size_t* size) {
  const auto* table = pdev != nullptr ? static_cast<const ESCMARKTABLE*>(pdev->markTable) : nullptr;
  if (size != nullptr) *size = table != nullptr ? table->size : 0;
  return table != nullptr ? table->bytes : nullptr;
}
