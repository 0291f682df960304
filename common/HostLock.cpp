/*
 * Makes processes on one host take turns by holding an exclusive flock on a file named after the
 * host. The constructor tries once without blocking, and only if another holder has the lock does
 * it call OnWait and block. Closing the descriptor gives the lock up, and the file itself stays in
 * the folder.
 */
#include "common/HostLock.h"

#include "common/Errors.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

std::string HostLockFile(const std::string& Folder, const std::string& Host) {
    std::string folder = Folder.empty() ? "." : Folder;
    if (folder.back() != '/')
        folder += '/';
    return folder + "vemra-" + Host + ".lock";
}

void CheckLockFolder(const std::string& Folder) {
    struct stat info {};
    if (stat(Folder.c_str(), &info) != 0)
        throw HostLockError("--lock-dir " + Folder + ": " + SystemErrorText(errno));
    if (!S_ISDIR(info.st_mode))
        throw HostLockError("--lock-dir " + Folder + ": not a folder");
    // Making a file in a folder takes both write and search permission on it.
    if (access(Folder.c_str(), W_OK | X_OK) != 0)
        throw HostLockError("--lock-dir " + Folder + ": no files can be made there (" +
                            SystemErrorText(errno) + ")");
}

HostLock::HostLock(const std::string& Folder, const std::string& Host,
                   const std::function<void(const std::string& LockFile)>& OnWait,
                   const std::function<bool()>& Stopped)
    : FFile(HostLockFile(Folder, Host)) {
    // Anyone may take turns through it: the ranks of another user's job on the same node
    // must wait as well.
    const mode_t mask = umask(0);
    // The cleared mask lets a new file really get mode 0666. O_CLOEXEC keeps programs started from
    // here from inheriting the descriptor, which would hold the lock beyond this object's life.
    FDescriptor = open(FFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    umask(mask);
    if (FDescriptor < 0)
        throw HostLockError("--lock-dir: cannot open " + FFile + ": " + SystemErrorText(errno));
    if (flock(FDescriptor, LOCK_EX | LOCK_NB) == 0) {
        FHeld = true;
        return;
    }
    if (errno != EWOULDBLOCK) {
        // errno is saved because close may change it. The descriptor must be closed here, since
        // the destructor does not run when the constructor throws.
        const int error = errno;
        close(FDescriptor);
        throw HostLockError("--lock-dir: cannot lock " + FFile + ": " + SystemErrorText(error));
    }
    if (OnWait)
        OnWait(FFile);
    const auto start = std::chrono::steady_clock::now();
    while (flock(FDescriptor, LOCK_EX) != 0) {
        // A signal can end flock with EINTR. If Stopped is missing or says false, the loop waits
        // again; otherwise the object is complete but FHeld stays false, and the destructor closes
        // the descriptor.
        if (errno == EINTR && Stopped && Stopped())
            return;
        if (errno != EINTR) {
            const int error = errno;
            close(FDescriptor);
            throw HostLockError("--lock-dir: cannot lock " + FFile + ": " + SystemErrorText(error));
        }
    }
    FHeld = true;
    // Only a contended lock sets this; one gained at the first try, or a wait that was stopped,
    // leaves 0.
    FWaited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

HostLock::~HostLock() {
    if (FDescriptor >= 0)
        close(FDescriptor);
}

} // namespace vemra
