// Page 5 of the device sheet.
#include "ui/pages/PG_Page5.h"

#include "ui/pages/FRM_UserPaper.h"

const CTLGROUP* PG_DeviceGroup(uint32_t key) { return FRM_Group(key); }
