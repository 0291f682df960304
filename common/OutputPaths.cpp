/*
 * Decides whether a run's outputs can be written, and later carries out the writes.
 * CheckOutputPaths turns the inputs into file identities, then takes the requests in order:
 * CheckOne tries the path on disk and returns its identity, which is compared with the inputs and
 * then with the outputs accepted so far. The first failure throws, so later requests go
 * unexamined. WriteOutputs works the other way, catching each failure and going on to the next
 * write.
 */
#include "common/OutputPaths.h"

#include "common/Errors.h"
#include "common/FileTarget.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace {

// Callers have already ruled out a regular file, so the last return covers whatever types the
// tests leave over.
std::string KindOf(mode_t Mode) {
    if (S_ISDIR(Mode))
        return "a folder";
    if (S_ISFIFO(Mode))
        return "a named pipe";
    if (S_ISCHR(Mode) || S_ISBLK(Mode))
        return "a device";
    if (S_ISSOCK(Mode))
        return "a socket";
    return "not a regular file";
}

// Changes only an ASCII capital, so that a system error text can stand in the middle of a message.
std::string LowerFirst(std::string Text) {
    if (!Text.empty() && Text[0] >= 'A' && Text[0] <= 'Z')
        Text[0] = static_cast<char>(Text[0] - 'A' + 'a');
    return Text;
}

// The file's identity for spotting two names of one file: the file itself (device and inode)
// once it exists, so that hard links meet too; else its folder with every link and "." or
// ".." resolved, and its own name after its links were followed.
struct FileIdentity {
    std::string path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileIdentity& Other) const {
        // Device and inode count only when both files exist; otherwise one side still holds zeros,
        // and the paths have to decide.
        if (exists && Other.exists)
            return device == Other.device && inode == Other.inode;
        return path == Other.path;
    }
};

FileIdentity Identity(const std::string& Folder, const std::string& Target) {
    char resolved[PATH_MAX];
    const std::string name =
        Target.substr(Target.rfind('/') == std::string::npos ? 0 : Target.rfind('/') + 1);
    FileIdentity identity;
    // If realpath fails, the folder is kept as given and the identity is only as good as its
    // spelling. For the folder "/" the path becomes "//name", which does no harm because both
    // sides of a comparison are built here.
    identity.path =
        (realpath(Folder.c_str(), resolved) ? std::string(resolved) : Folder) + "/" + name;
    struct stat st {};
    if (stat(Target.c_str(), &st) == 0) {
        identity.exists = true;
        identity.device = st.st_dev;
        identity.inode = st.st_ino;
    }
    return identity;
}

// Throws for one output that cannot be written; returns the identity of its file.
FileIdentity CheckOne(const OutputRequest& Request) {
    const auto refuse = [&](const std::string& Why) -> OutputPathError {
        return OutputPathError(Request.option + " " + Request.path + ": " + Why);
    };
    if (Request.path.empty())
        throw OutputPathError(Request.option + " '': the file name is empty");
    if (Request.path.back() == '/')
        throw refuse("names a folder, not a file");
    std::string target;
    int err = 0;
    if (!ResolveFileLinks(Request.path, target, err))
        throw refuse("the links go round in a circle (" + LowerFirst(SystemErrorText(err)) + ")");

    // The kernel follows the links itself, including /dev/stdout's to a pipe that a name
    // cannot be resolved to.
    if (struct stat through{}; stat(Request.path.c_str(), &through) == 0 &&
                               !S_ISREG(through.st_mode) && !S_ISDIR(through.st_mode)) {
        // Searching backwards from position 0 makes each rfind a prefix test. The result only adds
        // the hint about "-"; the path is refused either way.
        const bool standardStream = Request.path.rfind("/dev/std", 0) == 0 ||
                                    Request.path.rfind("/dev/fd/", 0) == 0 ||
                                    Request.path.rfind("/proc/self/fd/", 0) == 0;
        throw refuse(
            "is " + KindOf(through.st_mode) + ", not a file that can be saved over" +
            (standardStream && Request.allow_stdout ? "; - writes to standard output" : ""));
    }

    const std::string folder = FolderOfPath(target);
    struct stat folderStat {};
    if (stat(folder.c_str(), &folderStat) != 0) {
        if (errno == ENOENT)
            throw refuse("the folder " + folder + " does not exist");
        throw refuse("the folder " + folder +
                     " cannot be reached: " + LowerFirst(SystemErrorText(errno)));
    }
    if (!S_ISDIR(folderStat.st_mode))
        throw refuse(folder + " is not a folder");

    struct stat st {};
    // ENOENT is the one failure let through, since it means a new file will be made. Any other
    // error leaves the target's state unknown and is refused.
    if (stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw refuse("is " + KindOf(st.st_mode) + ", not a file that can be saved over");
        // Renaming over a file needs write permission on its folder, not on the file itself, so
        // the probe below would not notice a read-only target.
        if (IsReadOnlyFile(target, st))
            throw refuse("the file is read-only");
    } else if (errno != ENOENT) {
        throw refuse(LowerFirst(SystemErrorText(errno)));
    }
    // The file is written beside itself first and renamed into place, so a file is made there
    // now: permissions alone do not tell (root passes them in /sys and /proc, whose folders
    // take no new files), and a refusal after the measurement would lose it.
    std::string probe = folder + "/.vemra-XXXXXX";
    // mkostemp replaces the X's in place, so afterwards probe holds the real name that unlink
    // needs.
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the message could change errno.
        const int err = errno;
        throw refuse("the folder " + folder + " cannot be written" +
                     (err == EACCES || err == EPERM
                          ? std::string()
                          : " (" + LowerFirst(SystemErrorText(err)) + ")"));
    }
    close(fd);
    unlink(probe.c_str());
    return Identity(folder, target);
}

