#include "common/FileTarget.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace {
// As the kernel's own limit on links followed in one lookup.
constexpr int MaxLinks = 40;
} // namespace

std::string FolderOfPath(const std::string& Path) {
    const auto slash = Path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return Path.substr(0, slash);
}

bool ResolveFileLinks(const std::string& Path, std::string& Target, int& Err) {
    Target = Path;
    for (int hops = 0; hops <= MaxLinks; ++hops) {
        struct stat st {};
        // Missing files and unreachable folders are for the caller's own checks to report.
        if (lstat(Target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char link[PATH_MAX];
        const ssize_t n = readlink(Target.c_str(), link, sizeof link - 1);
        if (n < 0)
            return true;
        const std::string next(link, static_cast<size_t>(n));
        Target = !next.empty() && next[0] == '/' ? next : FolderOfPath(Target) + "/" + next;
    }
    Err = ELOOP;
    return false;
}

bool IsReadOnlyFile(const std::string& Path, const struct stat& Stat) {
    return (Stat.st_mode & 0222) == 0 || access(Path.c_str(), W_OK) != 0;
}
