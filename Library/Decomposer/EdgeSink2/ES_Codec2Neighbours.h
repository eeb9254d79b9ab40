// The entries of the older chain's factories and of the SIF module that the
// codec registry calls: codec types below 0x2000 and the page-file decoder
// belong to the factories, codecs from 0x2100 and filters from 0x3000 to the
// SIF module.  Both declare them in their own headers; this one only gathers
// them for the registry.
#pragma once

#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "rast/sif/SIF_ES_Registry.h"