// What the run reads; a name that does not lead to a file is the reader's to report.
std::vector<std::pair<FileIdentity, const InputFile*>>
InputIdentities(const std::vector<InputFile>& Inputs) {
    std::vector<std::pair<FileIdentity, const InputFile*>> inputs;
    for (const InputFile& input : Inputs) {
        std::string target;
        int err = 0;
        if (input.path.empty() || input.path == "-" || !ResolveFileLinks(input.path, target, err))
            continue;
        // The pointer refers to the caller's vector, which must outlive the returned list.
        inputs.emplace_back(Identity(FolderOfPath(target), target), &input);
    }
    return inputs;
}

void RefuseInput(const OutputRequest& Request, const FileIdentity& Output,
                 const std::vector<std::pair<FileIdentity, const InputFile*>>& Inputs) {
    for (const auto& [input, inputFile] : Inputs)
        if (input == Output)
            throw OutputPathError(Request.option + " " + Request.path +
                                  ": the same file as the input " + inputFile->name + " " +
                                  inputFile->path + "; writing it would replace what is read");
}

} // namespace

// Returns quietly for an empty path, "-" or links that cannot be resolved; unlike CheckOutputPaths
// it makes no probe file and does not look at the folder's permissions.
void CheckOutputIsNoInput(const OutputRequest& Output, const std::vector<InputFile>& Inputs) {
    std::string target;
    int err = 0;
    if (Output.path.empty() || Output.path == "-" || !ResolveFileLinks(Output.path, target, err))
        return;
    RefuseInput(Output, Identity(FolderOfPath(target), target), InputIdentities(Inputs));
}

void CheckOutputPaths(const std::vector<OutputRequest>& Outputs,
                      const std::vector<InputFile>& Inputs) {
    const auto inputs = InputIdentities(Inputs);
    const OutputRequest* toStdout = nullptr;
    std::vector<std::pair<FileIdentity, const OutputRequest*>> files;
    for (const OutputRequest& request : Outputs) {
        // Standard output has no file identity, so "-" skips the file checks and is only tracked
        // through toStdout, which also supplies the earlier option's name for the message.
        if (request.path == "-") {
            if (!request.allow_stdout)
                throw OutputPathError(request.option +
                                      " -: this output cannot go to standard output; give a "
                                      "file name");
            if (toStdout)
                throw OutputPathError(request.option +
                                      " -: only one output can go to standard "
                                      "output, and " +
                                      toStdout->option + " - already does");
            toStdout = &request;
            continue;
        }
        const FileIdentity identity = CheckOne(request);
        RefuseInput(request, identity, inputs);
        // For "/data/x.json" followed by "/data/./x.json", neither existing yet, both folders
        // resolve alike and the names match, so the second is refused and the message names the
        // first.
        for (const auto& [other, otherRequest] : files)
            if (other == identity)
                throw OutputPathError(request.option + " " + request.path + ": the same file as " +
                                      otherRequest->option + " " + otherRequest->path +
                                      "; one would overwrite the other");
        // Added only after the comparisons, or the request would match itself.
        files.emplace_back(identity, &request);
    }
}

bool WriteOutputs(const std::vector<OutputWrite>& Writes, std::ostream& Err) {
    bool allWritten = true;
    for (const OutputWrite& output : Writes) {
        try {
            output.write();
        } catch (const std::exception& e) {
            Err << "vemra-cli: " << e.what() << "\n";
            allWritten = false;
        } catch (...) {
            // Such an exception carries no text, so the option and path are named here; for the
            // others what() has to identify the output.
            Err << "vemra-cli: " << output.request.option << " " << output.request.path
                << ": not written\n";
            allWritten = false;
        }
    }
    return allWritten;
}

} // namespace vemra
