// The print-time prompt: texts a job asks of the user when printing starts.
#pragma once

#include "platform/store/Printers.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

// 1 to go on printing, -1 to cancel the job.
int DOC_ShowPrintPrompt(HANDLE printer, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model);
