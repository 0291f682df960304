#include "common/SafeFileWriter.h"
#include "common/Errors.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SafeFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vemra-safe-XXXXXX";
        FDir = mkdtemp(pattern);
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + FDir + "'").c_str()), 0); }

    std::string Read(const std::string& Path) {
        std::ifstream in(Path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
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
        EXPECT_EQ(Read(path), "old");
        w.Commit();
    }
    EXPECT_EQ(Read(path), "new\r\n");
    EXPECT_EQ(FilesInDir(), 1);
    {
        TSafeFileWriter w(path);
        w.Write(std::string(200000, 'x')); // larger than the buffer
    }                                      // never committed: target untouched, no temporary left
    EXPECT_EQ(Read(path), "new\r\n");
    EXPECT_EQ(FilesInDir(), 1);
}

TEST_F(SafeFileWriterTest, ImpossibleTargetsNameTheFileAndTheReason) {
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
    ASSERT_EQ(chdir(FDir.c_str()), 0);
    try {
        TSafeFileWriter w("nowhere/x.txt");
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(),
                  "Cannot create file \"" + FDir + "/nowhere/x.txt\". No such file or directory");
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(SafeFileWriterTest, AFullDeviceIsAnErrorNotASuccess) {
    struct stat st {};
    if (stat("/dev/full", &st) != 0)
        GTEST_SKIP() << "no /dev/full";
    TSafeFileWriter w("/dev/full");
    w.Write("some text\r\n");
    try {
        w.Commit();
        FAIL() << "a write to a full device succeeded";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Cannot write file \"/dev/full\". No space left on device");
    }
    EXPECT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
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
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Read(real), "new");
}
} // namespace
