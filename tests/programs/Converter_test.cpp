// Runs the built skyvane-convert as a process on real sample files and damaged ones, and holds its
// JPEGs against the window's for the same file.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <regex>

#include <gtest/gtest.h>

#include "app/SkyvaneForm.h"
#include "netcdf/NetCDFclass.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/JpegDecoder.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrueColourScene.h"
#include "tests/support/ReadingLine.h"
#include "tests/support/WorkedValues.h"

extern char** environ;

namespace {

const std::string FullDiskBand13 =
    "OR_ABI-L1b-RadF-M3C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";
const std::string Mode6Band13 = "OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";
const std::string Mode6Band4 = "OR_ABI-L1b-RadM1-M6C04_G17_s20193002000275_e20193002000332_c20193002000383.nc";

struct ProcessRun {
    int status = -1;  // the exit status; -1 when the process did not exit by itself
    std::string errors;  // what it wrote to standard error
    std::string output;  // what it wrote to standard output
};

// Runs the converter with `arguments`, as the user nobody when `unprivileged` (so that folder
// permissions apply even when the tests run as root).
ProcessRun Convert(const std::vector<std::string>& arguments, bool unprivileged = false,
                   const std::string& binary = SKYVANE_CONVERT_BINARY) {
    TempDir streams;
    std::vector<std::string> command;
    if (unprivileged && ::geteuid() == 0)
        command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    command.push_back(binary);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, streams.File("out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, streams.File("err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ProcessRun run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.errors = ReadFileBytes(streams.File("err"));
    run.output = ReadFileBytes(streams.File("out"));
    return run;
}

std::string Copy(const std::string& from, const TempDir& folder, const std::string& name) {
    const std::string path = folder.File(name);
    WriteFileBytes(path, ReadFileBytes(from));
    return path;
}

std::string TestData(const std::string& name) { return std::string(SKYVANE_TEST_DATA) + "/" + name; }

std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// The grey every pixel must have through the file's infrared table for ABI band 13.
std::vector<int> InfraredGreys(const std::string& input) {
    TNetCDF netcdf;
    netcdf.Open(input);
    netcdf.SetBandIndex(12);
    netcdf.SelectVariable("Rad");
    std::vector<int16_t> samples(static_cast<size_t>(netcdf.Width()) * netcdf.Height());
    if (samples.empty() || !netcdf.ReadData(samples.data())) return {};
    std::vector<int> greys;
    for (int16_t sample : samples) {
        const auto count = static_cast<uint16_t>(sample);
        greys.push_back(count < TNetCDF::TableSize ? netcdf.GreyTable()[count] : 0);
    }
    return greys;
}

// The largest difference between the JPEG's grey and the expected one, over every pixel.
int WorstGreyDifference(const std::string& jpeg, const std::vector<int>& expected) {
    const jpegcheck::Picture picture = jpegcheck::Decode(jpeg);
    if (picture.pixels.size() != expected.size() * picture.channels) return 256;
    int worst = 0;
    for (size_t at = 0; at < picture.pixels.size(); ++at)
        worst = std::max(worst, std::abs(picture.pixels[at] - expected[at / picture.channels]));
    return worst;
}

}  // namespace

TEST(Converter, RealFilesUnderTheirOwnNamesTakeTheInfraredTableOnlyWithBandFromFile) {
    TempDir folder;
    const std::string mode6 = Copy(TestData(Mode6Band13), folder, Mode6Band13);
    const std::string visible = Copy(TestData(Mode6Band4), folder, Mode6Band4);
    const std::string fullDisk = Copy(TestData(Mode6Band13), folder, FullDiskBand13);
    const std::vector<int> infrared = InfraredGreys(mode6);
    ASSERT_EQ(infrared.size(), 500u * 500u);
    const std::string mode6Jpeg = folder.File(Stem(Mode6Band13) + ".jpg");

    const ProcessRun byName = Convert({mode6, visible, fullDisk});
    EXPECT_EQ(byName.status, 0) << byName.errors;
    EXPECT_NE(byName.errors.find("[1/3] " + mode6 + ": 500 x 500, no band in the name, stretch"), std::string::npos)
        << byName.errors;
    EXPECT_NE(byName.errors.find("band_id says infrared band 13; --band-from-file"), std::string::npos);
    EXPECT_NE(byName.errors.find("[3/3] " + fullDisk + ": 500 x 500, band 13, infrared"), std::string::npos);
    EXPECT_GT(WorstGreyDifference(mode6Jpeg, infrared), 20) << "stretched, not calibrated";
    EXPECT_LE(WorstGreyDifference(folder.File(Stem(FullDiskBand13) + ".jpg"), infrared), 2);

    const ProcessRun byContent = Convert({"--band-from-file", mode6, visible, fullDisk});
    EXPECT_EQ(byContent.status, 0) << byContent.errors;
    EXPECT_NE(byContent.errors.find(mode6 + ": 500 x 500, band 13 (from band_id), infrared"), std::string::npos)
        << byContent.errors;
    EXPECT_NE(byContent.errors.find(visible + ": 500 x 500, band 4 (from band_id), stretch (gamma 1.0, maximum"),
              std::string::npos);
    EXPECT_LE(WorstGreyDifference(mode6Jpeg, infrared), 2) << "quality 99 keeps every grey within two levels";
    EXPECT_EQ(jpegcheck::CommentMarkers(ReadFileBytes(mode6Jpeg)), std::vector<std::string>{"https://skyvane.example/"});
}

// The name's band wins over band_id: a file named as band 2 holding band 13 is stretched as band 2.
TEST(Converter, AFullDiskNameKeepsItsBandWithBandFromFile) {
    TempDir folder;
    const std::string red = Copy(TestData(Mode6Band13), folder, "OR_ABI-L1b-RadF-M3C02_G17_renamed.nc");
    const ProcessRun run = Convert({"--band-from-file", "--quiet", red});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "") << "quiet prints failures only";
    EXPECT_TRUE(FileExists(folder.File("OR_ABI-L1b-RadF-M3C02_G17_renamed.jpg")));
    const ProcessRun told = Convert({"--band-from-file", red});
    EXPECT_NE(told.errors.find("band 2, stretch (gamma 1.6, maximum"), std::string::npos) << told.errors;
}

TEST(Converter, OutputDirTakesTheBareNameAndLeavesTheInputFolderAlone) {
    TempDir inputs, outputs;
    const std::string input = Copy(TestData(Mode6Band13), inputs, FullDiskBand13);
    const ProcessRun run = Convert({"--output-dir", outputs.Path(), input});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(FileNamesIn(outputs.Path()), std::set<std::string>{Stem(FullDiskBand13) + ".jpg"});
    EXPECT_EQ(FileNamesIn(inputs.Path()), std::set<std::string>{FullDiskBand13});
    EXPECT_NE(run.errors.find("-> " + outputs.File(Stem(FullDiskBand13) + ".jpg")), std::string::npos) << run.errors;
}

