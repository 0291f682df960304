#pragma once
// The shared core: stopwatch and calibration, test data and the generator, number
// formatting and the program's errors.

#include "common/DynamicIntegerArray.h"
#include "common/Errors.h"
#include "common/FloatChecks.h"
#include "common/FormatNumber.h"
#include "common/RandomBelow.h"
#include "common/RandomizeArray.h"
#include "common/StopWatch.h"
#include "common/TextConversions.h"
