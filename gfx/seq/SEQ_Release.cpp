// What a document holds until its end, given back at the end, on abort and
// on reset.
#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/CMX_Setup.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/img/PST_ImageStore.h"
#include "gfx/jhd/JHD_Job.h"
#include "gfx/jib/JIB_JobInfo.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/pg/PG_Page.h"
#include "gfx/seq/SEQ_Sequence.h"

int seq_ReleaseDocument(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  int r = 0;
  if (cmx_Release(&pdev->colorState) != 0) r = -1;
  auto* cell = static_cast<uint32_t*>(pdev->greyCell);
  if (cmx_FreeGreyCell(&cell) != 0) r = -1;
  pdev->greyCell = nullptr;
  if (pdev->pageStore != nullptr) {
    auto* store = static_cast<PSTIMAGESTORE*>(pdev->pageStore);
    if (pst_Destroy(&store) != 0) r = -1;
    pdev->pageStore = nullptr;
  }
  // A registration still held belongs to a document that did not end well;
  // giving it up must itself be confirmed.
  if (job_ReleaseJobIdentity(pdev) != 0) r = -1;
  if (pdev->drawState != nullptr) {
    drw_FreeDrawState(pdev->drawState);
    pdev->drawState = nullptr;
  }
  // A fax job's destination list is released like everything else, and its
  // result joins the others: an earlier failure is never reported as
  // success because the list came free.
  if (pdev->fax.faxJob != 0 && doc_FreeDestinationList(pdev) != 0) r = -1;
  jib_Destroy(pdev);
  return r;
}