TEST(Converter, EachFailureIsNamedWithItsCauseAndTheOthersStillConvert) {
    TempDir folder;
    const std::string good = Copy(TestData(Mode6Band13), folder, FullDiskBand13);
    const std::string goodToo = Copy(TestData(Mode6Band4), folder, Mode6Band4);
    const std::string missing = folder.File("missing.nc");
    const std::string text = folder.File("notes.nc");
    WriteFileBytes(text, "a text file, not NetCDF\n");
    const std::string whole = ReadFileBytes(TestData(Mode6Band13));
    const std::string damaged = folder.File("OR_ABI-L1b-RadF-M3C13_G17_damaged.nc");
    WriteFileBytes(damaged, whole.substr(0, whole.size() / 2));
    const std::string noRad = folder.File("OR_ABI-L1b-RadF-M3C13_G17_norad.nc");
    fixture::NcFile file = fixture::GoesFile(4, 3);
    file.RemoveVariable("Rad");
    file.Write(noRad);
    const std::string threeDimensions = folder.File("three.nc");
    fixture::PlainFile(4, 3, "Rad").AddDimension("time", 1).Write(threeDimensions);

    const ProcessRun run = Convert({good, missing, text, damaged, noRad, threeDimensions, goodToo});
    EXPECT_EQ(run.status, 1);
    const struct {
        std::string path;
        std::string says;
    } expected[] = {
        {good, "[1/7] " + good + ": 500 x 500, band 13, infrared"},
        {missing, "[2/7] " + missing + ": FAILED: no such file"},
        {text, "[3/7] " + text + ": FAILED: not a NetCDF file"},
        {damaged, "[4/7] " + damaged + ": FAILED: the NetCDF library cannot open it: "},
        {noRad, "[5/7] " + noRad + ": FAILED: no \"Rad\" variable"},
        {threeDimensions, "[6/7] " + threeDimensions + ": FAILED: a layout it does not understand: the file defines 3"},
        {goodToo, "[7/7] " + goodToo + ": 500 x 500, no band in the name, stretch"},
    };
    for (const auto& line : expected) EXPECT_NE(run.errors.find(line.says), std::string::npos) << run.errors;
    EXPECT_TRUE(FileExists(folder.File(Stem(FullDiskBand13) + ".jpg")));
    EXPECT_TRUE(FileExists(folder.File(Stem(Mode6Band4) + ".jpg")));
    for (const std::string stem : {"notes", "OR_ABI-L1b-RadF-M3C13_G17_damaged", "OR_ABI-L1b-RadF-M3C13_G17_norad", "three"})
        EXPECT_FALSE(FileExists(folder.File(stem + ".jpg"))) << stem;
}

TEST(Converter, AnOutputFolderThatCannotBeWrittenIsReportedWithTheSystemsReason) {
    TempDir folder;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    const std::string input = Copy(TestData(Mode6Band13), folder, FullDiskBand13);
    ASSERT_EQ(::chmod(input.c_str(), 0644), 0);
    const std::string locked = folder.File("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);

    const ProcessRun run = Convert({"--output-dir", locked, input}, true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("FAILED: the output cannot be written: " + locked + ": Permission denied"),
              std::string::npos) << run.errors;
    EXPECT_TRUE(FileNamesIn(locked).empty());
}

// Every road that writes JPEGs into --output-dir makes the folder, every missing level of it, and
// names the level that cannot be made or written with the system's reason, in the grey road's words.
TEST(Converter, TheOutputFolderIsMadeOrTheLevelInTheWayNamedOnEveryRoad) {
    struct Road {
        const char* name;
        std::vector<std::string> options;
        std::function<std::vector<std::string>(const TempDir&)> inputs;
        std::string output;  // the JPEG's bare name
    };
    const Road roads[] = {
        {"grey", {}, [](const TempDir& folder) { return std::vector<std::string>{Copy(TestData(Mode6Band13), folder, FullDiskBand13)}; },
         Stem(FullDiskBand13) + ".jpg"},
        {"enhanced", {"--enhance", "bd"},
         [](const TempDir& folder) { return std::vector<std::string>{Copy(TestData(Mode6Band13), folder, Mode6Band13)}; },
         Stem(Mode6Band13) + "_DvorakBD.jpg"},
        {"true colour", {"--true-colour"}, [](const TempDir& folder) { return truecolour::WriteScene(folder); },
         "OR_ABI-L1b-RadF-M6_TrueColour_G16_s20190791400000.jpg"},
    };
    struct Case {
        std::string folder;  // under the test's folder
        bool unprivileged;
        std::string says;  // "" when the JPEG is written; LEVEL stands for the level named
        std::string level;
    };
    const Case cases[] = {
        {"made/two levels/", false, "", ""},
        {"notes.txt/out", false, "skyvane-convert: the output cannot be written: LEVEL: Not a directory", "notes.txt/out"},
        {"notes.txt", false, "skyvane-convert: the output cannot be written: LEVEL: Not a directory", "notes.txt"},
        {"notes.txt/out/deeper", false, "skyvane-convert: the output cannot be written: LEVEL: Not a directory", "notes.txt/out"},
        {"locked", true, "FAILED: the output cannot be written: LEVEL: Permission denied", "locked"},
        {"locked/new/deeper", true, "skyvane-convert: the output cannot be written: LEVEL: Permission denied", "locked/new"},
    };
    for (const Road& road : roads) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(road.name) + " into " + test.folder);
            TempDir folder;
            ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
            const std::vector<std::string> inputs = road.inputs(folder);
            for (const std::string& input : inputs) ASSERT_EQ(::chmod(input.c_str(), 0644), 0);
            WriteFileBytes(folder.File("notes.txt"), "a file, not a folder\n");
            ASSERT_EQ(::mkdir(folder.File("locked").c_str(), 0555), 0);
            const std::set<std::string> before = FileNamesIn(folder.Path());

            std::vector<std::string> arguments = road.options;
            arguments.insert(arguments.end(), {"-o", folder.File(test.folder)});
            arguments.insert(arguments.end(), inputs.begin(), inputs.end());
            const ProcessRun run = Convert(arguments, test.unprivileged);
            if (test.says.empty()) {
                EXPECT_EQ(run.status, 0) << run.errors;
                EXPECT_EQ(FileNamesIn(folder.File(test.folder)), std::set<std::string>{road.output}) << run.errors;
                EXPECT_GT(jpegcheck::Decode(folder.File(test.folder) + road.output).width, 0);
                continue;
            }
            EXPECT_EQ(run.status, 1);
            std::string says = test.says;
            says.replace(says.find("LEVEL"), 5, folder.File(test.level));
            EXPECT_NE(run.errors.find(says), std::string::npos) << run.errors;
            EXPECT_EQ(run.errors.find("Error writing JPEG"), std::string::npos) << run.errors;
            EXPECT_EQ(FileNamesIn(folder.Path()), before);
            EXPECT_TRUE(FileNamesIn(folder.File("locked")).empty());
        }
    }
}

