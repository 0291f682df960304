#pragma once
// vemra-cli compare: two results of one test, point by point. It measures nothing, so it has no
// clock to check and starts no Qt platform.

#include "app/CommandSupport.h"

#include <ostream>
#include <string>

namespace CLI {
class App;
}

void AddCompareOptions(CLI::App& Verb, TCliOptions& Options);
int RunCompareVerb(const TCliOptions& Options, TCliContext& Context);

// Prints the table on Out (or, with JsonOut "-", the comparison's JSON instead); one line on
// Err and 1 for anything that cannot be compared or written; one line and 2, before anything
// is read, for a JSON output that is one of the two inputs.
int RunCompare(const std::string& Base, const std::string& New,
               const std::string& JsonOut /* empty: none */, std::ostream& Out, std::ostream& Err);
