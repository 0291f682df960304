#pragma once
// One run at a time on a host: the processes a launcher starts on one node take turns through
// a lock file named by the host in a folder they share (or each node's own /tmp), so that two
// ranks on one node never measure together.

#include <functional>
#include <stdexcept>
#include <string>

namespace vemra {

struct HostLockError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class HostLock {
public:
    // Opens Folder/vemra-<Host>.lock and waits for it; OnWait is told once, before waiting,
    // when another process holds it. A signal that makes Stopped true ends the wait without
    // the lock (Held() false). Throws HostLockError when the file cannot be made.
    HostLock(const std::string& Folder, const std::string& Host,
             const std::function<void(const std::string& LockFile)>& OnWait,
             const std::function<bool()>& Stopped = nullptr);
    ~HostLock();
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

    bool Held() const { return FHeld; }
    const std::string& File() const { return FFile; }
    double WaitedSeconds() const { return FWaited; }

private:
    std::string FFile;
    int FDescriptor = -1;
    double FWaited = 0;
    bool FHeld = false;
};

// The lock's file for Host in Folder.
std::string HostLockFile(const std::string& Folder, const std::string& Host);
// Throws HostLockError unless Folder is a folder this user can make files in.
void CheckLockFolder(const std::string& Folder);

} // namespace vemra