TEST(Converter, UsageErrorsHelpAndVersion) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    } cases[] = {
        {{}, 2, "no input file"},
        {{"--colour", "x.nc"}, 2, "unknown option --colour"},
        {{"x.nc", "--output-dir"}, 2, "--output-dir needs a folder"},
        {{"--help"}, 0, "Usage: skyvane-convert [OPTIONS] FILE..."},
        {{"--version"}, 0, "skyvane-convert "},
        {{"--jobs", "0", "x.nc"}, 2, "--jobs needs a whole number from 1 to 256; not \"0\""},
        {{"--threads=many", "x.nc"}, 2, "--threads needs a whole number from 1 to 256; not \"many\""},
        {{"x.nc", "--threads"}, 2, "--threads needs a number"},
    };
    for (const auto& c : cases) {
        const ProcessRun run = Convert(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.says;
        EXPECT_NE((run.errors + run.output).find(c.says), std::string::npos) << run.errors << run.output;
    }
}

// A chunk that no longer inflates is named, and no JPEG is left, however far the conversion had
// come when it met the chunk: the library is never asked to read it instead.
TEST(Converter, AChunkThatCannotBeReadIsNamedAndLeavesNoJpeg) {
    for (const char* name : {"OR_ABI-L1b-RadF-M3C13_G16_chunk.nc", "OR_ABI-L1b-RadF-M3C02_G16_chunk.nc"}) {
        SCOPED_TRACE(name);
        TempDir folder;
        const std::string input = folder.File(name);
        fixture::NcFile file = fixture::GoesFile(90, 100);
        file.Variable("Rad").chunkSizes = {10, 30};
        file.Write(input);
        damaged::DamageRadChunk(input, 6, 1);
        const ProcessRun run = Convert({input});
        EXPECT_EQ(run.status, 1);
        // Chunk row 6, column 1 of a 10 x 3 grid of chunks.
        EXPECT_NE(run.errors.find(input + ": FAILED: the data cannot be read: chunk 19 is damaged"), std::string::npos)
            << run.errors;
        EXPECT_EQ(FileNamesIn(folder.Path()), std::set<std::string>{name});
    }
}

// The converter and the window write the same bytes for the same file.
TEST(Converter, JpegsAreByteForByteTheWindows) {
    for (const std::string& name : {FullDiskBand13, std::string("OR_ABI-L1b-RadF-M3C04_G17_visible.nc"),
                                    std::string("OR_ABI-L1b-RadF-M3C02_G17_red.nc")}) {
        SCOPED_TRACE(name);
        TempDir window, converter;
        const std::string source = TestData(name == FullDiskBand13 ? Mode6Band13 : Mode6Band4);
        const std::string shown = Copy(source, window, name);
        const std::string converted = Copy(source, converter, name);
        {
            TForm1 form({shown});
            form.Show();
            ASSERT_TRUE(WaitUntil([&] { return FileExists(window.File(Stem(name) + ".jpg")); }, 20000));
        }
        const ProcessRun run = Convert({converted});
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::string jpeg = ReadFileBytes(window.File(Stem(name) + ".jpg"));
        EXPECT_GT(jpeg.size(), 1000u);
        EXPECT_TRUE(jpeg == ReadFileBytes(converter.File(Stem(name) + ".jpg")));
    }
}

// Files that crash the NetCDF libraries inside the open, or make them reserve gigabytes, are named
// as such; the batch goes on and the other files convert.
TEST(Converter, FilesTheLibraryCrashesOnAreNamedAndTheBatchGoesOn) {
    TempDir folder;
    const std::string flipped = folder.File("OR_ABI-L1b-RadF-M3C13_G16_flip1899.nc");
    damaged::WriteFlippedRealFile(flipped, 1899);
    const std::string variables = folder.File("variables.nc");
    damaged::WriteClassicWithVariables(variables, 2400000000u);
    const std::string attribute = folder.File("attribute.nc");
    damaged::WriteClassicWithHugeAttribute(attribute);
    const std::string good = Copy(TestData(Mode6Band13), folder, FullDiskBand13);

    const ProcessRun run = Convert({flipped, variables, attribute, good});
    EXPECT_EQ(run.status, 1);
    const std::string crashed = ": FAILED: the NetCDF library crashed on this file: it is damaged";
    for (const std::string& line : {"[1/4] " + flipped + crashed, "[2/4] " + variables + crashed,
                                    "[3/4] " + attribute + crashed, "[4/4] " + good + ": 500 x 500, band 13, infrared"})
        EXPECT_NE(run.errors.find(line), std::string::npos) << line << "\n" << run.errors;
    EXPECT_EQ(FileNamesIn(folder.Path()),
              (std::set<std::string>{"OR_ABI-L1b-RadF-M3C13_G16_flip1899.nc", "variables.nc", "attribute.nc",
                                     FullDiskBand13, Stem(FullDiskBand13) + ".jpg"}));
}

// Without a probe beside the program nothing is known of a file, so none is opened: not one that
// would crash the library, nor a good one.
TEST(Converter, WithoutTheProbeNoFileIsOpened) {
    TempDir folder, programs;
    const std::string alone = programs.File("skyvane-convert");
    WriteFileBytes(alone, ReadFileBytes(SKYVANE_CONVERT_BINARY));
    ASSERT_EQ(::chmod(alone.c_str(), 0755), 0);
    const std::string flipped = folder.File("OR_ABI-L1b-RadF-M3C13_G16_flip1899.nc");
    damaged::WriteFlippedRealFile(flipped, 1899);
    const std::string good = Copy(TestData(Mode6Band13), folder, FullDiskBand13);

    const ProcessRun run = Convert({flipped, good}, false, alone);
    EXPECT_EQ(run.status, 1);
    const std::string missing = ": FAILED: skyvane-probe is missing beside the program, and the file is never opened without it";
    EXPECT_NE(run.errors.find("[1/2] " + flipped + missing), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("[2/2] " + good + missing), std::string::npos) << run.errors;
    EXPECT_FALSE(FileExists(folder.File(Stem(FullDiskBand13) + ".jpg")));
}

// The file the probe looked at is the file that is opened: a name swapped for a file that crashes
// the library, after the probe started and before the conversion opens it, never reaches the
// library. The probed file is converted where it still has a name, and refused where it has none.
TEST(Converter, ANameSwappedAfterTheProbeNeverOpensTheSwappedInFile) {
    const struct {
        const char* name;
        bool keepTheProbedFile;
    } cases[] = {{"the probed file moved away", true}, {"the probed file replaced", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder, programs;
        const std::string converter = programs.File("skyvane-convert");
        WriteFileBytes(converter, ReadFileBytes(SKYVANE_CONVERT_BINARY));
        ASSERT_EQ(::chmod(converter.c_str(), 0755), 0);
        const std::string input = Copy(TestData(Mode6Band13), folder, FullDiskBand13);
        const std::string crashing = folder.File("crashing.nc");
        damaged::WriteFlippedRealFile(crashing, 1899);
        // A probe that swaps the names first, then probes as the real one does.
        const std::string moveAway = c.keepTheProbedFile ? "mv '" + input + "' '" + folder.File("away.nc") + "'\n" : "";
        const std::string probe = programs.File("skyvane-probe");
        WriteFileBytes(probe, "#!/bin/sh\n" + moveAway + "mv '" + crashing + "' '" + input + "'\nexec '" +
                                  std::string(SKYVANE_PROBE_BINARY) + "' \"$@\"\n");
        ASSERT_EQ(::chmod(probe.c_str(), 0755), 0);

        const ProcessRun run = Convert({input}, false, converter);
        EXPECT_FALSE(FileExists(crashing)) << "the probe did swap the names";
        const std::string jpeg = folder.File(Stem(FullDiskBand13) + ".jpg");
        if (c.keepTheProbedFile) {
            EXPECT_EQ(run.status, 0) << run.errors;
            EXPECT_NE(run.errors.find(input + ": 500 x 500, band 13, infrared"), std::string::npos) << run.errors;
            EXPECT_LE(WorstGreyDifference(jpeg, InfraredGreys(TestData(Mode6Band13))), 2);
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.errors.find(input + ": FAILED: the file was replaced or removed while it was being checked"),
                      std::string::npos) << run.errors;
            EXPECT_FALSE(FileExists(jpeg));
        }
    }
}

