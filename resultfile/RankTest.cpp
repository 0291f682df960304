#include "resultfile/RankTest.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace vemra::resultfile {

namespace {

void RefuseNonFinite(const std::vector<double>& Samples, const char* Which) {
    for (size_t i = 0; i < Samples.size(); ++i) {
        if (!std::isfinite(Samples[i])) {
            throw std::invalid_argument(std::string("rank test: sample ") + std::to_string(i + 1) +
                                        " of the " + Which + " set is not a finite number");
        }
    }
}

struct Ranked {
    double u = 0;        // of the first set
    double tie_term = 0; // sum of t^3 - t over the groups of t equal values
    bool has_ties = false;
};

// Midranks of the pooled samples: U of the first set is its rank sum less n1 (n1 + 1) / 2.
Ranked Rank(const std::vector<double>& A, const std::vector<double>& B) {
    std::vector<std::pair<double, bool>> pooled; // value, from the first set
    pooled.reserve(A.size() + B.size());
    for (double a : A) {
        pooled.emplace_back(a, true);
    }
    for (double b : B) {
        pooled.emplace_back(b, false);
    }
    std::sort(pooled.begin(), pooled.end(),
              [](const auto& L, const auto& R) { return L.first < R.first; });

    Ranked r;
    double rank_sum = 0;
    for (size_t first = 0; first < pooled.size();) {
        size_t last = first + 1;
        while (last < pooled.size() && pooled[last].first == pooled[first].first) {
            ++last;
        }
        const double t = double(last - first);
        const double midrank = (double(first + 1) + double(last)) / 2;
        for (size_t i = first; i < last; ++i) {
            if (pooled[i].second) {
                rank_sum += midrank;
            }
        }
        if (t > 1) {
            r.has_ties = true;
            r.tie_term += t * t * t - t;
        }
        first = last;
    }
    const double n1 = double(A.size());
    r.u = rank_sum - n1 * (n1 + 1) / 2;
    return r;
}

// Two-sided p of an integer U from the number of orderings of n1 + n2 distinct values giving
// each U. Counting by where the largest value comes from: from the first set it exceeds all j
// values of the second, so count(i, j, u) = count(i - 1, j, u - j) + count(i, j - 1, u).
// Doubles hold the counts exactly up to 2^53, far above C(40, 20) = 1.4e11.
double ExactP(size_t N1, size_t N2, double U) {
    const size_t pairs = N1 * N2;
    // count[i][u] for the current j, over i = 0..N1.
    std::vector<std::vector<double>> count(N1 + 1, std::vector<double>(pairs + 1, 0));
    for (auto& row : count) {
        row[0] = 1; // j = 0: every value is from the first set, U = 0
    }
    for (size_t j = 1; j <= N2; ++j) {
        // Rising i: row i - 1 already holds this j, row i still the previous one.
        for (size_t i = 1; i <= N1; ++i) {
            for (size_t u = j; u <= pairs; ++u) {
                count[i][u] += count[i - 1][u - j];
            }
        }
    }
    const std::vector<double>& c = count[N1];
    double total = 0, at_most = 0, at_least = 0;
    for (size_t u = 0; u <= pairs; ++u) {
        total += c[u];
        if (double(u) <= U) {
            at_most += c[u];
        }
        if (double(u) >= U) {
            at_least += c[u];
        }
    }
    return std::min(1.0, 2 * std::min(at_most, at_least) / total);
}

double NormalP(size_t N1, size_t N2, const Ranked& R) {
    const double n1 = double(N1), n2 = double(N2), n = n1 + n2;
    const double variance = n1 * n2 / 12 * ((n + 1) - R.tie_term / (n * (n - 1)));
    if (variance <= 0) {
        return 1; // every value equal: nothing tells the sets apart
    }
    const double z = std::max(0.0, std::abs(R.u - n1 * n2 / 2) - 0.5) / std::sqrt(variance);
    return std::min(1.0, std::erfc(z / std::sqrt(2.0)));
}

} // namespace

RankTestResult MannWhitneyU(const std::vector<double>& A, const std::vector<double>& B) {
    RefuseNonFinite(A, "first");
    RefuseNonFinite(B, "second");

    RankTestResult result;
    const Ranked ranked = Rank(A, B);
    result.u = ranked.u;
    if (A.size() < RankTestMinimumSamples || B.size() < RankTestMinimumSamples) {
        result.note = "not judged: " + std::to_string(A.size()) + " and " +
                      std::to_string(B.size()) + " samples, the rank test needs at least " +
                      std::to_string(RankTestMinimumSamples) + " in each";
        return result;
    }
    result.judged = true;
    result.p_value = !ranked.has_ties && A.size() * B.size() <= RankTestExactPairs
                         ? ExactP(A.size(), B.size(), ranked.u)
                         : NormalP(A.size(), B.size(), ranked);
    return result;
}

const char* RankTestName() {
    return "Mann-Whitney U (two-sided, alpha 0.05)";
}

} // namespace vemra::resultfile
