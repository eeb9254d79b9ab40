// Page 5 of the device sheet (template 501 with group 5, or 3580 with
// group 46, and its child dialog 3520 with group 47) and the groups of its
// sub-dialogs.
#pragma once

#include <cstdint>

#include "ui/CTL_Engine.h"

// The device sheet's control groups: 5, 46, 47 and the user paper sizes'
// 24; null for any other key.
const CTLGROUP* PG_DeviceGroup(uint32_t key);
