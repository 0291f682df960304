/*
 * Adds a warning to the titles of pictures drawn from a run that stopped early; titles of complete
 * or empty results stay unchanged.
 */
#include "widgets/IncompleteMark.h"

#include <utility>

std::string IncompleteMark(const vemra::model::Result& Result) {
    return Result.complete || Result.Empty() ? "" : " - incomplete: stopped before the end";
}

std::vector<TCoreMapData> MarkedMaps(std::vector<TCoreMapData> Maps,
                                     const vemra::model::Result& Result) {
    const std::string mark = IncompleteMark(Result);
    for (TCoreMapData& map : Maps)
        map.Title += mark;
    return Maps;
}
