#include "common/OutputNames.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <unistd.h>

namespace vemra {

namespace {

std::optional<long> WholeValue(const std::string& Text) {
    long value = 0;
    const char* end = Text.data() + Text.size();
    const auto [stop, error] = std::from_chars(Text.data(), end, value);
    if (Text.empty() || error != std::errc() || stop != end || value < 0)
        return std::nullopt;
    return value;
}

// The first of Names whose value is a whole number.
std::optional<long> FirstWhole(const EnvironmentLookup& Environment,
                               std::initializer_list<const char*> Names, std::string* Found) {
    for (const char* name : Names)
        if (const std::optional<long> value = WholeValue(Environment(name))) {
            if (Found)
                *Found = name;
            return value;
        }
    return std::nullopt;
}

} // namespace

std::string FullHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string ShortHostName(const std::string& HostName) {
    return HostName.substr(0, HostName.find('.'));
}

LaunchFacts LaunchFactsFrom(const EnvironmentLookup& Environment, const std::string& HostName) {
    LaunchFacts facts;
    facts.host = ShortHostName(HostName);
    if (facts.host.empty())
        facts.host = "localhost";
    facts.rank =
        FirstWhole(Environment, {"SLURM_PROCID", "OMPI_COMM_WORLD_RANK", "PMI_RANK", "PMIX_RANK"},
                   &facts.rank_variable);
    facts.ranks_on_host =
        FirstWhole(Environment,
                   {"OMPI_COMM_WORLD_LOCAL_SIZE", "MPI_LOCALNRANKS", "PMIX_LOCAL_SIZE"}, nullptr)
            .value_or(0);
    facts.local_rank = FirstWhole(Environment,
                                  {"SLURM_LOCALID", "OMPI_COMM_WORLD_LOCAL_RANK", "MPI_LOCALRANKID",
                                   "PMIX_LOCAL_RANK"},
                                  nullptr)
                           .value_or(-1);
    return facts;
}

LaunchFacts ReadLaunchFacts() {
    return LaunchFactsFrom(
        [](const char* Name) {
            const char* value = std::getenv(Name);
            return std::string(value ? value : "");
        },
        FullHostName());
}

std::string ExpandOutputName(const std::string& Option, const std::string& Path,
                             const LaunchFacts& Facts) {
    if (Path == "-")
        return Path;
    std::string expanded;
    bool hasRank = false, hasHost = false;
    for (size_t i = 0; i < Path.size(); ++i) {
        if (Path[i] != '%') {
            expanded += Path[i];
            continue;
        }
        const char next = i + 1 < Path.size() ? Path[i + 1] : '\0';
        if (next == 'h')
            expanded += Facts.host, hasHost = true;
        else if (next == 'r')
            expanded += std::to_string(Facts.rank.value_or(0)), hasRank = true;
        else if (next == '%')
            expanded += '%';
        else
            throw OutputNameError(Option + " " + Path + ": \"%" +
                                  (next ? std::string(1, next) : "") +
                                  "\" stands for nothing; %h is the host, %r the rank, %% a %");
        ++i;
    }
    if (Facts.rank && !hasRank) {
        const std::string under =
            "under a launcher (" + Facts.rank_variable + "=" + std::to_string(*Facts.rank) + ")";
        if (!hasHost)
            throw OutputNameError(Option + " " + Path + ": " + under +
                                  " every process would write this one file; put %r (the "
                                  "rank) or %h (the host) in the name");
        if (Facts.SharedHost())
            throw OutputNameError(Option + " " + Path + ": " + under + " several ranks run on " +
                                  Facts.host +
                                  " and would write this one file; put %r (the rank) in the name");
    }
    return expanded;
}

} // namespace vemra
