/*
 * Turns each NUMA matrix of a result into a square heat map. A matrix may list different nodes for
 * its rows and its columns, so both lists are merged into one sorted axis and the measured values
 * are copied to their places on it; cells without a value stay NaN.
 */
#include "app/NumaPicture.h"

#include "resultfile/NumaTable.h"

#include <algorithm>
#include <limits>
#include <string>

std::vector<TCoreMapData> NumaMapsOf(const vemra::model::Result& Result) {
    std::vector<TCoreMapData> maps;
    for (const vemra::resultfile::NumaMatrix& m : vemra::resultfile::NumaMatrices(Result)) {
        TCoreMapData map;
        map.Title = "NUMA " + m.kind + ", " + m.unit +
                    " (rows: processors' node, columns: " + "memory's node)";
        map.Unit = m.unit;
        map.Processors = m.to;
        for (const unsigned from : m.from)
            if (std::find(map.Processors.begin(), map.Processors.end(), from) ==
                map.Processors.end())
                map.Processors.push_back(from);
        std::sort(map.Processors.begin(), map.Processors.end());
        const size_t n = map.Processors.size();
        map.Ns.assign(n * n, std::numeric_limits<double>::quiet_NaN());
        // Node must be on the axis, which the merge above ensures. With rows {0, 1} and columns
        // {0, 2} the axis is {0, 1, 2}, so row node 1 and column node 2 meet at 1 * 3 + 2 = 5.
        const auto indexOf = [&](unsigned Node) {
            return static_cast<size_t>(
                std::find(map.Processors.begin(), map.Processors.end(), Node) -
                map.Processors.begin());
        };
        for (size_t i = 0; i < m.from.size(); ++i)
            for (size_t j = 0; j < m.to.size(); ++j)
                map.Ns[indexOf(m.from[i]) * n + indexOf(m.to[j])] = m.At(i, j);
        maps.push_back(std::move(map));
    }
    return maps;
}
