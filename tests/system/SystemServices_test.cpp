// What the program relies on from the platform's system services, in the words both the POSIX and
// the Windows implementations must keep: a replacement file that appears only when complete and
// refuses what it must not replace, a pinned input that reads the very file, and file status.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "system/FileSystem.h"
#include "system/Isolation.h"
#include "system/Paths.h"
#include "system/PinnedFile.h"
#include "system/ReplaceFile.h"
#include "system/ThreadCount.h"
#include "tests/support/TempDir.h"

namespace {

// Writes `bytes` through a replacement file for `target` and puts it in place.
bool Replace(const std::string& target, const std::string& bytes) {
    TReplacementFile file;
    if (!file.Create(target)) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.File()) != bytes.size()) return false;
    return file.Commit(target);
}

void MakeReadOnly(const std::string& path) {
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
}

TEST(SystemServices, ReplacementFilesTakeTheTargetsPlaceOnlyWhenComplete) {
    struct Case {
        const char* name;
        const char* before;  // null: no file there
        bool readOnly;
        bool folder;
        bool placed;
        int error;
    };
    const Case cases[] = {
        {"a new file", nullptr, false, false, true, 0},
        {"an existing file", "old picture", false, false, true, 0},
        {"a read-only file", "old picture", true, false, false, EACCES},
        {"a folder", nullptr, false, true, false, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir.File("out.jpg");
        if (c.before != nullptr) WriteFileBytes(target, c.before);
        if (c.folder) std::filesystem::create_directory(target);
        if (c.readOnly) MakeReadOnly(target);
        errno = 0;
        EXPECT_EQ(Replace(target, "new picture"), c.placed);
        if (c.placed) {
            EXPECT_EQ(ReadFileBytes(target), "new picture");
        } else {
            EXPECT_EQ(errno, c.error);
            if (c.before != nullptr) {
                EXPECT_EQ(ReadFileBytes(target), c.before);
            }
        }
        EXPECT_EQ(FileNamesIn(dir.Path()), std::set<std::string>{"out.jpg"}) << "nothing else left behind";
    }
}

TEST(SystemServices, AnAbandonedReplacementLeavesTheOldFileAndNothingElse) {
    TempDir dir;
    const std::string target = dir.File("out.jpg");
    WriteFileBytes(target, "old picture");
    {
        TReplacementFile file;
        ASSERT_TRUE(file.Create(target));
        std::fputs("half a pict", file.File());
    }
    EXPECT_EQ(ReadFileBytes(target), "old picture");
    EXPECT_EQ(FileNamesIn(dir.Path()), std::set<std::string>{"out.jpg"});
}

// A process killed while it writes a replacement: here one that ends without closing anything.
std::string DieWhileWriting(const std::string& target) {
    static TReplacementFile file;
    if (!file.Create(target)) return "not made";
    std::fputs("half a pict", file.File());
    std::fflush(file.File());
    std::_Exit(3);
}

const TApartWorkName Works[] = {{"die-while-writing", DieWhileWriting}};

TEST(SystemServices, AProcessThatDiesWhileWritingLeavesTheOldFileAndNothingElse) {
    TempDir dir;
    const std::string target = dir.File("out.jpg");
    WriteFileBytes(target, "old picture");
    std::string answer;
    TApartEnd end;
    ASSERT_TRUE(RunApartByName(Works[0], target, 60, answer, end));
    EXPECT_EQ(static_cast<int>(end.way), static_cast<int>(TApartEnd::TWay::NoAnswer)) << answer;
    EXPECT_EQ(ReadFileBytes(target), "old picture");
    EXPECT_EQ(FileNamesIn(dir.Path()), std::set<std::string>{"out.jpg"});
}

TEST(SystemServices, APinnedFileIsTakenOnlyWhenItIsARegularFile) {
    TempDir dir;
    const std::string file = dir.File("input.nc");
    WriteFileBytes(file, "the input's bytes");
    std::filesystem::create_directory(dir.File("folder.nc"));
    struct Case {
        const char* name;
        std::string path;
        TPinnedFile::TResult result;
    };
    const Case cases[] = {
        {"a regular file", file, TPinnedFile::TResult::Opened},
        {"a folder", dir.File("folder.nc"), TPinnedFile::TResult::Folder},
        {"no file", dir.File("missing.nc"), TPinnedFile::TResult::NoSuchFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPinnedFile pinned;
        EXPECT_EQ(pinned.Open(c.path), c.result);
        EXPECT_EQ(pinned.IsOpen(), c.result == TPinnedFile::TResult::Opened);
    }
}

TEST(SystemServices, APinnedFilesLibraryPathReadsThatVeryFile) {
    TempDir dir;
    const std::string path = dir.File("input.nc");
    WriteFileBytes(path, "the input's bytes");
    TPinnedFile pinned;
    ASSERT_EQ(pinned.Open(path), TPinnedFile::TResult::Opened);
    EXPECT_EQ(ReadFileBytes(pinned.LibraryPath()), "the input's bytes");
    EXPECT_TRUE(pinned.Unchanged());
    EXPECT_FALSE(pinned.Removed());
}

// A file rewritten in place after it was pinned, keeping its size and its modification time set
// back to the nanosecond, is no longer the file that was pinned. Where the pin keeps the file from
// being written at all, it stays as it was.
TEST(SystemServices, APinnedFileRewrittenInPlaceIsChangedWhateverItsTimesSay) {
    TempDir dir;
    const std::string path = dir.File("input.nc");
    WriteFileBytes(path, "the checked bytes");
    const auto modified = std::filesystem::last_write_time(path);
    TPinnedFile pinned;
    ASSERT_EQ(pinned.Open(path), TPinnedFile::TResult::Opened);
    EXPECT_TRUE(pinned.Unchanged());
    bool rewritten = false;
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        if (file) {
            file << "other bytes, same";
            rewritten = static_cast<bool>(file);
        }
    }
    if (rewritten) {
        std::filesystem::last_write_time(path, modified);
        ASSERT_EQ(std::filesystem::last_write_time(path), modified);
        ASSERT_EQ(ReadFileBytes(path).size(), std::string("the checked bytes").size());
        EXPECT_FALSE(pinned.Unchanged());
    } else {
        EXPECT_EQ(ReadFileBytes(path), "the checked bytes");
        EXPECT_TRUE(pinned.Unchanged());
    }
}

TEST(SystemServices, FileStatusTellsKindSizeAndIdentity) {
    TempDir dir;
    const std::string file = dir.File("a.nc");
    WriteFileBytes(file, std::string(1234, 'x'));
    WriteFileBytes(dir.File("b.nc"), std::string(1234, 'x'));
    TFileStatus status;
    ASSERT_TRUE(ReadFileStatus(file, status));
    EXPECT_EQ(status.kind, TFileKind::Regular);
    EXPECT_EQ(status.bytes, 1234u);
    ASSERT_TRUE(ReadFileStatus(dir.Path(), status));
    EXPECT_EQ(status.kind, TFileKind::Folder);
    errno = 0;
    EXPECT_FALSE(ReadFileStatus(dir.File("missing.nc"), status));
    EXPECT_EQ(errno, ENOENT);
    // The same file by another spelling of its path, and a file of the same size that is another.
    EXPECT_TRUE(SameFile(file, dir.Path() + "/./a.nc"));
    EXPECT_FALSE(SameFile(file, dir.File("b.nc")));
}

TEST(SystemServices, PathsSplitAtTheSystemsSeparators) {
    EXPECT_EQ(BareName("folder/OR_ABI-L1b-RadF-M3C13.nc"), "OR_ABI-L1b-RadF-M3C13.nc");
    EXPECT_EQ(FolderOf("folder/sub/x.nc"), "folder/sub");
    EXPECT_EQ(FolderOf("x.nc"), ".");
    EXPECT_EQ(FolderOf("/x.nc"), "/");
    // A backslash separates folders on Windows only; elsewhere it is part of a name.
#ifdef _WIN32
    EXPECT_EQ(BareName("C:\\data\\OR_ABI-L1b-RadF-M3C13.nc"), "OR_ABI-L1b-RadF-M3C13.nc");
    EXPECT_EQ(FolderOf("C:\\data\\x.nc"), "C:\\data");
#else
    EXPECT_EQ(BareName("a\\b.nc"), "a\\b.nc");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    ServeApartWork(argc, argv, Works, static_cast<int>(sizeof Works / sizeof Works[0]));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A thread count is a whole number from 1 to the most, written plainly.
TEST(SystemServices, ThreadCountsAreReadAsPlainWholeNumbers) {
    const struct {
        const char* text;
        int count;  // 0: refused
    } cases[] = {{"1", 1}, {"8", 8}, {"003", 3}, {"256", 256}, {"257", 0}, {"0", 0}, {"-1", 0}, {"+2", 0},
                 {"2x", 0}, {" 2", 0}, {"", 0}, {"1000", 0}, {"0x4", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int count = -7;
        EXPECT_EQ(ReadThreadCount(c.text, count), c.count != 0);
        EXPECT_EQ(count, c.count != 0 ? c.count : -7);
    }
}

#ifndef _WIN32
// The thread count follows the processors the process may run on, as taskset sets them, unless
// SKYVANE_THREADS says otherwise; a setting that is no count is no choice. Each case runs in a
// child of its own, where the count is first asked for.
TEST(SystemServices, TheThreadCountFollowsTheAffinityUnlessTheEnvironmentSetsIt) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int allowed = CPU_COUNT(&all);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    const struct {
        const char* what;
        bool one;             // the process held to one processor
        const char* setting;  // SKYVANE_THREADS, null for none
        int expected;
    } cases[] = {
        {"every processor", false, nullptr, allowed},
        {"one processor", true, nullptr, 1},
        {"one processor, 3 asked for", true, "3", 3},
        {"8 asked for", false, "8", 8},
        {"0 asked for", false, "0", allowed},
        {"words asked for", true, "many", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.one) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(first, &one);
                if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(255);
            }
            if (c.setting != nullptr)
                setenv(ThreadCountVariable, c.setting, 1);
            else
                unsetenv(ThreadCountVariable);
            _exit(ThreadCount() == c.expected && AvailableProcessors() == (c.one ? 1 : allowed) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}
#endif
