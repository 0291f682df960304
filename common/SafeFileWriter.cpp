#include "common/SafeFileWriter.h"

#include "common/Errors.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t BufferSize = 64 * 1024;

std::string FolderOf(const std::string& Path) {
    const auto slash = Path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return Path.substr(0, slash);
}

// The absolute form of FileName relative to the current folder, without touching the disk.
std::string ExpandFileName(const std::string& FileName) {
    if (!FileName.empty() && FileName[0] == '/')
        return FileName;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return FileName;
    std::string base = cwd;
    if (base.back() != '/')
        base += '/';
    return base + FileName;
}
} // namespace

TSafeFileWriter::TSafeFileWriter(const std::string& FileName)
    : FFullPath(ExpandFileName(FileName)) {
    const auto createError = [this](int Err) {
        return EFCreateError(
            FormatMessageText("Cannot create file \"%s\". %s", {FFullPath, SystemErrorText(Err)}));
    };
    if (FileName.empty() || FFullPath.back() == '/')
        throw createError(EISDIR);
    // Saving over a link writes the file it points to, as writing in place would.
    std::string target = FFullPath;
    if (char resolved[PATH_MAX]; realpath(FFullPath.c_str(), resolved))
        target = resolved;
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw createError(EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe cannot be replaced by renaming; it is written in place.
        FFd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (FFd < 0)
            throw createError(errno);
        FBuffer.reserve(BufferSize);
        return;
    }

    FTargetPath = target;
    std::string pattern = FolderOf(target) + "/.vemra-XXXXXX";
    FFd = mkostemp(pattern.data(), O_CLOEXEC);
    if (FFd < 0)
        throw createError(errno);
    FTempPath = pattern;
    // A new file gets the usual permissions (mkostemp makes it private); a replaced
    // file keeps its own.
    mode_t mode = 0666;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    fchmod(FFd, mode);
    FBuffer.reserve(BufferSize);
}

TSafeFileWriter::~TSafeFileWriter() {
    if (FFd >= 0)
        close(FFd);
    if (!FCommitted && !FTempPath.empty())
        unlink(FTempPath.c_str());
}

void TSafeFileWriter::Fail(int Err) {
    throw EWriteError(
        FormatMessageText("Cannot write file \"%s\". %s", {FFullPath, SystemErrorText(Err)}));
}

void TSafeFileWriter::Write(std::string_view Bytes) {
    if (FBuffer.size() + Bytes.size() > BufferSize)
        Flush();
    if (Bytes.size() >= BufferSize) {
        FBuffer.assign(Bytes);
        Flush();
    } else {
        FBuffer.append(Bytes);
    }
}

void TSafeFileWriter::Write(const void* Data, size_t Size) {
    Write(std::string_view(static_cast<const char*>(Data), Size));
}

void TSafeFileWriter::Flush() {
    const char* p = FBuffer.data();
    size_t left = FBuffer.size();
    while (left > 0) {
        const ssize_t n = ::write(FFd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        if (n == 0)
            Fail(ENOSPC);
        p += n;
        left -= static_cast<size_t>(n);
    }
    FBuffer.clear();
}

void TSafeFileWriter::Commit() {
    Flush();
    if (fsync(FFd) != 0 && errno != EINVAL && errno != EROFS)
        Fail(errno);
    const int fd = FFd;
    FFd = -1;
    if (close(fd) != 0)
        Fail(errno);
    if (!FTempPath.empty() && rename(FTempPath.c_str(), FTargetPath.c_str()) != 0)
        Fail(errno);
    FCommitted = true;
}

void WriteWholeFile(const std::string& FileName, std::string_view Bytes) {
    TSafeFileWriter file(FileName);
    file.Write(Bytes);
    file.Commit();
}