// A file rewritten in place after the probe, its size kept and its modification time set back to
// the nanosecond, is not the file the probe vouched for (here HDF5 crashes on the byte rewritten):
// it is never opened by the converter itself.
TEST(Converter, AFileRewrittenInPlaceAfterTheProbeIsNotOpened) {
    TempDir folder, programs;
    const std::string converter = programs.File("skyvane-convert");
    WriteFileBytes(converter, ReadFileBytes(SKYVANE_CONVERT_BINARY));
    ASSERT_EQ(::chmod(converter.c_str(), 0755), 0);
    const std::string input = folder.File("OR_ABI-L1b-RadF-M3C07_G16_rewritten.nc");
    WriteFileBytes(input, ReadFileBytes(damaged::RealBand7Path()));
    const std::string flipped = folder.File("flipped.nc");
    damaged::WriteFlippedRealFile(flipped, 1899);
    ASSERT_EQ(ReadFileBytes(flipped).size(), ReadFileBytes(input).size());
    // The probe sees the sound file; the file is rewritten as soon as it has said so.
    const std::string real = SKYVANE_PROBE_BINARY;
    WriteFileBytes(programs.File("skyvane-probe"),
                   "#!/bin/sh\n"
                   "modified=$(stat -c %.9Y '" + input + "')\n"
                   "'" + real + "' \"$@\"; status=$?\n"
                   "dd if='" + flipped + "' of='" + input + "' bs=1 skip=1899 seek=1899 count=1 conv=notrunc 2>/dev/null\n"
                   "touch -d \"@$modified\" '" + input + "'\n"
                   "exit $status\n");
    ASSERT_EQ(::chmod(programs.File("skyvane-probe").c_str(), 0755), 0);

    const ProcessRun run = Convert({input}, false, converter);
    EXPECT_EQ(ReadFileBytes(input), ReadFileBytes(flipped)) << "the file was rewritten";
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find(input + ": FAILED: the file changed while it was being checked"), std::string::npos)
        << run.errors;
    EXPECT_FALSE(FileExists(folder.File("OR_ABI-L1b-RadF-M3C07_G16_rewritten.jpg")));
}

// Anything but a regular file is refused before it is opened: a FIFO would block the open for
// good, and the rest of the batch would never run.
TEST(Converter, AFifoIsRefusedAndTheBatchGoesOn) {
    TempDir folder;
    const std::string fifo = folder.File("f.nc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string good = Copy(TestData(Mode6Band13), folder, FullDiskBand13);
    const ProcessRun run = Convert({fifo, good});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("[1/2] " + fifo + ": FAILED: not a regular file (a FIFO, a device or a socket)"),
              std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("[2/2] " + good + ": 500 x 500, band 13, infrared"), std::string::npos) << run.errors;
}

// The converter started with a probe that takes its time and notes its parent, the child that
// converts the file; the test acts while the child waits for the probe.
class StoppedConverter {
public:
    explicit StoppedConverter(std::vector<std::string> options = {}) : options_(std::move(options)) {
        converter_ = programs_.File("skyvane-convert");
        WriteFileBytes(converter_, ReadFileBytes(SKYVANE_CONVERT_BINARY));
        ::chmod(converter_.c_str(), 0755);
        const std::string probe = programs_.File("skyvane-probe");
        WriteFileBytes(probe, "#!/bin/sh\necho $PPID > '" + programs_.File("child") + "'\nsleep 2\nexec '" +
                                  std::string(SKYVANE_PROBE_BINARY) + "' \"$@\"\n");
        ::chmod(probe.c_str(), 0755);
        first_ = Copy(TestData(Mode6Band13), folder_, FullDiskBand13);
        second_ = Copy(TestData(Mode6Band4), folder_, Mode6Band4);
        if (!options_.empty()) third_ = Copy(TestData(Mode6Band13), folder_, Mode6Band13);
    }

    // Starts the batch and waits until the first file's child is in the probe.
    void Start() {
        std::vector<std::string> command = {converter_};
        command.insert(command.end(), options_.begin(), options_.end());
        command.push_back(first_);
        command.push_back(second_);
        if (!third_.empty()) command.push_back(third_);
        std::vector<char*> argv;
        for (std::string& part : command) argv.push_back(part.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, programs_.File("err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        const std::string noted = programs_.File("child");
        ASSERT_TRUE(WaitUntil([&] { return FileExists(noted) && ReadFileBytes(noted).size() > 1; }, 10000));
        child_ = static_cast<pid_t>(std::stol(ReadFileBytes(programs_.File("child"))));
    }

    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        return status;
    }
    // Gone, or a zombie that whoever adopted it has not reaped yet.
    bool ChildGone() const {
        if (::kill(child_, 0) != 0 && errno == ESRCH) return true;
        const std::string path = "/proc/" + std::to_string(child_) + "/stat";
        if (!FileExists(path)) return true;
        const std::string stat = ReadFileBytes(path);
        const size_t end = stat.rfind(')');
        return end != std::string::npos && stat.compare(end, 4, ") Z ") == 0;
    }
    pid_t Pid() const { return pid_; }
    std::string Errors() const { return ReadFileBytes(programs_.File("err")); }
    std::set<std::string> Files() const { return FileNamesIn(folder_.Path()); }
    std::string First() const { return first_; }

private:
    TempDir folder_, programs_;
    std::vector<std::string> options_;
    std::string converter_, first_, second_, third_;
    pid_t pid_ = 0;
    pid_t child_ = 0;
};

// SIGTERM or SIGINT ends the batch at once: the file being converted is stopped with nothing of it
// left, no later file is begun, and the converter ends by the signal.
TEST(Converter, AStopSignalEndsTheBatchWithNothingPartialLeft) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        StoppedConverter run;
        ASSERT_NO_FATAL_FAILURE(run.Start());
        const std::set<std::string> inputs = run.Files();
        ASSERT_EQ(::kill(run.Pid(), signal), 0);
        const int status = run.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_NE(run.Errors().find("[1/2] " + run.First() + ": FAILED: stopped by SIG"), std::string::npos)
            << run.Errors();
        EXPECT_EQ(run.Errors().find("[2/2]"), std::string::npos) << run.Errors();
        EXPECT_TRUE(run.ChildGone());
        // Long enough for the probe to finish and the child to have written its JPEG.
        ::sleep(3);
        EXPECT_EQ(run.Files(), inputs);
    }
}

