/*
 * Checks TReplacementFile, which is used in order: Create for a target, write through File(), then
 * Commit to put the bytes at the target's name. The tests check which way Create picks, the
 * permission bits the placed file ends up with, that write-protected targets are refused with
 * EACCES, and that a process killed mid-write leaves the folder unchanged. Each case runs in a
 * fresh TempDir, and most cases run once for each way. Afterwards the folder listing must hold no
 * leftover temporary name.
 */
#include "system/ReplaceFile.h"

#include <cerrno>
#include <csignal>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace {

using TWay = TReplacementFile::TWay;

// Used only to label SCOPED_TRACE output, so a failure shows which way it came from.
const char* WayName(TWay way) { return way == TWay::Unnamed ? "unnamed" : "named"; }

// Writes `bytes` through a replacement file for `target` and puts it in place.
bool Replace(const std::string& target, const std::string& bytes, TWay way) {
    // Create's second argument is true to ask for the unnamed way. A short fwrite returns false
    // before Commit, so a partly written file is never put in place.
    TReplacementFile file;
    if (!file.Create(target, way == TWay::Unnamed)) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.File()) != bytes.size()) return false;
    return file.Commit(target);
}

// Uses lstat, so a symbolic link at the path reports the link itself; an S_ISREG result therefore
// shows the link was replaced by a regular file.
mode_t ModeOf(const std::string& path) {
    struct stat status;
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

void MakeFile(const std::string& path, const std::string& bytes, mode_t mode) {
    // chmod runs after the write, so the file ends with exactly `mode`, whatever the umask did at
    // creation.
    WriteFileBytes(path, bytes);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Sets the umask for one test and gives the old one back.
class Umask {
public:
    // umask returns the previous mask; it is kept in old_ and put back by the destructor. Copying
    // is deleted so the old mask is restored exactly once.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

TEST(ReplacementFile, TakesTheUnnamedWayWhereTheFileSystemAllows) {
    TempDir dir;
    TReplacementFile file;
    // Create is called with the target alone. The empty listing shows that an unnamed file puts no
    // name in the folder before Commit.
    ASSERT_TRUE(file.Create(dir.File("out.jpg")));
    EXPECT_EQ(file.Way(), TWay::Unnamed);
    EXPECT_TRUE(FileNamesIn(dir.Path()).empty()) << "an unnamed file has no name until it is complete";
}

// A replaced file keeps its permission bits and nothing more; a symbolic link at the target's name
// is replaced by the new file and lends it nothing of the file it points to.
TEST(ReplacementFile, ModeOfTheNewFile) {
    // `before` prepares the folder for a case, and `mode` is the permission bits expected on the
    // placed file.
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> before;
        mode_t mode;
    };
    const Case cases[] = {
        {"new file", [](const TempDir&) {}, 0644},
        {"replaced 0640", [](const TempDir& d) { MakeFile(d.File("out.jpg"), "old", 0640); }, 0640},
        {"replaced 0600", [](const TempDir& d) { MakeFile(d.File("out.jpg"), "old", 0600); }, 0600},
        {"set-user-id dropped", [](const TempDir& d) { MakeFile(d.File("out.jpg"), "old", 04755); }, 0755},
        {"set-group-id dropped", [](const TempDir& d) { MakeFile(d.File("out.jpg"), "old", 02750); }, 0750},
        {"sticky dropped", [](const TempDir& d) { MakeFile(d.File("out.jpg"), "old", 01664); }, 0664},
        {"link to a set-user-id file",
         [](const TempDir& d) {
             MakeFile(d.File("program"), "program", 04755);
             ASSERT_EQ(::symlink("program", d.File("out.jpg").c_str()), 0);
         },
         0644},
    };
    // Fixing the mask at 022 makes the expected 0644 for a new file independent of the mask the
    // runner started with.
    const Umask mask(022);
    for (TWay way : {TWay::Unnamed, TWay::Named}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(WayName(way)) + ", " + c.name);
            TempDir dir;
            c.before(dir);
            const std::string target = dir.File("out.jpg");
            ASSERT_TRUE(Replace(target, "new", way));
            EXPECT_TRUE(S_ISREG(ModeOf(target)));
            // Masking with 07777 keeps the set-user-id, set-group-id and sticky bits along with
            // the permissions. So 04755 must come back as 0755, and 01664 as 0664.
            EXPECT_EQ(ModeOf(target) & 07777, c.mode);
            EXPECT_EQ(ReadFileBytes(target), "new");
            // Only the link case creates "program". Its bytes and its 04755 mode staying intact
            // show that the link was replaced rather than written through.
            if (FileExists(dir.File("program"))) {
                EXPECT_EQ(ReadFileBytes(dir.File("program")), "program");
                EXPECT_EQ(ModeOf(dir.File("program")) & 07777, 04755u);
            }
            const std::set<std::string> names = FileNamesIn(dir.Path());
            EXPECT_EQ(names.size(), FileExists(dir.File("program")) ? 2u : 1u) << "no temporary file is left";
        }
    }
}

// Whoever runs it, the superuser included: a file without write permission is not replaced.
TEST(ReplacementFile, WriteProtectedTargetIsLeftAlone) {
    struct Case {
        mode_t mode;
        bool replaced;
    };
    // Every mode without the owner write bit is refused; 0200 and 0644 have that bit and are
    // accepted.
    const Case cases[] = {{0444, false}, {0400, false}, {0555, false}, {0000, false}, {0200, true}, {0644, true}};
    for (TWay way : {TWay::Unnamed, TWay::Named}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(WayName(way)) + ", mode " + std::to_string(c.mode));
            TempDir dir;
            const std::string target = dir.File("out.jpg");
            MakeFile(target, "old", c.mode);
            TReplacementFile file;
            // errno is cleared first, so the EACCES check can only pass if the refused Create set
            // it.
            errno = 0;
            EXPECT_EQ(file.Create(target, way == TWay::Unnamed), c.replaced);
            if (!c.replaced) {
                EXPECT_EQ(errno, EACCES);
                // A refused target may be mode 0000, so it is made readable before its old bytes
                // are checked.
                ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
                EXPECT_EQ(ReadFileBytes(target), "old");
                EXPECT_EQ(FileNamesIn(dir.Path()), std::set<std::string>{"out.jpg"});
            }
        }
    }
}

// A process killed part way through the write leaves the folder as it was: no partial file, the
// old target untouched.
TEST(ReplacementFileDeathTest, KilledWriteLeavesNothingBehind) {
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing a file" : "new file");
        TempDir dir;
        const std::string target = dir.File("out.jpg");
        if (existing) WriteFileBytes(target, "old");
        // The block runs in a child process. _Exit(1) ends it unkilled whenever the unnamed way is
        // not taken, which fails the KilledBySignal expectation. The 1 MiB is flushed so its bytes
        // reach the file before SIGTERM.
        EXPECT_EXIT(
            {
                TReplacementFile file;
                if (!file.Create(target) || file.Way() != TWay::Unnamed) std::_Exit(1);
                const std::string part(1 << 20, 'x');
                std::fwrite(part.data(), 1, part.size(), file.File());
                std::fflush(file.File());
                std::raise(SIGTERM);
            },
            ::testing::KilledBySignal(SIGTERM), "");
        // After the child dies, the folder must hold only the old target, or nothing when there
        // was none.
        EXPECT_EQ(FileNamesIn(dir.Path()), existing ? std::set<std::string>{"out.jpg"} : std::set<std::string>{});
        if (existing) {
            EXPECT_EQ(ReadFileBytes(target), "old");
        }
    }
}

}  // namespace
