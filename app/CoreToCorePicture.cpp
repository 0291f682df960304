/*
 * Turns a core-to-core result into titled heat maps, one for each matrix CoreMatrices finds in it.
 */
#include "app/CoreToCorePicture.h"

#include "resultfile/CoreToCoreAnalysis.h"

#include <cstdint>
#include <string>

std::vector<TCoreMapData> CoreMapsOf(const vemra::model::Result& Result) {
    const auto repeats = Result.settings.find("repeats");
    // A repeats setting of 5 adds ", best of 5"; one that is missing or not an integer adds
    // nothing.
    const std::string best = repeats != Result.settings.end() && repeats->is_number_integer()
                                 ? ", best of " + std::to_string(repeats->get<int64_t>())
                                 : "";
    std::vector<TCoreMapData> maps;
    // The loop keeps the returned matrices alive, so their vectors can be moved out.
    for (vemra::resultfile::CoreMatrix& m : vemra::resultfile::CoreMatrices(Result))
        maps.push_back({"Core-to-core latency, " + m.kind + " (one-way ns" + best + ")",
                        std::move(m.processors), std::move(m.ns), std::move(m.boundary),
                        std::move(m.level_names)});
    return maps;
}