// With three files converted at once, a stop signal stops them all: the first is named as stopped,
// the others, which leave nothing either, are as files never begun, and no JPEG is left.
TEST(Converter, AStopSignalStopsEveryJobWithNothingPartialLeft) {
    StoppedConverter run({"--jobs", "3"});
    ASSERT_NO_FATAL_FAILURE(run.Start());
    const std::set<std::string> inputs = run.Files();
    ASSERT_EQ(inputs.size(), 3u);
    ASSERT_EQ(::kill(run.Pid(), SIGTERM), 0);
    const int status = run.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_NE(run.Errors().find("[1/3] " + run.First() + ": FAILED: stopped by SIGTERM"), std::string::npos)
        << run.Errors();
    EXPECT_EQ(run.Errors().find("[2/3]"), std::string::npos) << run.Errors();
    EXPECT_EQ(run.Errors().find("[3/3]"), std::string::npos) << run.Errors();
    ::sleep(3);
    EXPECT_EQ(run.Files(), inputs);
}

// Killed outright, the converter cannot stop its child; the child dies with it.
TEST(Converter, TheFilesChildDiesWithTheConverter) {
    StoppedConverter run;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    const std::set<std::string> inputs = run.Files();
    ASSERT_EQ(::kill(run.Pid(), SIGKILL), 0);
    run.Wait();
    EXPECT_TRUE(WaitUntil([&] { return run.ChildGone(); }, 5000));
    ::sleep(3);
    EXPECT_EQ(run.Files(), inputs);
}

// The programs read no configuration: netCDF-C is kept from the user's .rc files and AWS credentials,
// in the converter and in the probe it starts, which strace follows.
TEST(Converter, TheLibraryReadsNoSettingsOrCredentialsOfTheUser) {
    TempDir home, work;
    ASSERT_EQ(::mkdir(home.File(".aws").c_str(), 0700), 0);
    for (const char* name : {".aws/credentials", ".aws/config", ".ncrc", ".daprc", ".dodsrc"})
        WriteFileBytes(home.File(name), "[default]\n");
    for (const char* name : {".ncrc", ".daprc", ".dodsrc"}) WriteFileBytes(work.File(name), "\n");
    const std::string input = Copy(TestData(Mode6Band13), work, FullDiskBand13);
    const std::string trace = work.File("trace");
    // LeakSanitizer cannot work under ptrace: a sanitized build checks for leaks elsewhere.
    const std::string command = "cd '" + work.Path() + "' && HOME='" + home.Path() +
                                "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -o '" + trace +
                                "' -e trace=open,openat,access,faccessat,faccessat2,stat,newfstatat '" +
                                SKYVANE_CONVERT_BINARY + "' --quiet '" + input + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string calls = ReadFileBytes(trace);
    EXPECT_NE(calls.find(input), std::string::npos) << "strace saw the input opened";
    EXPECT_NE(calls.find("skyvane-probe"), std::string::npos) << "strace followed the probe";
    for (const char* name : {".aws", ".ncrc", ".daprc", ".dodsrc"}) {
        EXPECT_EQ(calls.find(home.File(name)), std::string::npos) << name << "\n" << calls;
        EXPECT_EQ(calls.find(work.File(name)), std::string::npos) << name << "\n" << calls;
    }
}

