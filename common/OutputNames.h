#pragma once
// Output names for many processes at once: a launcher (srun, mpirun) starts the same command
// on many hosts, and each process must write its own file. "%h" stands for the host's short
// name, "%r" for the launcher's rank and "%%" for a "%"; a name without them under a launcher
// would have every process write over the others, so it is refused.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace vemra {

// A refused output name; what() is one line naming the option and the fault.
struct OutputNameError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// What the placeholders stand for in this process.
struct LaunchFacts {
    std::string host;          // the short host name: up to the first "."
    std::optional<long> rank;  // the launcher's rank; none outside a launcher
    std::string rank_variable; // the variable it came from: "SLURM_PROCID"
    // How many ranks the launcher started on this host, where it says; 0 unknown.
    long ranks_on_host = 0;
    // This rank's number among those on this host, where the launcher says; -1 unknown.
    long local_rank = -1;
    // Whether another rank may share this host: the launcher says so by either number.
    bool SharedHost() const { return ranks_on_host > 1 || local_rank > 0; }
};

// The variables' values by name (getenv in the program, a table in tests); empty for unset.
using EnvironmentLookup = std::function<std::string(const char*)>;
// From the launcher's variables (SLURM_PROCID, OMPI_COMM_WORLD_RANK, PMI_RANK, PMIX_RANK, the
// first set one wins; and the local rank and the ranks on the host where the launcher sets
// them: Open MPI's, MPICH's, PMIx's or Slurm's) and the host. Throws OutputNameError naming a
// variable that is set to something a launcher would not set.
LaunchFacts LaunchFactsFrom(const EnvironmentLookup& Environment, const std::string& HostName);
// Of this process.
LaunchFacts ReadLaunchFacts();
// The host name as the kernel gives it, and its short form (up to the first ".").
std::string FullHostName();
std::string ShortHostName(const std::string& HostName);

// Path with its placeholders replaced; "-" stays stdout. Throws OutputNameError for a "%"
// followed by anything else, and under a launcher for a name that would be the same in
// every process (no %r, and no %h where another rank may share the host).
std::string ExpandOutputName(const std::string& Option, const std::string& Path,
                             const LaunchFacts& Facts);

} // namespace vemra
