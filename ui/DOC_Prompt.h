// The print-time prompt: texts a job asks of the user when printing starts.
#pragma once

#include "platform/store/Printers.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

// Asks the job's texts when its settings want them: 1 to go on printing,
// -1 to cancel the job.  The answers go into the printer-settings block,
// the dialog's other changes into the device mode.
int DOC_ShowPrintPrompt(HANDLE printer, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model);
