#pragma once
// Small helpers shared by the benchmarks: a clock that no adjustment can bend, medians,
// and the parsing of "--name N" options.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <utility>
#include <vector>

namespace perf {

// CLOCK_MONOTONIC_RAW in nanoseconds: neither NTP slewing nor a clock change moves it, so
// it is the reference both for timing the kernels and for judging the calibrated rate.
inline int64_t MonotonicRawNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline double MonotonicRawSeconds() {
    return static_cast<double>(MonotonicRawNs()) * 1e-9;
}

// Median of a copy: the machine is shared and noisy, so one slow run must not move it.
inline double Median(std::vector<double> Values) {
    if (Values.empty())
        return 0.0;
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    return n % 2 ? Values[n / 2] : 0.5 * (Values[n / 2 - 1] + Values[n / 2]);
}

inline double Min(const std::vector<double>& Values) {
    return Values.empty() ? 0.0 : *std::min_element(Values.begin(), Values.end());
}

inline double Max(const std::vector<double>& Values) {
    return Values.empty() ? 0.0 : *std::max_element(Values.begin(), Values.end());
}

// Runs two timed sides of a pair, each returning its seconds, in an order that alternates
// with Round, so that neither side always follows the other; returns {A's, B's}.
template <class SideA, class SideB>
std::pair<double, double> AlternatingPair(int Round, const SideA& A, const SideB& B) {
    if (Round % 2 == 0) {
        const double a = A();
        return {a, B()};
    }
    const double b = B();
    return {A(), b};
}

// Reads "--Name N" from the command line into Value; N must be a positive number.
// Returns false (after a message) when the option is present but malformed.
inline bool ReadPositiveOption(int Argc, char** Argv, const char* Name, double& Value) {
    for (int k = 1; k < Argc; ++k) {
        if (std::strcmp(Argv[k], Name) != 0)
            continue;
        if (k + 1 >= Argc) {
            std::fprintf(stderr, "%s needs a value\n", Name);
            return false;
        }
        char* end = nullptr;
        const double v = std::strtod(Argv[k + 1], &end);
        if (end == Argv[k + 1] || *end != '\0' || !(v > 0)) {
            std::fprintf(stderr, "%s: '%s' is not a positive number\n", Name, Argv[k + 1]);
            return false;
        }
        Value = v;
    }
    return true;
}

// True when every argument is one of the known "--name value" options or "--help".
inline bool OnlyKnownOptions(int Argc, char** Argv, const std::vector<std::string>& Known) {
    for (int k = 1; k < Argc; ++k) {
        const std::string arg = Argv[k];
        if (std::find(Known.begin(), Known.end(), arg) == Known.end())
            return false;
        ++k; // skip its value
    }
    return true;
}

// The whole command line of a benchmark: "--help" prints Usage and gives 0; an unknown or
// malformed option prints Usage or a message and gives 2; otherwise the options are read
// into their values and the result is -1, meaning: go on.
inline int ReadCommandLine(int Argc, char** Argv, const char* Usage,
                           const std::vector<std::pair<std::string, double*>>& Options) {
    for (int k = 1; k < Argc; ++k)
        if (std::strcmp(Argv[k], "--help") == 0 || std::strcmp(Argv[k], "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
    std::vector<std::string> known;
    for (const auto& option : Options)
        known.push_back(option.first);
    if (!OnlyKnownOptions(Argc, Argv, known)) {
        std::fputs(Usage, stdout);
        return 2;
    }
    for (const auto& [name, value] : Options)
        if (!ReadPositiveOption(Argc, Argv, name.c_str(), *value))
            return 2;
    return -1;
}

} // namespace perf
