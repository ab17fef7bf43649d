// song.h -- "QUORVEL", the intro's own tune: A minor, 125 BPM, about 92 seconds to its loop.
#pragma once

#include "xm_writer.h"

XmModule ComposeSong();
