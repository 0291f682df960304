#pragma once
// vemra-cli fleet: the results of one test from many machines in one table, the odd machines
// marked. It measures nothing, so it has no clock to check and starts Qt only for --chart.

#include "app/CommandSupport.h"

namespace CLI {
class App;
}

void AddFleetOptions(CLI::App& Verb, TCliOptions& Options);
int RunFleetVerb(const TCliOptions& Options, TCliContext& Context);
