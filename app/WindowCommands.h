#pragma once
// The verbs that run the window's tests (overhead, latency, latency-graph, bandwidth) and
// "info", which shows what the window's caption and report show without building a window.

#include "app/CommandSupport.h"

void AddGraphOptions(CLI::App& Verb, TCliOptions& Options);
void AddBandwidthOptions(CLI::App& Verb, TCliOptions& Options);

int RunInfo(const TCliOptions& Options, TCliContext& Context);
int RunOverhead(const TCliOptions& Options, TCliContext& Context);
int RunLatency(const TCliOptions& Options, TCliContext& Context);
int RunLatencyGraph(const TCliOptions& Options, TCliContext& Context);
int RunBandwidth(const TCliOptions& Options, TCliContext& Context);
