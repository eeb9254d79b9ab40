// The line-image codec library: parameters, encoder and decoder cores.
#ifndef RAST_ALLA_ALLA_H
#define RAST_ALLA_ALLA_H

#include "rast/alla/alla_Core.h"
#include "rast/alla/alla_Info.h"

#endif