// The window's error dialog gives, beneath its message, the cause in the words of the converter's
// line for the same file.
TEST(Converter, TheWindowsDialogNamesTheCauseInTheConvertersWords) {
    TempDir folder;
    const struct {
        const char* name;
        std::function<std::string()> make;
        std::string message;  // the dialog's text
        std::string cause;    // what both say of it
    } cases[] = {
        {"a text file",
         [&] {
             WriteFileBytes(folder.File("notes.nc"), "a text file, not NetCDF\n");
             return folder.File("notes.nc");
         },
         "Error writing JPEG to file", "not a NetCDF file"},
        {"no such file", [&] { return folder.File("missing.nc"); }, "Error writing JPEG to file", "no such file"},
        {"a folder",
         [&] {
             ::mkdir(folder.File("folder.nc").c_str(), 0755);
             return folder.File("folder.nc");
         },
         "Error writing JPEG to file", "it is a folder, not a file"},
        {"a FIFO",
         [&] {
             ::mkfifo(folder.File("fifo.nc").c_str(), 0644);
             return folder.File("fifo.nc");
         },
         "Error writing JPEG to file", "not a regular file (a FIFO, a device or a socket)"},
        {"a file the library crashes on",
         [&] {
             damaged::WriteFlippedRealFile(folder.File("OR_ABI-L1b-RadF-M3C13_flip.nc"), 1899);
             return folder.File("OR_ABI-L1b-RadF-M3C13_flip.nc");
         },
         "Error writing JPEG to file", "the NetCDF library crashed on this file: it is damaged"},
        {"no Rad",
         [&] {
             fixture::NcFile file = fixture::GoesFile(4, 3);
             file.RemoveVariable("Rad");
             file.Write(folder.File("norad.nc"));
             return folder.File("norad.nc");
         },
         "Error writing JPEG to file", "no \"Rad\" variable"},
        {"Rad stored in another file",
         [&] {
             WriteFileBytes(folder.File("secret"), std::string(16 * 64, 'S'));
             hostile::WriteExternallyStoredRad(folder.File("outside.nc"), folder.File("secret"));
             return folder.File("outside.nc");
         },
         "Error writing JPEG to file", "the image data is stored outside the file"},
        {"a damaged chunk",
         [&] {
             fixture::NcFile file = fixture::GoesFile(60, 40);
             file.Variable("Rad").chunkSizes = {20, 30};
             file.Write(folder.File("chunk.nc"));
             hostile::RewriteFirstRadChunk(folder.File("chunk.nc"), 0, hostile::Zlib(std::vector<unsigned char>(1000, 1)));
             return folder.File("chunk.nc");
         },
         "Error reading image data", "the data cannot be read: chunk 0 is damaged"},
        {"a picture wider than a JPEG holds",
         [&] {
             fixture::PlainFile(65501, 1, "Rad").Write(folder.File("wide.nc"));
             return folder.File("wide.nc");
         },
         "Error writing JPEG to file", "the picture is too wide for JPEG: 65501 pixels across, 65500 at most"},
        {"the JPEG's name a link to a folder",
         [&] {
             fixture::GoesFile(4, 3).Write(folder.File("linked.nc"));
             ::mkdir(folder.File("elsewhere").c_str(), 0755);
             ::symlink(folder.File("elsewhere").c_str(), folder.File("linked.jpg").c_str());
             return folder.File("linked.nc");
         },
         "Error writing JPEG to file",
         "the output cannot be written: " + folder.File("linked.jpg") + ": Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make();
        const ProcessRun run = Convert({path});
        EXPECT_NE(run.errors.find(path + ": FAILED: " + c.cause + "\n"), std::string::npos) << run.errors;
        MessageBoxWatcher boxes;
        TForm1 form({path});
        form.Show();
        ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty(); }, 20000));
        EXPECT_EQ(boxes.Boxes()[0].text, QString::fromStdString(c.message));
        EXPECT_EQ(boxes.Boxes()[0].detail, QString::fromStdString(path + ": " + c.cause));
    }
    // Neither program replaced the link to the folder, nor wrote into the folder.
    struct stat link;
    ASSERT_EQ(::lstat(folder.File("linked.jpg").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_TRUE(FileNamesIn(folder.File("elsewhere")).empty());
}

// A batch never writes one output twice: of two inputs with one JPEG, the second fails, and the
// first one's JPEG stays.
TEST(Converter, TwoInputsWithOneJpegConvertTheFirstOnly) {
    TempDir folder, outputs;
    ASSERT_EQ(::mkdir(folder.File("a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.File("b").c_str(), 0755), 0);
    const std::string first = Copy(TestData(Mode6Band13), folder, "a/x.nc");
    const std::string second = Copy(TestData(Mode6Band4), folder, "b/x.nc");
    const std::string again = folder.File("a/./x.nc");
    const ProcessRun run = Convert({"-o", outputs.Path(), first, second, again});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("[1/3] " + first + ": 500 x 500"), std::string::npos) << run.errors;
    for (const std::string& line : {"[2/3] " + second, "[3/3] " + again})
        EXPECT_NE(run.errors.find(line + ": FAILED: its JPEG would replace the one just written from " + first),
                  std::string::npos) << run.errors;
    EXPECT_EQ(FileNamesIn(outputs.Path()), std::set<std::string>{"x.jpg"});
    // The first input's picture: stretched band 13 counts, not band 4's.
    const ProcessRun alone = Convert({"-o", folder.Path(), first});
    ASSERT_EQ(alone.status, 0);
    EXPECT_EQ(ReadFileBytes(outputs.File("x.jpg")), ReadFileBytes(folder.File("x.jpg")));
}

// Several files at once give what one at a time gives: the same lines in the same order (but for
// the times), the same exit status and the same JPEGs byte for byte, a second JPEG of one name
// refused as before, whatever the number of jobs and threads.
TEST(Converter, JobsGiveTheLinesAndJpegsOfOneFileAtATime) {
    TempDir folder;
    ASSERT_EQ(::mkdir(folder.File("a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.File("b").c_str(), 0755), 0);
    std::vector<std::string> inputs = {
        Copy(TestData(Mode6Band13), folder, FullDiskBand13),
        Copy(TestData(Mode6Band4), folder, "a/x.nc"),
        Copy(TestData("OR_ABI-L1b-RadC-M6C01_G16_s20200040316182_e20200040318554_c20200040319012.nc"), folder,
             "OR_ABI-L1b-RadF-M3C02_G16_c.nc"),
        folder.File("missing.nc"),
        Copy(TestData(Mode6Band13), folder, "b/x.nc"),
        Copy(TestData("OR_ABI-L1b-RadC-M6C07_G16_s20200040316182_e20200040318566_c20200040319022.nc"), folder,
             "conus7.nc"),
        Copy(TestData(Mode6Band4), folder, "b/X.NC"),
    };
    WriteFileBytes(folder.File("junk.nc"), "not a NetCDF file at all");
    inputs.insert(inputs.begin() + 2, folder.File("junk.nc"));

    // The lines with the times and the output folder taken out.
    auto lines = [](const std::string& errors, const std::string& outputs) {
        std::string text = std::regex_replace(errors, std::regex(", [0-9]+\\.[0-9]+ s -> "), ", T s -> ");
        for (size_t at = text.find(outputs); at != std::string::npos; at = text.find(outputs, at))
            text.replace(at, outputs.size(), "OUT");
        return text;
    };
    auto run = [&](const std::vector<std::string>& options, const TempDir& outputs) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"--band-from-file", "-o", outputs.Path()});
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        return Convert(arguments);
    };
    TempDir one;
    const ProcessRun alone = run({"--jobs", "1"}, one);
    EXPECT_EQ(alone.status, 1);
    const std::string expected = lines(alone.errors, one.Path());
    ASSERT_NE(expected.find("[8/8] "), std::string::npos) << expected;
    ASSERT_NE(expected.find("[6/8] " + inputs[5] + ": FAILED: its JPEG would replace the one just written from " +
                            inputs[1]),
              std::string::npos)
        << expected;
    const std::set<std::string> written = FileNamesIn(one.Path());
    ASSERT_EQ(written.size(), 5u);

    const std::vector<std::vector<std::string>> ways = {{"--jobs", "3"}, {}, {"--jobs=8", "--threads", "3"}};
    for (const std::vector<std::string>& options : ways) {
        SCOPED_TRACE(::testing::Message() << options.size() << " options");
        TempDir outputs;
        const ProcessRun together = run(options, outputs);
        EXPECT_EQ(together.status, alone.status);
        EXPECT_EQ(lines(together.errors, outputs.Path()), expected);
        EXPECT_EQ(FileNamesIn(outputs.Path()), written);
        for (const std::string& name : written)
            EXPECT_TRUE(ReadFileBytes(outputs.File(name)) == ReadFileBytes(one.File(name))) << name;
    }
}

// An infrared band whose grey table cannot be built (no usable add_offset, or a plain file) takes the
// stretch with gamma 1.0 instead of an all-black picture.
TEST(Converter, AnInfraredBandWithoutACalibrationIsStretched) {
    TempDir folder;
    fixture::NcFile noOffset = fixture::GoesFile(40, 30);
    noOffset.Variable("Rad").Remove("add_offset");
    const std::string goes = folder.File("OR_ABI-L1b-RadF-M3C13_G16_nooffset.nc");
    noOffset.Write(goes);
    const std::string plain = folder.File("OR_ABI-L1b-RadF-M3C07_G16_plain.nc");
    fixture::PlainFile(40, 30, "Rad").Write(plain);
    const ProcessRun run = Convert({goes, plain});
    EXPECT_EQ(run.status, 0) << run.errors;
    for (const std::string& input : {goes, plain}) {
        SCOPED_TRACE(input);
        EXPECT_NE(run.errors.find(input + ": 40 x 30, band "), std::string::npos) << run.errors;
        const std::string jpeg = JpegFileName(input);
        const jpegcheck::Picture picture = jpegcheck::Decode(jpeg);
        ASSERT_EQ(picture.width, 40);
        // The pattern's counts run from 0 to 1199 along the rows: stretched against 1199 with gamma 1.0,
        // count c shows as c / 1199 x 255.
        EXPECT_LE(picture.At(0, 0), 2);
        EXPECT_NEAR(picture.At(39, 14), 127, 3);  // count 599
        EXPECT_NEAR(picture.At(31, 29), 253, 3);  // count 1191
    }
    size_t stretched = 0;
    for (size_t at = run.errors.find("stretch (gamma 1.0, maximum 1199)"); at != std::string::npos;
         at = run.errors.find("stretch (gamma 1.0, maximum 1199)", at + 1))
        ++stretched;
    EXPECT_EQ(stretched, 2u) << run.errors;
}

// A calibration the picture cannot use as it stands is drawn as it always was, and said so.
TEST(Converter, AnUnusableCalibrationIsNamedInTheFilesNote) {
    TempDir folder;
    const struct {
        const char* name;
        fixture::NcAttribute attribute;
        std::string note;
    } cases[] = {
        {"a scale_factor of 1e300", {"scale_factor", NC_DOUBLE, {1e300}, {}},
         "its scale_factor is no finite single-precision number, so the counts are taken unscaled"},
        {"a NaN add_offset", {"add_offset", NC_FLOAT, {std::nan("")}, {}},
         "its add_offset is no finite single-precision number, so the infrared band is stretched"},
        {"a scale_factor of 3e38", {"scale_factor", NC_FLOAT, {3e38}, {}},
         "its calibration gives some counts no finite temperature; they show as the warmest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::NcFile file = fixture::GoesFile(40, 30);
        file.Variable("Rad").Set(c.attribute);
        const std::string path = folder.File("OR_ABI-L1b-RadF-M3C13_G16_calibration.nc");
        file.Write(path);
        const ProcessRun run = Convert({path});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_NE(run.errors.find("(note: " + c.note + ")"), std::string::npos) << run.errors;
    }
    // A usable calibration has nothing to say.
    const std::string sound = folder.File("OR_ABI-L1b-RadF-M3C13_G16_sound.nc");
    fixture::GoesFile(40, 30).Write(sound);
    const ProcessRun run = Convert({sound});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.find("note:"), std::string::npos) << run.errors;
}

// On a terminal the batch gets a progress line that the file lines overwrite; in a pipe it does not.
TEST(Converter, AProgressLineOnATerminalOnly) {
    TempDir folder;
    const std::string first = Copy(TestData(Mode6Band13), folder, "a.nc");
    const std::string second = Copy(TestData(Mode6Band4), folder, "b.nc");
    const ProcessRun terminal =
        Convert({"-qec", std::string(SKYVANE_CONVERT_BINARY) + " " + first + " " + second, "/dev/null"}, false,
                "/usr/bin/script");
    EXPECT_EQ(terminal.status, 0) << terminal.output;
    EXPECT_NE(terminal.output.find("\r\033[Kconverting 1/2: 0 done, 0:0"), std::string::npos) << terminal.output;
    EXPECT_NE(terminal.output.find("\r\033[Kconverting 2/2: 1 done, 0:0"), std::string::npos) << terminal.output;
    EXPECT_NE(terminal.output.find(" left\r\033[K[2/2] " + second), std::string::npos) << terminal.output;
    const ProcessRun pipe = Convert({first, second});
    EXPECT_EQ(pipe.errors.find("converting"), std::string::npos) << pipe.errors;
    EXPECT_NE(pipe.errors.find("[2/2] " + second), std::string::npos);
}

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

}  // namespace

// The pixel nearest a point of real files: the point is the PUG's place of a chosen pixel, so the
// converter must find that pixel back and tell its count (read here with netCDF-C), its brightness
// temperature (inverse Planck) or radiance and reflectance factor, and its place.
TEST(ConverterValueAt, RealPixelsAgreeWithTheFileAndThePublishedFormulas) {
    TempDir folder;
    const std::string infrared = Copy(TestData(Mode6Band13), folder, FullDiskBand13);
    const std::string visible = Copy(TestData(Mode6Band4), folder, Mode6Band4);
    const worked::File file(infrared);
    const worked::File visibleFile(visible);
    const double scale = file.FloatAttribute("Rad", "scale_factor");
    const double offset = file.FloatAttribute("Rad", "add_offset");
    const double visibleScale = visibleFile.FloatAttribute("Rad", "scale_factor");
    const double visibleOffset = visibleFile.FloatAttribute("Rad", "add_offset");
    for (const auto& [column, row] : {std::pair{147, 177}, std::pair{0, 499}, std::pair{321, 64}}) {
        SCOPED_TRACE(std::to_string(column) + ", " + std::to_string(row));
        double latitude = 0, longitude = 0;
        ASSERT_TRUE(LatLonOf(worked::ProjectionOf(file), file.ScanAngle("x", column), file.ScanAngle("y", row),
                             latitude, longitude));
        char point[64];
        std::snprintf(point, sizeof point, "%.6f,%.6f", latitude, longitude);
        const ProcessRun run = Convert({"--value-at", point, infrared, visible});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        const std::vector<std::string> lines = Lines(run.output);
        ASSERT_EQ(lines.size(), 2u) << run.output;

        const ValueLine first = ParseValueLine(lines[0]);
        EXPECT_EQ(first.file, infrared);
        EXPECT_EQ(first.column, column);
        EXPECT_EQ(first.row, row);
        const uint16_t count = file.Count(column, row);
        EXPECT_EQ(first.count, count);
        ASSERT_TRUE(first.hasTemperature) << lines[0];
        EXPECT_NEAR(first.temperature, worked::BrightnessTemperature(worked::PlanckOf(file), count * scale + offset),
                    0.0051);
        EXPECT_FALSE(first.hasRadiance);
        EXPECT_NEAR(first.latitude, latitude, 0.00006);
        EXPECT_NEAR(first.longitude, longitude, 0.00006);

        // The two files share their sector and grid.
        const ValueLine second = ParseValueLine(lines[1]);
        EXPECT_EQ(second.file, visible);
        EXPECT_EQ(second.column, column);
        EXPECT_EQ(second.row, row);
        const uint16_t visibleCount = visibleFile.Count(column, row);
        EXPECT_EQ(second.count, visibleCount);
        EXPECT_FALSE(second.hasTemperature);
        ASSERT_TRUE(second.hasRadiance && second.hasReflectance) << lines[1];
        const double radiance = visibleCount * visibleScale + visibleOffset;
        EXPECT_NEAR(second.radiance, radiance, 0.00006);
        EXPECT_NEAR(second.reflectance, visibleFile.Scalar("kappa0") * radiance, 0.00006);
        EXPECT_NE(lines[1].find("W m-2 sr-1 um-1"), std::string::npos);
    }
}

// A point the satellite cannot see, one beyond the picture, a file without a fixed grid and a file
// that cannot be read each fail with their cause, and the others are still read.
TEST(ConverterValueAt, EachFailureIsNamedWithItsCause) {
    TempDir folder;
    const std::string real = Copy(TestData(Mode6Band13), folder, Mode6Band13);
    const std::string plain = folder.File("plain.nc");
    fixture::PlainFile(5, 4, "Rad").Write(plain);
    const std::string text = folder.File("notes.nc");
    WriteFileBytes(text, "just some words\n");

    struct Case {
        const char* point;
        std::vector<std::string> files;
        std::vector<std::string> failures;
    };
    const Case cases[] = {
        {"0,43", {real}, {"[1/1] " + real + ": FAILED: 0.0000,43.0000 is off the Earth as this satellite sees it (longitude -137.00)"}},
        {"0,-137", {real}, {"[1/1] " + real + ": FAILED: 0.0000,-137.0000 lies outside the picture"}},
        {"38.5,-122.7", {plain, real, text, folder.File("missing.nc")},
         {"[1/4] " + plain + ": FAILED: the file has no fixed grid to find 38.5000,-122.7000 on",
          "[3/4] " + text + ": FAILED: not a NetCDF file", "[4/4] " + folder.File("missing.nc") + ": FAILED: no such file"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.point);
        const ProcessRun run = Convert([&] {
            std::vector<std::string> arguments = {"--value-at", test.point};
            arguments.insert(arguments.end(), test.files.begin(), test.files.end());
            return arguments;
        }());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Lines(run.errors), test.failures);
        const size_t read = test.files.size() - test.failures.size();
        EXPECT_EQ(Lines(run.output).size(), read) << run.output;
        for (const std::string& line : Lines(run.output)) EXPECT_EQ(ParseValueLine(line).file, real);
    }
    // Spaces around the numbers, as a point copied from a map has them, read the same point.
    const ProcessRun tight = Convert({"--value-at", "38.5,-122.7", real});
    ASSERT_EQ(tight.status, 0) << tight.errors;
    ASSERT_EQ(ParseValueLine(Lines(tight.output).at(0)).file, real);
    for (const char* point : {"38.5, -122.7", " 38.5 , -122.7 ", "38.5,\t-122.7", "+38.5 ,-122.7"}) {
        SCOPED_TRACE(point);
        const ProcessRun spaced = Convert({"--value-at", point, real});
        EXPECT_EQ(spaced.status, 0) << spaced.errors;
        EXPECT_EQ(spaced.output, tight.output);
    }
    for (const char* point : {"38.5", "north,west", "38.5,-122.7,3", "91,0", "0,181", "", "38 .5,-122.7", "38.5 -122.7",
                              " , -122.7", "38.5, - 122.7"}) {
        SCOPED_TRACE(point);
        const ProcessRun run = Convert({"--value-at", point, real});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.errors.find("--value-at"), std::string::npos) << run.errors;
        EXPECT_EQ(run.output, "");
    }
    EXPECT_EQ(Convert({"--value-at", "38.5,-122.7", "-o", folder.Path(), real}).status, 2);
}

// A fill count says "no data"; a name that gives no band is read stretched unless --band-from-file
// takes the band from band_id, as the conversion does.
TEST(ConverterValueAt, FillCountsAndTheBandOfTheFile) {
    TempDir folder;
    // 5 x 5 pixels about the nadir of GOES-16 at 75 W, 0.01 rad apart.
    fixture::NcFile grid = fixture::GoesFileOnGrid(5, 5, 0.01, -0.02, -0.01, 0.02);
    grid.Variable("Rad").samples[2 * 5 + 2] = 4095;
    const std::string fill = folder.File("OR_ABI-L1b-RadF-M3C13_fill.nc");
    grid.Write(fill);
    ProcessRun run = Convert({"--value-at", "0,-75", fill});
    EXPECT_EQ(run.status, 0) << run.errors;
    ValueLine value = ParseValueLine(Lines(run.output).at(0));
    EXPECT_EQ(value.column, 2);
    EXPECT_EQ(value.row, 2);
    EXPECT_EQ(value.count, 4095);
    EXPECT_TRUE(value.noData);
    EXPECT_FALSE(value.hasTemperature || value.hasRadiance);
    EXPECT_NEAR(value.latitude, 0.0, 0.00006);
    EXPECT_NEAR(value.longitude, -75.0, 0.00006);

    const std::string today = Copy(TestData(Mode6Band13), folder, Mode6Band13);
    run = Convert({"--value-at", "38.5,-122.7", today});
    value = ParseValueLine(Lines(run.output).at(0));
    EXPECT_TRUE(value.hasRadiance);
    EXPECT_FALSE(value.hasTemperature);
    run = Convert({"--band-from-file", "--value-at", "38.5,-122.7", today});
    value = ParseValueLine(Lines(run.output).at(0));
    const worked::File file(today);
    ASSERT_TRUE(value.hasTemperature) << run.output;
    EXPECT_NEAR(value.temperature,
                worked::BrightnessTemperature(worked::PlanckOf(file), file.Count(value.column, value.row) *
                                                                  file.FloatAttribute("Rad", "scale_factor") +
                                                              file.FloatAttribute("Rad", "add_offset")),
                0.0051);
}

// The Kincade fire on the 14-bit band 7: counts above 4095 are data, in kelvin through the file's own
// Planck coefficients; a fill count and one beyond the valid range say "no data".
TEST(ConverterValueAt, FireCountsAreDataAndTheFileSaysWhatIsNot) {
    TempDir folder;
    const std::string fire =
        Copy(TestData("OR_ABI-L1b-RadM1-M6C07_G17_s20193002000275_e20193002000344_c20193002000390.nc"), folder,
             "OR_ABI-L1b-RadM1-M6C07_G17_s20193002000275_e20193002000344_c20193002000390.nc");
    const ProcessRun run = Convert({"--band-from-file", "--value-at", "38.7124,-122.6929", fire});
    EXPECT_EQ(run.status, 0) << run.errors;
    const ValueLine value = ParseValueLine(Lines(run.output).at(0));
    const worked::File file(fire);
    const uint16_t count = file.Count(value.column, value.row);
    EXPECT_EQ(value.count, count);
    EXPECT_GT(count, 4095);
    EXPECT_FALSE(value.noData);
    ASSERT_TRUE(value.hasTemperature) << run.output;
    EXPECT_NEAR(value.temperature,
                worked::BrightnessTemperature(worked::PlanckOf(file), count * file.FloatAttribute("Rad", "scale_factor") +
                                                                         file.FloatAttribute("Rad", "add_offset")),
                0.0051);
    EXPECT_EQ(run.output.find("built-in"), std::string::npos) << run.output;

    // 5 x 5 pixels about the nadir of GOES-16 at 75 W: the middle one holds the case's count.
    for (const int sample : {16383, 16390, 16382}) {
        SCOPED_TRACE(sample);
        fixture::NcFile grid = fixture::GoesFileOnGrid(5, 5, 0.01, -0.02, -0.01, 0.02);
        grid.Variable("Rad").Set({"_FillValue", NC_SHORT, {16383}, {}}).Set({"valid_range", NC_SHORT, {0, 16382}, {}});
        grid.Variable("Rad").samples[2 * 5 + 2] = static_cast<int16_t>(sample);
        const std::string path = folder.File("OR_ABI-L1b-RadF-M3C07_range.nc");
        grid.Write(path);
        const ProcessRun read = Convert({"--value-at", "0,-75", path});
        EXPECT_EQ(read.status, 0) << read.errors;
        const ValueLine line = ParseValueLine(Lines(read.output).at(0));
        EXPECT_EQ(line.count, sample);
        EXPECT_EQ(line.noData, sample != 16382) << read.output;
        EXPECT_EQ(line.hasTemperature, sample == 16382) << read.output;
    }
}
