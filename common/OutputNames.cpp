/*
 * Reads what a launcher says about this process from environment variables, and uses it to expand
 * output names. LaunchFactsFrom gathers the host, rank and per-host numbers through a lookup
 * function, which ReadLaunchFacts binds to the real environment. ExpandOutputName takes those
 * facts, fills in the placeholders and refuses a name that several ranks are known to share. An
 * empty variable counts as unset, while a malformed one that is consulted throws.
 */
#include "common/OutputNames.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace vemra {

namespace {

std::optional<long> WholeValue(const std::string& Text) {
    long value = 0;
    const char* end = Text.data() + Text.size();
    const auto [stop, error] = std::from_chars(Text.data(), end, value);
    // from_chars stops at the first character that does not fit, so "3x" fails because stop is not
    // at the end. "-1" does parse and is refused for its sign.
    if (Text.empty() || error != std::errc() || stop != end || value < 0)
        return std::nullopt;
    return value;
}

// The first of Names that is set, as a whole number; a set value that is none is refused by
// name, since a launcher that sets it means it (a rank taken as 0 would write rank 0's file).
std::optional<long> FirstSet(const EnvironmentLookup& Environment,
                             std::initializer_list<const char*> Names, std::string* Found) {
    for (const char* name : Names) {
        const std::string text = Environment(name);
        if (text.empty())
            continue;
        const std::optional<long> value = WholeValue(text);
        if (!value)
            throw OutputNameError(std::string(name) + "=" + text +
                                  ": the launcher's variable is not a whole number");
        // Found is written only when a value is returned, so rank_variable stays empty when there
        // is no rank.
        if (Found)
            *Found = name;
        return value;
    }
    return std::nullopt;
}

// Slurm's tasks per node, "2(x3),1": 2 on each of the first three nodes, 1 on the fourth. The
// count of node NodeId where it is known and listed, otherwise the largest (another rank may
// share this host as soon as any node has several).
std::optional<long> SlurmTasksOnNode(const char* Name, const std::string& Text,
                                     std::optional<long> NodeId) {
    std::vector<long> counts;
    size_t begin = 0;
    // The <= runs the loop at least once, even for empty text, so counts cannot be empty when
    // max_element reads it. It also turns a trailing comma into an empty entry, which is refused.
    while (begin <= Text.size()) {
        const size_t comma = std::min(Text.find(',', begin), Text.size());
        const std::string entry = Text.substr(begin, comma - begin);
        const size_t open = entry.find("(x");
        const std::optional<long> tasks = WholeValue(entry.substr(0, open));
        std::optional<long> repeats = 1;
        // In "2(x3)" the bracket is at 1 and the length is 5, so one character from position 3 is
        // taken: "3". An entry without a bracket keeps a repeat of 1.
        if (open != std::string::npos)
            repeats = entry.back() == ')'
                          ? WholeValue(entry.substr(open + 2, entry.size() - open - 3))
                          : std::nullopt;
        // The upper limit on repeats bounds how much a single entry can add to counts.
        if (!tasks || !repeats || *repeats < 1 || *repeats > 1 << 20)
            throw OutputNameError(std::string(Name) + "=" + Text +
                                  ": not Slurm's tasks per node (as 2(x3),1)");
        counts.insert(counts.end(), static_cast<size_t>(*repeats), *tasks);
        begin = comma + 1;
    }
    // "2(x3),1" unfolds to 2, 2, 2, 1: node 3 gives 1, while an unknown node, or one past the end,
    // gives 2.
    if (NodeId && *NodeId < static_cast<long>(counts.size()))
        return counts[static_cast<size_t>(*NodeId)];
    return *std::max_element(counts.begin(), counts.end());
}

} // namespace

std::string FullHostName() {
    char name[256] = {};
    // The buffer starts zeroed and its last byte is held back, so the name is terminated even if
    // it is cut. A failure gives an empty name, which LaunchFactsFrom turns into "localhost".
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string ShortHostName(const std::string& HostName) {
    // Without a dot, find gives npos and the whole name is kept.
    return HostName.substr(0, HostName.find('.'));
}

LaunchFacts LaunchFactsFrom(const EnvironmentLookup& Environment, const std::string& HostName) {
    LaunchFacts facts;
    facts.host = ShortHostName(HostName);
    if (facts.host.empty())
        facts.host = "localhost";
    facts.rank =
        FirstSet(Environment, {"SLURM_PROCID", "OMPI_COMM_WORLD_RANK", "PMI_RANK", "PMIX_RANK"},
                 &facts.rank_variable);
    // Order decides here: each later source is used only while onHost has no value, so these
    // variables win over Slurm's per-node lists, and the requested count comes last.
    std::optional<long> onHost = FirstSet(
        Environment, {"OMPI_COMM_WORLD_LOCAL_SIZE", "MPI_LOCALNRANKS", "PMIX_LOCAL_SIZE"}, nullptr);
    // Slurm says it per node of the step (srun), of the job, or as asked for.
    const std::optional<long> node = FirstSet(Environment, {"SLURM_NODEID"}, nullptr);
    // The step's list is tried before the job's, and once one has given a count the other is not
    // parsed.
    for (const char* name : {"SLURM_STEP_TASKS_PER_NODE", "SLURM_TASKS_PER_NODE"})
        if (const std::string text = Environment(name); !onHost && !text.empty())
            onHost = SlurmTasksOnNode(name, text, node);
    if (!onHost)
        onHost = FirstSet(Environment, {"SLURM_NTASKS_PER_NODE"}, nullptr);
    facts.ranks_on_host = onHost.value_or(0);
    facts.local_rank = FirstSet(Environment,
                                {"SLURM_LOCALID", "OMPI_COMM_WORLD_LOCAL_RANK", "MPI_LOCALRANKID",
                                 "PMIX_LOCAL_RANK"},
                                nullptr)
                           .value_or(-1);
    return facts;
}

LaunchFacts ReadLaunchFacts() {
    return LaunchFactsFrom(
        [](const char* Name) {
            // getenv gives null for an unset variable, and a std::string must not be built from
            // null.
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
        // A "%" at the very end gives a null character here and is refused like an unknown
        // placeholder.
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
        // Skips the character after the "%", so "%%r" yields a literal "%r" and does not count as
        // having the rank. With host node7 and rank 3, "%h-%r" becomes "node7-3"; with no rank, %r
        // gives 0.
        ++i;
    }
    // Without a rank no name is refused for being shared. With one, %r settles it, and %h alone
    // passes unless SharedHost() is true, which it is not when both per-host numbers are unknown.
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
