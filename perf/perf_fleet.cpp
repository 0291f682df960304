// fleet's reading of many summary files against the plainest reading of the same files, in
// the same run. A folder gets N copies of one summary file (each naming its own host); the
// reference reads every file and parses its JSON on one thread, the fleet reads them into
// results (several files at once) and builds its table. Rounds alternate the sides (fleet
// first in odd rounds), so that the page cache and other processes' load fall on both alike.
//
// Per round: both sides' seconds and the ratio fleet / reference. Below 1 the fleet's
// parallel reading wins back more than its checks and table cost.
//
// Usage: perf_fleet SUMMARY.json [--files N] [--rounds N]

#include "perf/PerfSupport.h"
#include "resultfile/Fleet.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace {

namespace rf = vemra::resultfile;

double Reference(const std::vector<std::string>& Paths) {
    const double start = perf::MonotonicRawSeconds();
    size_t points = 0;
    for (const std::string& path : Paths) {
        std::ifstream in(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        points += nlohmann::json::parse(text)["points"].size();
    }
    if (points == 0)
        std::fprintf(stderr, "perf_fleet: no points read\n");
    return perf::MonotonicRawSeconds() - start;
}

double Fleet(const std::vector<std::string>& Paths) {
    const double start = perf::MonotonicRawSeconds();
    const rf::Fleet fleet = rf::BuildFleet(rf::ReadFleetInputs(Paths));
    if (fleet.machines.size() != Paths.size())
        std::fprintf(stderr, "perf_fleet: %zu of %zu files in the table\n", fleet.machines.size(),
                     Paths.size());
    return perf::MonotonicRawSeconds() - start;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: perf_fleet SUMMARY.json [--files N] [--rounds N]\n");
        return 2;
    }
    double files = 1000, rounds = 5;
    if (!perf::ReadPositiveOption(argc, argv, "--files", files) ||
        !perf::ReadPositiveOption(argc, argv, "--rounds", rounds))
        return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const nlohmann::json base =
        nlohmann::json::parse(std::string{std::istreambuf_iterator<char>(in), {}});

    char pattern[] = "/tmp/vemra-perf-fleet-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::vector<std::string> paths;
    for (int i = 0; i < static_cast<int>(files); ++i) {
        nlohmann::json doc = base;
        doc["machine"]["host"] = "node" + std::to_string(i);
        paths.push_back(dir + "/node" + std::to_string(i) + ".json");
        std::ofstream(paths.back()) << doc.dump(2);
    }
    std::printf("%d files of %zu bytes\nround  reference s  fleet s  fleet/reference\n",
                static_cast<int>(files), static_cast<size_t>(std::filesystem::file_size(paths[0])));
    std::vector<double> ratios;
    for (int r = 1; r <= static_cast<int>(rounds); ++r) {
        // Fleet first in the odd rounds, the reference first in the even ones.
        const auto [fleet, reference] = perf::AlternatingPair(
            r + 1, [&] { return Fleet(paths); }, [&] { return Reference(paths); });
        ratios.push_back(fleet / reference);
        std::printf("%5d  %11.3f  %7.3f  %15.2f\n", r, reference, fleet, ratios.back());
    }
    std::printf("median ratio %.2f\n", perf::Median(ratios));
    std::filesystem::remove_all(dir);
    return 0;
}
