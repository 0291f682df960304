/*
 * Checks that a file is replaced as a whole or not at all. TSafeFileWriter refuses impossible
 * targets in its constructor with EFCreateError, gathers what is written away from the target, and
 * puts it in place on Commit; without a Commit the old contents stay. Failed writes come out as
 * EWriteError. The tests read the target back and count the files in a temporary folder, so a
 * leftover temporary shows up as one file too many. Links are followed to the file they name and
 * have to stay links.
 */
#include "common/SafeFileWriter.h"
#include "common/Errors.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test works in its own new folder, so the file counts include only what that test made.
class SafeFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vemra-safe-XXXXXX";
        FDir = mkdtemp(pattern);
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + FDir + "'").c_str()), 0); }

    // Reads in binary, so line ends such as "\r\n" come back unchanged. A file that cannot be
    // opened gives an empty string.
    std::string Read(const std::string& Path) {
        std::ifstream in(Path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts ordinary names and also hidden ones that begin with ".vemra-", so that a temporary
    // left behind is not missed. Other dot names, "." and ".." among them, are left out.
    int FilesInDir() {
        int n = 0;
        DIR* d = opendir(FDir.c_str());
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.' || std::string(e->d_name).rfind(".vemra-", 0) == 0;
        closedir(d);
        return n;
    }
    std::string FDir;
};

TEST_F(SafeFileWriterTest, ReplacesTheTargetOnlyOnCommit) {
    const std::string path = FDir + "/report.txt";
    std::ofstream(path) << "old";
    {
        TSafeFileWriter w(path);
        w.Write("new\r\n");
        // Before Commit a reader still sees the old contents.
        EXPECT_EQ(Read(path), "old");
        w.Commit();
    }
    EXPECT_EQ(Read(path), "new\r\n");
    EXPECT_EQ(FilesInDir(), 1);
    {
        TSafeFileWriter w(path);
        // At this size data has left the buffer before the writer is destroyed, so the cleanup is
        // tested with a temporary that is not empty.
        w.Write(std::string(200000, 'x')); // larger than the buffer
    }                                      // never committed: target untouched, no temporary left
    EXPECT_EQ(Read(path), "new\r\n");
    EXPECT_EQ(FilesInDir(), 1);
}

TEST_F(SafeFileWriterTest, ImpossibleTargetsNameTheFileAndTheReason) {
    // The refusal comes from the constructor, before any Write. The row under /proc has no reason
    // given, so only the start of its message is compared.
    const struct {
        std::string Path;
        std::string Reason;
    } cases[] = {
        {FDir + "/missing/report.txt", "No such file or directory"},
        {FDir, "Is a directory"},
        {"/proc/vemra-report.txt", ""},
    };
    for (const auto& c : cases) {
        try {
            TSafeFileWriter w(c.Path);
            FAIL() << c.Path;
        } catch (const EFCreateError& e) {
            const std::string head = "Cannot create file \"" + c.Path + "\". ";
            EXPECT_EQ(e.Message().substr(0, head.size()), head);
            if (!c.Reason.empty()) {
                EXPECT_EQ(e.Message(), head + c.Reason);
            }
        }
    }
}

TEST_F(SafeFileWriterTest, RelativeNamesAreReportedWithTheirFullPath) {
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // Changes the folder for the whole process, so it has to be changed back at the end of the
    // test.
    ASSERT_EQ(chdir(FDir.c_str()), 0);
    try {
        // The message gives the full path, so the user can tell which folder a relative name was
        // taken from.
        TSafeFileWriter w("nowhere/x.txt");
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(),
                  "Cannot create file \"" + FDir + "/nowhere/x.txt\". No such file or directory");
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(SafeFileWriterTest, AFullDiskIsAnErrorNotASuccess) {
    // A file size limit fails the write as a full disk would, with the signal ignored.
    const std::string path = FDir + "/report.txt";
    std::ofstream(path) << "old";
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the writer can report.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the test may raise it again afterwards. The 100000 bytes
    // written below go well past 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    // The error may come from Write or from Commit, depending on when the buffer is written out,
    // so both calls are inside the try.
    try {
        TSafeFileWriter w(path);
        w.Write(std::string(100000, 'x'));
        w.Commit();
    } catch (const EWriteError& e) {
        message = e.Message();
    }
    // Lifted before the checks, because the limit holds for all files that this process writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, "Cannot write file \"" + path + "\". File too large");
    // The failed save leaves the old report whole and its own temporary removed.
    EXPECT_EQ(Read(path), "old");
    EXPECT_EQ(FilesInDir(), 1);
}

} // namespace

namespace {
TEST_F(SafeFileWriterTest, SavingOverALinkWritesTheFileItPointsTo) {
    const std::string real = FDir + "/real.txt";
    const std::string link = FDir + "/link.txt";
    std::ofstream(real) << "old";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    TSafeFileWriter w(link);
    w.Write("new");
    w.Commit();
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it to the real file and could not
    // show that the link is still there.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Read(real), "new");
}
} // namespace

namespace {
// Targets that must never be replaced: each is refused before a byte is written, quickly
// (a pipe would block until read), and stays what it was.
TEST_F(SafeFileWriterTest, RefusesWhatCannotBeSavedOverAndLeavesItAsItWas) {
    const std::string readOnly = FDir + "/readonly.txt";
    std::ofstream(readOnly) << "keep";
    chmod(readOnly.c_str(), 0444);
    const std::string fifo = FDir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string loop = FDir + "/loop-a";
    ASSERT_EQ(symlink("loop-b", loop.c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (FDir + "/loop-b").c_str()), 0);
    // A link to the read-only file, which has to be refused because of the file it leads to,
    // though the link itself could be replaced.
    const std::string toReadOnly = FDir + "/to-readonly";
    ASSERT_EQ(symlink("readonly.txt", toReadOnly.c_str()), 0);
    const struct {
        std::string Path;
        std::string Reason;
    } cases[] = {
        {readOnly, "Permission denied"},
        {toReadOnly, "Permission denied"},
        {fifo, "It is not a regular file"},
        {"/dev/full", "It is not a regular file"},
        {loop, "Too many levels of symbolic links"},
    };
    // Messages name the path that was asked for, even when it is a link, followed by the reason
    // found at its end. A pipe and a device share one reason, since neither is a regular file.
    for (const auto& c : cases) {
        try {
            TSafeFileWriter w(c.Path);
            ADD_FAILURE() << c.Path << " was accepted";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file \"" + c.Path + "\". " + c.Reason);
        }
    }
    EXPECT_EQ(Read(readOnly), "keep");
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(loop.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The read-only file, the pipe, the two links of the loop and the link to the read-only file
    // make five; a sixth would be a temporary left by a refusal.
    EXPECT_EQ(FilesInDir(), 5);
}

TEST_F(SafeFileWriterTest, ADanglingLinkGetsTheFileItNamesAndStaysALink) {
    const std::string link = FDir + "/link.txt";
    // The target is relative to the folder of the link, not to the current folder, so the new file
    // has to appear in FDir/sub.
    ASSERT_EQ(symlink("sub/real.txt", link.c_str()), 0);
    ASSERT_EQ(mkdir((FDir + "/sub").c_str(), 0755), 0);
    WriteWholeFile(link, "new");
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Read(FDir + "/sub/real.txt"), "new");
    // A chain of links, the last one dangling into a folder that is not there: refused, and
    // the links stay.
    const std::string chain = FDir + "/chain.txt";
    // chain.txt leads to gone.txt, which leads to missing/x.txt. Stopping after the first link
    // would replace gone.txt by a file instead of refusing.
    ASSERT_EQ(symlink("gone.txt", chain.c_str()), 0);
    ASSERT_EQ(symlink("missing/x.txt", (FDir + "/gone.txt").c_str()), 0);
    EXPECT_THROW(WriteWholeFile(chain, "new"), EFCreateError);
    ASSERT_EQ(lstat(chain.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}
} // namespace
