#pragma once
// The hierarchy sweeps: load-to-use latency (latency-sweep) and the bandwidth of the
// standard kernels (bandwidth-sweep). They start no window; the engine measures, these
// verbs check the settings, print the tables and write the files.

#include "app/CommandSupport.h"

namespace CLI {
class App;
}

// How bandwidth-sweep counts bytes, for its help.
extern const char* const BandwidthSweepFooter;

void AddLatencySweepOptions(CLI::App& Verb, TCliOptions& Options);
void AddBandwidthSweepOptions(CLI::App& Verb, TCliOptions& Options);

int RunLatencySweepVerb(const TCliOptions& Options, TCliContext& Context);
int RunBandwidthSweepVerb(const TCliOptions& Options, TCliContext& Context);

// Latency under load: the chase while the other processors stream (loaded-latency).
void AddLoadedLatencyOptions(CLI::App& Verb, TCliOptions& Options);
int RunLoadedLatencyVerb(const TCliOptions& Options, TCliContext& Context);

// Core-to-core latency: a cache line passed between each pair of processors (core-to-core).
void AddCoreToCoreOptions(CLI::App& Verb, TCliOptions& Options);
int RunCoreToCoreVerb(const TCliOptions& Options, TCliContext& Context);
// The machine in one table (summary).
void AddSummaryOptions(CLI::App& Verb, TCliOptions& Options);
int RunSummaryVerb(const TCliOptions& Options, TCliContext& Context);
