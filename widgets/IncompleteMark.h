#pragma once
// The mark a picture of a stopped run carries: a picture travels without its file, and a run
// stopped before its end must not look complete.

#include "model/Result.h"
#include "widgets/CoreMap.h"

#include <string>
#include <vector>

// Appended to a picture's title: empty for a complete result or one with no point.
std::string IncompleteMark(const vemra::model::Result& Result);

// The maps of Result with the mark in each title.
std::vector<TCoreMapData> MarkedMaps(std::vector<TCoreMapData> Maps,
                                     const vemra::model::Result& Result);
