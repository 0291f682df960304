/*
 * Turns a core-to-core result into two views per kind: a square matrix, and the extreme pairs with
 * the median of each class. Both views start from the same processor list and the group levels
 * that fit it. A level's list is indexed by position in that processor list, not by processor
 * number, so the processors have to be gathered first. The matrices then reorder their rows to
 * bring groups together, while the findings walk the points directly. No state is kept between
 * calls.
 */
#include "resultfile/CoreToCoreAnalysis.h"

#include "resultfile/Text.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>

namespace vemra::resultfile {

using hierarchy::MaxProcessor;
using hierarchy::PairClassName;
using hierarchy::ProcessorGroups;
using hierarchy::SharedLevel;

namespace {

// The groups a result records; levels whose lists do not fit the processors are dropped.
std::vector<ProcessorGroups> GroupsOf(const model::Result& R, size_t Processors) {
    std::vector<ProcessorGroups> groups;
    const auto found = R.settings.find("groups");
    if (found == R.settings.end() || !found->is_array())
        return groups;
    for (const nlohmann::json& level : *found) {
        // A level that lacks a field or has one of the wrong type throws here and is skipped
        // alone; the levels around it are kept.
        try {
            ProcessorGroups g{level.at("name").get<std::string>(),
                              level.at("of").get<std::vector<int>>()};
            // Later code indexes this list by processor position without a check, so a list of
            // another length could be read past its end. If the points add a fifth processor to a
            // settings list of four, every four-entry level is dropped.
            if (g.of.size() == Processors)
                groups.push_back(std::move(g));
        } catch (const nlohmann::json::exception&) {
        }
    }
    return groups;
}

// The processors of a result: its settings' list, with any a point names that it lacks.
std::vector<unsigned> ProcessorsOf(const model::Result& R) {
    // The settings' order is kept and additions go at the end, because the group lists are matched
    // to it by position.
    std::vector<unsigned> ids = model::SettingOr<std::vector<unsigned>>(R, "processors", {});
    const auto add = [&ids](uint64_t Id) {
        // The bound is tested on the 64-bit number, before a cast that could cut it down to
        // another processor's number.
        if (Id < MaxProcessor &&
            std::find(ids.begin(), ids.end(), static_cast<unsigned>(Id)) == ids.end())
            ids.push_back(static_cast<unsigned>(Id));
    };
    for (const model::Series& s : R.series)
        for (const model::Point& p : s.points) {
            add(static_cast<uint64_t>(std::max(s.key.from, 0)));
            add(p.x);
        }
    return ids;
}

// Works on a copy, so the caller's order survives the sort. An even count gives the mean of the
// middle two: 20, 80, 30, 50 gives (30 + 50) / 2 = 40. An empty list gives 0.
double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    return n == 0 ? 0 : n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

// Each kind appears once, in order of first appearance, which also sets the order of the matrices
// and findings.
std::vector<std::string> KindsOf(const model::Result& R) {
    std::vector<std::string> kinds;
    for (const model::Series& s : R.series)
        if (std::find(kinds.begin(), kinds.end(), s.key.variant) == kinds.end())
            kinds.push_back(s.key.variant);
    return kinds;
}

} // namespace

std::vector<CoreMatrix> CoreMatrices(const model::Result& Result) {
    const std::vector<unsigned> ids = ProcessorsOf(Result);
    const std::vector<ProcessorGroups> groups = GroupsOf(Result, ids.size());
    // Outermost level first, then inner ones, then the number: each group's members together.
    std::vector<size_t> order(ids.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorts positions, not processor numbers, so that the group lists can still be looked up. With
    // processors 0 to 3 and one level whose list is 0, 1, 0, 1, the order becomes 0, 2, 1, 3.
    std::stable_sort(order.begin(), order.end(), [&](size_t A, size_t B) {
        for (size_t l = groups.size(); l-- > 0;)
            if (groups[l].of[A] != groups[l].of[B])
                return groups[l].of[A] < groups[l].of[B];
        return ids[A] < ids[B];
    });
    // The way back from a processor number to its row, needed because points name processors by
    // number.
    std::map<unsigned, size_t> position;
    for (size_t i = 0; i < order.size(); ++i)
        position[ids[order[i]]] = i;

    std::vector<CoreMatrix> matrices;
    for (const std::string& kind : KindsOf(Result)) {
        CoreMatrix m;
        m.kind = kind;
        const size_t n = ids.size();
        for (const size_t i : order)
            m.processors.push_back(ids[i]);
        // NaN rather than 0 marks a pair without a measurement, so that it cannot pass for a very
        // fast one.
        m.ns.assign(n * n, std::numeric_limits<double>::quiet_NaN());
        m.boundary.assign(n, 0);
        // Searches from the outermost level inwards and stops at the first change, as an outer
        // change outranks an inner one. In the order 0, 2, 1, 3 above, only position 2 starts a
        // new group, so the boundaries are 0, 0, 1, 0.
        for (size_t k = 1; k < n; ++k)
            for (size_t l = groups.size(); l-- > 0;)
                if (groups[l].of[order[k]] != groups[l].of[order[k - 1]]) {
                    m.boundary[k] = static_cast<int>(l) + 1;
                    break;
                }
        for (const ProcessorGroups& g : groups)
            m.level_names.push_back(g.name);
        for (const model::Series& s : Result.series) {
            if (s.key.variant != kind || s.key.from < 0)
                continue;
            const auto from = position.find(static_cast<unsigned>(s.key.from));
            for (const model::Point& p : s.points) {
                const auto to = position.find(static_cast<unsigned>(p.x));
                // Both lookups must succeed before either iterator is dereferenced; the bound on x
                // rejects numbers that the cast may have shortened to a listed one.
                if (from == position.end() || to == position.end() || p.x >= MaxProcessor)
                    continue;
                // A pair is measured in one direction and written to both halves; if a pair occurs
                // twice, the later point wins.
                m.ns[from->second * n + to->second] = p.best;
                m.ns[to->second * n + from->second] = p.best;
            }
        }
        matrices.push_back(std::move(m));
    }
    return matrices;
}

std::vector<PairFindings> PairFindingsOf(const model::Result& Result) {
    const std::vector<unsigned> ids = ProcessorsOf(Result);
    const std::vector<ProcessorGroups> groups = GroupsOf(Result, ids.size());
    // Gives the position in the processor list, which is what the group lists are indexed by.
    const auto indexOf = [&ids](uint64_t Id) {
        return static_cast<size_t>(std::find(ids.begin(), ids.end(), Id) - ids.begin());
    };
    std::vector<PairFindings> findings;
    for (const std::string& kind : KindsOf(Result)) {
        PairFindings summary;
        summary.kind = kind;
        std::map<int, std::vector<double>> byLevel; // -1 (none shared) sorts first
        bool any = false;
        for (const model::Series& s : Result.series) {
            if (s.key.variant != kind || s.key.from < 0)
                continue;
            for (const model::Point& p : s.points) {
                const ProcessorPair pair{static_cast<unsigned>(s.key.from),
                                         static_cast<unsigned>(p.x)};
                // The first point sets both extremes, since their initial 0 would beat any real
                // time as the fastest. Strict comparisons keep the earlier pair on a tie.
                if (!any || p.best < summary.fastest.ns)
                    summary.fastest = {pair, p.best};
                if (!any || p.best > summary.slowest.ns)
                    summary.slowest = {pair, p.best};
                any = true;
                byLevel[SharedLevel(groups, indexOf(pair.from), indexOf(pair.to))].push_back(
                    p.best);
            }
        }
        // A kind whose series hold no points gets no findings though it does get a matrix, so the
        // two lists must be matched by kind and not by index.
        if (!any)
            continue;
        for (const auto& [level, values] : byLevel)
            if (level >= 0)
                summary.classes.push_back(
                    {PairClassName(groups, level), values.size(), Median(values)});
        // The map puts -1 first, but pairs that share no level belong last, so they are left out
        // of the loop above and appended here.
        if (const auto none = byLevel.find(-1); none != byLevel.end())
            summary.classes.push_back(
                {PairClassName(groups, -1), none->second.size(), Median(none->second)});
        findings.push_back(std::move(summary));
    }
    return findings;
}

std::string PairFindingsText(const PairFindings& S) {
    // As the matrix above it writes its figures: with a point, whatever the locale.
    const auto ns = [](double V) { return Fixed(V, 1) + " ns"; };
    const auto pair = [](const ProcessorPair& P) {
        return std::to_string(P.from) + "-" + std::to_string(P.to);
    };
    std::string text = S.kind + ": fastest " + pair(S.fastest.pair) + " " + ns(S.fastest.ns) +
                       ", slowest " + pair(S.slowest.pair) + " " + ns(S.slowest.ns) + "; median";
    for (size_t i = 0; i < S.classes.size(); ++i)
        text += (i == 0 ? " " : ", ") + S.classes[i].name + " " + ns(S.classes[i].median_ns) +
                " (" + std::to_string(S.classes[i].pairs) +
                (S.classes[i].pairs == 1 ? " pair)" : " pairs)");
    return text;
}

} // namespace vemra::resultfile
