#include "common/SafeFileWriter.h"

#include "common/Errors.h"
#include "common/FileTarget.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t BufferSize = 64 * 1024;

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
    const auto createError = [this](const std::string& Reason) {
        return EFCreateError(
            FormatMessageText("Cannot create file \"%s\". %s", {FFullPath, Reason}));
    };
    if (FileName.empty() || FFullPath.back() == '/')
        throw createError(SystemErrorText(EISDIR));
    // Saving over a link writes the file it points to, as editors do; the link stays. A
    // dangling link gets the file it names; links in a circle are refused.
    std::string target;
    if (int err = 0; !ResolveFileLinks(FFullPath, target, err))
        throw createError(SystemErrorText(err));
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw createError(SystemErrorText(EISDIR));
    // A pipe would block until someone reads it, and a device cannot be replaced.
    if (exists && !S_ISREG(st.st_mode))
        throw createError("It is not a regular file");
    // As cp and editors: a file the user may not write is not replaced behind their back.
    if (exists && IsReadOnlyFile(target, st))
        throw createError(SystemErrorText(EACCES));

    FTargetPath = target;
    std::string pattern = FolderOfPath(target) + "/.vemra-XXXXXX";
    FFd = mkostemp(pattern.data(), O_CLOEXEC);
    if (FFd < 0)
        throw createError(SystemErrorText(errno));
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
