// The registration of the engine's tests on the command line: each test's record lives in a
// file of its own; this list is the one place that names them all, in the order of the verbs.

#include "app/TestCommand.h"

const TTestCommand& LatencySweepCommand();
const TTestCommand& BandwidthSweepCommand();
const TTestCommand& LoadedLatencyCommand();
const TTestCommand& CoreToCoreCommand();
const TTestCommand& MlpCommand();
const TTestCommand& SummaryCommand();
const TTestCommand& NumaCommand();

const std::vector<TTestCommand>& TestCommands() {
    static const std::vector<TTestCommand> commands = {
        LatencySweepCommand(), BandwidthSweepCommand(), LoadedLatencyCommand(), MlpCommand(),
        CoreToCoreCommand(),   NumaCommand(),           SummaryCommand(),
    };
    return commands;
}
