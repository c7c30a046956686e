#include "probe/NetCDFProbe.h"

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/support/DamagedFiles.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"

namespace {

const std::string Sample = std::string(SKYVANE_SAMPLES) +
                           "/OR_ABI-L1b-RadF-M3C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";

const char* NameOf(TProbeResult result) {
    switch (result) {
    case TProbeResult::Opened: return "opened";
    case TProbeResult::NotOpened: return "not opened";
    case TProbeResult::Crashed: return "crashed";
    case TProbeResult::LimitHit: return "limit hit";
    case TProbeResult::Outside: return "outside";
    case TProbeResult::Missing: return "missing";
    case TProbeResult::Damaged: return "damaged";
    }
    return "?";
}

// The probe built with the project, found beside this test as beside the programs.
TEST(NetCDFProbe, TellsWhatTheLibraryMakesOfEachFile) {
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> make;
        std::function<bool(TProbeResult)> expected;
        const char* what;
    };
    auto is = [](TProbeResult wanted) { return [wanted](TProbeResult result) { return result == wanted; }; };
    const Case cases[] = {
        {"the sample", [](const TempDir&) { return Sample; }, is(TProbeResult::Opened), "opened"},
        {"a name that looks like an option",
         [](const TempDir& d) {
             WriteFileBytes(d.File("-x y.nc"), ReadFileBytes(Sample));
             return d.File("-x y.nc");
         },
         is(TProbeResult::Opened), "opened"},
        {"band 7, byte 1899 flipped (HDF5 global-heap overrun)",
         [](const TempDir& d) {
             damaged::WriteFlippedRealFile(d.File("OR_ABI-L1b-RadF-M3C13_flip1899.nc"), 1899);
             return d.File("OR_ABI-L1b-RadF-M3C13_flip1899.nc");
         },
         is(TProbeResult::Crashed), "crashed"},
        // Whether HDF5 crashes on this one depends on its heap; either way it is not opened.
        {"band 7, byte 5699 flipped (damaged link index)",
         [](const TempDir& d) {
             damaged::WriteFlippedRealFile(d.File("OR_ABI-L1b-RadF-M3C13_flip5699.nc"), 5699);
             return d.File("OR_ABI-L1b-RadF-M3C13_flip5699.nc");
         },
         [](TProbeResult r) { return !LibraryMayOpen(r); }, "anything but opened"},
        {"classic header declaring 1.5 billion dimensions",
         [](const TempDir& d) {
             damaged::WriteClassicWithDimensions(d.File("dimensions.nc"), 1500000000u);
             return d.File("dimensions.nc");
         },
         LibraryCrashed, "crashed or limit hit"},
        {"classic header declaring 2.4 billion variables",
         [](const TempDir& d) {
             damaged::WriteClassicWithVariables(d.File("variables.nc"), 2400000000u);
             return d.File("variables.nc");
         },
         LibraryCrashed, "crashed or limit hit"},
        {"classic header with a 6.6 GB attribute",
         [](const TempDir& d) {
             damaged::WriteClassicWithHugeAttribute(d.File("attribute.nc"));
             return d.File("attribute.nc");
         },
         // The memory limit; a sanitizer's allocator aborts instead.
         LibraryCrashed, "limit hit or crashed"},
        {"no such file", [](const TempDir& d) { return d.File("missing.nc"); }, is(TProbeResult::NotOpened),
         "not opened"},
        {"not a NetCDF file",
         [](const TempDir& d) {
             WriteFileBytes(d.File("text.nc"), "plain text\n");
             return d.File("text.nc");
         },
         is(TProbeResult::NotOpened), "not opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string why;
        const TProbeResult result = ProbeNetCDF(c.make(dir), TProbeLimits(), &why);
        if (result == TProbeResult::NotOpened) {
            EXPECT_FALSE(why.empty());
        }
        EXPECT_TRUE(c.expected(result)) << "got " << NameOf(result) << ", expected " << c.what;
        // A crashing probe leaves no core file behind.
        EXPECT_FALSE(FileExists("core"));
    }
}

// Every variable a program may read must lie in the file, whatever name or link leads to it: the
// probe refuses the file before the library has opened it at all.
TEST(NetCDFProbe, RefusesEveryVariableStoredOutsideTheFile) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&, const std::string&)> write;
    };
    auto softLinked = [](bool virtualDataset, bool nested, bool userBlock) {
        return [=](const TempDir& d, const std::string& path) {
            hostile::TSoftLinkedRad how;
            how.virtualDataset = virtualDataset;
            how.nested = nested;
            how.userBlock = userBlock;
            hostile::WriteSoftLinkedRad(path, d.File("secret"), d.File("source.h5"), how);
        };
    };
    auto goesWith = [](const char* name, bool virtualDataset) {
        return [=](const TempDir& d, const std::string& path) {
            fixture::GoesFile(20, 10).Write(path);
            hostile::AddVariableStoredOutside(path, name, d.File("secret"), virtualDataset ? d.File("source.h5") : "");
        };
    };
    const Case cases[] = {
        {"Rad a soft link to external storage", softLinked(false, false, false)},
        {"Rad a soft link into a nested group, after a user block", softLinked(false, true, true)},
        {"Rad a soft link to a virtual dataset", softLinked(true, false, false)},
        {"band_id in external storage", goesWith("band_id", false)},
        {"kappa0 a virtual dataset", goesWith("kappa0", true)},
        {"a variable of a nested group in external storage", goesWith("/extra/deeper/notes", false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFileBytes(dir.File("secret"), std::string(16 * 64, 'S'));
        const std::string path = dir.File("OR_ABI-L1b-RadF-M3C13_outside.nc");
        c.write(dir, path);
        std::string why;
        EXPECT_STREQ(NameOf(ProbeNetCDF(path, TProbeLimits(), &why)), "outside");
        EXPECT_EQ(why, StoredOutsideMessage);
    }
    // The same file with every variable inside opens.
    TempDir dir;
    fixture::GoesFile(20, 10).Write(dir.File("inside.nc"));
    EXPECT_STREQ(NameOf(ProbeNetCDF(dir.File("inside.nc"))), "opened");
}

// A chunk index that leads back to itself sends HDF5 round until its stack runs out, in the probe's
// child and not in the program.
TEST(NetCDFProbe, WalksTheChunkIndexesBeforeAnyProgramDoes) {
    TempDir dir;
    const std::string path = dir.File("OR_ABI-L1b-RadF-M3C13_loop.nc");
    fixture::NcFile file = fixture::GoesFile(100, 100);
    file.Variable("Rad").chunkSizes = {10, 10};
    file.Write(path);
    EXPECT_STREQ(NameOf(ProbeNetCDF(path)), "opened");
    damaged::LoopRadChunkIndex(path);
    std::string why;
    const TProbeResult result = ProbeNetCDF(path, TProbeLimits(), &why);
    // Our own walk of the index refuses it for what it is, before HDF5 reads it.
    EXPECT_STREQ(NameOf(result), "damaged");
    EXPECT_EQ(why, "its chunk index is damaged: a chunk index node is reached twice (a cycle)");
    EXPECT_FALSE(LibraryMayOpen(result));
    EXPECT_FALSE(FileExists("core"));
}

// The child's fate and its descriptors are told by POSIX means: shell scripts stand in for the
// probe, and a child is looked for with kill.
#ifndef _WIN32
// The parent's side, with stand-ins for the probe that behave as a crashing, hanging or missing
// one would.
TEST(NetCDFProbe, ReadsTheChildsFate) {
    TempDir dir;
    auto script = [&](const std::string& name, const std::string& body) {
        const std::string path = dir.File(name);
        WriteFileBytes(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    };
    const std::string pidFile = dir.File("pid");
    struct Case {
        const char* name;
        std::string program;
        TProbeResult expected;
    };
    const Case cases[] = {
        {"exits 0", script("fine", "exit 0"), TProbeResult::Opened},
        {"refuses the file", script("refuses", "exit 151"), TProbeResult::NotOpened},
        {"reports the memory limit", script("memory", "exit 2"), TProbeResult::LimitHit},
        {"killed by SIGSEGV", script("segv", "kill -SEGV $$"), TProbeResult::Crashed},
        {"killed by SIGABRT", script("abort", "kill -ABRT $$"), TProbeResult::Crashed},
        {"killed by SIGXCPU", script("cpu", "kill -XCPU $$"), TProbeResult::LimitHit},
        {"an exit status it never gives", script("odd", "exit 9"), TProbeResult::Crashed},
        {"runs past its time", script("hangs", "echo $$ > '" + pidFile + "'\nexec sleep 30"), TProbeResult::LimitHit},
        {"does not exist", dir.File("nothing"), TProbeResult::Missing},
        {"is not executable", dir.File("pid-less"), TProbeResult::Missing},
    };
    WriteFileBytes(dir.File("pid-less"), "#!/bin/sh\nexit 0\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProbeLimits limits;
        limits.program = c.program;
        limits.seconds = 1;
        std::string why;
        EXPECT_EQ(NameOf(ProbeNetCDF(Sample, limits, &why)), std::string(NameOf(c.expected)));
        if (c.expected == TProbeResult::NotOpened) {
            EXPECT_EQ(why, "NetCDF: Unknown file format") << "the library's words for status 51";
        }
        // A probe that ran out of time says so: nothing crashed.
        const std::string name = c.name;
        if (name == "runs past its time" || name == "killed by SIGXCPU") EXPECT_EQ(why, ProbeTimedOutMessage);
        if (name == "reports the memory limit") EXPECT_EQ(why, "");
    }
    // The child that ran past its time was killed and reaped, not left running.
    const pid_t hung = static_cast<pid_t>(std::stol(ReadFileBytes(pidFile)));
    EXPECT_EQ(::kill(hung, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// The child reads the caller's own descriptor of the file, as its descriptor 3 and under the name
// that opens it, and gets nothing else of the parent's descriptors.
TEST(NetCDFProbe, ChildGetsTheFileItselfAndNoOtherDescriptors) {
    TempDir dir;
    const std::string record = dir.File("record");
    const std::string program = dir.File("record-probe");
    WriteFileBytes(program, "#!/bin/sh\nprintf '%s|%s|%s|%s|' \"$#\" \"$1\" \"$2\" \"$3\" > '" + record +
                                "'\nhead -c 9 \"$3\" >> '" + record + "'\nls /proc/self/fd | wc -l >> '" + record +
                                "'\n");
    ::chmod(program.c_str(), 0755);
    TProbeLimits limits;
    limits.program = program;
    limits.seconds = 3;
    limits.memoryBytes = 123456789;
    const std::string path = dir.File("-odd 'name'.nc");
    WriteFileBytes(path, "probe me!");
    EXPECT_EQ(ProbeNetCDF(path, limits), TProbeResult::Opened);
    // Standard input, output and error, the file, and the one ls itself opens to list them.
    EXPECT_EQ(ReadFileBytes(record), "3|123456789|3|/proc/self/fd/3|probe me!5\n");
}

#endif

}  // namespace
