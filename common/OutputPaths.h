#pragma once
// The outputs of one run, checked together before anything is measured, and written one by
// one so that a failed output never costs the others.

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vemra {

// A refused output; what() is one line naming the option and the path: "--json
// /no/such/dir/x.json: the folder /no/such/dir does not exist".
struct OutputPathError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

struct OutputRequest {
    std::string option; // as the user typed it: "--json"
    std::string path;   // as given; "-" means stdout
    bool allow_stdout = true;
};

// A file the run reads, as the user named it: {"BASE", "a.json"}.
struct InputFile {
    std::string name;
    std::string path;
};

// Checks every output of a run before anything is measured or read; throws OutputPathError for:
// an empty path; "-" for more than one output (only one may use stdout) or for an output that
// cannot go to stdout (allow_stdout false); two outputs naming the same file (also through
// links/relative paths, and hard links to an existing file); an output that is one of the
// Inputs (the same tests); a directory, FIFO, device or anything but a regular file; a folder that
// does not exist or cannot be written; an existing file the user cannot write (as cp refuses).
// Creates nothing.
void CheckOutputPaths(const std::vector<OutputRequest>& Outputs,
                      const std::vector<InputFile>& Inputs = {});

// The one check of an output against what the run reads, for a writer whose other checks come
// later: throws OutputPathError when Output is one of the Inputs.
void CheckOutputIsNoInput(const OutputRequest& Output, const std::vector<InputFile>& Inputs);

// Runs each write in turn; a write that throws is reported on Err as "vemra-cli: <what()>" and
// the next is still written. Returns true when every write succeeded.
struct OutputWrite {
    OutputRequest request;
    std::function<void()> write;
};
bool WriteOutputs(const std::vector<OutputWrite>& Writes, std::ostream& Err);

} // namespace vemra
