// The job tests' window rig and what the line should carry (LineExpect.h).
#pragma once

#include "JobsRig.h"
#include "LineExpect.h"
