#pragma once
// Writes a file so that a failure never destroys what was there before: the bytes go
// into a temporary file in the target's folder, which replaces the target only once
// every write, the flush and the close have succeeded.

#include <cstddef>
#include <string>
#include <string_view>

class TSafeFileWriter {
public:
    // Creates the temporary file beside FileName, or beside the file a link there points to.
    // Raises EFCreateError ("Cannot create file "<full path>". <reason>") when that is
    // impossible, and for a folder, a pipe, a device, links in a circle, and an existing file
    // the user may not write (or without any write permission), which it never replaces.
    explicit TSafeFileWriter(const std::string& FileName);
    // Removes the temporary file unless Commit succeeded.
    ~TSafeFileWriter();
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    // Buffered; raises EWriteError naming the file and the reason when a write fails.
    void Write(std::string_view Bytes);
    void Write(const void* Data, size_t Size);
    // Flushes, syncs, closes and renames the temporary file over the target. Raises
    // EWriteError on any failure; the target is then left as it was.
    void Commit();

    // The target's absolute path, as used in error messages.
    const std::string& FullPath() const { return FFullPath; }

private:
    void Flush();
    [[noreturn]] void Fail(int Err);

    std::string FFullPath;
    std::string FTargetPath; // FFullPath with links resolved
    std::string FTempPath;
    int FFd = -1;
    std::string FBuffer;
    bool FCommitted = false;
};

// Writes all of Bytes to FileName through a TSafeFileWriter: the file is replaced only when
// everything succeeded, and the errors are the writer's.
void WriteWholeFile(const std::string& FileName, std::string_view Bytes);
