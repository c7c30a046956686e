// What the converter takes from its command line and gives its console: a Windows command line
// split and its wildcards expanded as Windows programs do (and in quoted paths' last parts), the batch report's progress line on a
// terminal with escape sequences and on one without, and paths in the platform's spelling.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/BatchReport.h"
#include "convert/ConverterArguments.h"
#include "convert/FileConversion.h"
#include "system/CommandLine.h"
#include "system/Console.h"
#include "system/Environment.h"
#include "system/FileSystem.h"
#include "tests/support/TempDir.h"

namespace {

TEST(CommandLine, SplitsAsTheCRuntimeDoesAndMarksWildcardsOutsideQuotes) {
    struct Case {
        const char* line;
        std::vector<std::string> texts;
        std::vector<bool> patterns;
    };
    // The rules as Microsoft's "Parsing C command-line arguments" gives them, with its examples.
    const Case cases[] = {
        {"convert.exe", {}, {}},
        {"\"C:\\Program Files\\convert.exe\" a.nc", {"a.nc"}, {false}},
        {"convert.exe  -o out  *.nc", {"-o", "out", "*.nc"}, {false, false, true}},
        // A wildcard in the last part of a path is one, quoted or not; elsewhere in quotes it is text.
        {"convert.exe \"*.nc\" \"a?.nc\"", {"*.nc", "a?.nc"}, {true, true}},
        {"convert.exe \"C:\\My Data\\*.nc\" \"C:\\My *\\a.nc\" \"C:/x y/b?.nc\"",
         {"C:\\My Data\\*.nc", "C:\\My *\\a.nc", "C:/x y/b?.nc"}, {true, false, true}},
        {"convert.exe \"C:\\My Data\\a.nc\" \"--value-at=1,*\"", {"C:\\My Data\\a.nc", "--value-at=1,*"}, {false, true}},
        {"convert.exe data\\*.nc \"my data\"\\b?.nc", {"data\\*.nc", "my data\\b?.nc"}, {true, true}},
        {"convert.exe \"in \"*.nc", {"in *.nc"}, {true}},
        {"convert.exe \"a b c\" d e", {"a b c", "d", "e"}, {false, false, false}},
        {"convert.exe \"ab\\\"c\" \"\\\\\" d", {"ab\"c", "\\", "d"}, {false, false, false}},
        {"convert.exe a\\\\\\b d\"e f\"g h", {"a\\\\\\b", "de fg", "h"}, {false, false, false}},
        {"convert.exe a\\\\\\\"b c d", {"a\\\"b", "c", "d"}, {false, false, false}},
        {"convert.exe a\\\\\\\\\"b c\" d e", {"a\\\\b c", "d", "e"}, {false, false, false}},
        {"convert.exe \"a\"\"b\"", {"a\"b"}, {false}},
        {"convert.exe /?", {"/?"}, {true}},
        {"convert.exe\t\"\"\t", {""}, {false}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        const std::vector<TCommandLineArgument> arguments = SplitCommandLine(test.line);
        ASSERT_EQ(arguments.size(), test.texts.size());
        for (size_t index = 0; index < arguments.size(); ++index) {
            EXPECT_EQ(arguments[index].Text, test.texts[index]);
            EXPECT_EQ(arguments[index].Pattern, test.patterns[index]) << arguments[index].Text;
        }
    }
}

#ifdef _WIN32
TEST(CommandLine, ExpandsPatternsToTheFilesTheyMatchInNameOrderAndKeepsTheRest) {
    TempDir folder;
    for (const char* name : {"b2.nc", "A1.nc", "c10.nc", "notes.txt", "b2.nc.jpg"})
        WriteFileBytes(folder.File(name), "x");
    const std::string inside = folder.Path() + "\\";
    struct Case {
        std::string text;
        bool pattern;
        std::vector<std::string> expanded;
    };
    const Case cases[] = {
        {inside + "*.nc", true, {inside + "A1.nc", inside + "b2.nc", inside + "c10.nc"}},
        {folder.Path() + "/?2.nc", true, {folder.Path() + "/b2.nc"}},
        {inside + "b2*", true, {inside + "b2.nc", inside + "b2.nc.jpg"}},
        // Nothing matches: left for the converter to report, as a quoted '*' is.
        {inside + "*.hdf", true, {inside + "*.hdf"}},
        {inside + "*.nc", false, {inside + "*.nc"}},
        {"-o", false, {"-o"}},
        {"--value-at=1,*", true, {"--value-at=1,*"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(ExpandArguments({{test.text, test.pattern}}), test.expanded);
    }
    // In order, each argument in its place.
    EXPECT_EQ(ExpandArguments({{"-o", false}, {"out", false}, {inside + "c*.nc", true}, {"x.nc", false}}),
              (std::vector<std::string>{"-o", "out", inside + "c10.nc", "x.nc"}));
}

// From the command line a user types to the files the converter is given, in a folder whose name
// has spaces, as Windows users quote it.
TEST(CommandLine, ExpandsAWildcardInTheLastPartOfAQuotedPathToo) {
    TempDir folder;
    const std::string spaced = folder.File("My Data");
    const std::string plain = folder.File("plain");
    ASSERT_TRUE(MakeFolder(spaced) && MakeFolder(plain));
    for (const std::string& inside : {spaced, plain})
        for (const char* name : {"b2.nc", "A1.nc", "b10.nc", "notes.txt"}) WriteFileBytes(inside + "\\" + name, "x");
    const std::string data = spaced + "\\", other = plain + "\\";
    struct Case {
        std::string line;  // after the program's name
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"\"" + data + "*.nc\"", {data + "A1.nc", data + "b10.nc", data + "b2.nc"}},
        {"\"" + spaced + "\"\\*.nc", {data + "A1.nc", data + "b10.nc", data + "b2.nc"}},
        {other + "*.nc", {other + "A1.nc", other + "b10.nc", other + "b2.nc"}},
        {"\"" + data + "b?.nc\"", {data + "b2.nc"}},
        {"\"" + data + "*.hdf\"", {data + "*.hdf"}},
        {"\"" + data + "b2.nc\" -o \"" + plain + "\"", {data + "b2.nc", "-o", plain}},
        {"\"" + folder.File("My *") + "\\b2.nc\"", {folder.File("My *") + "\\b2.nc"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        EXPECT_EQ(ExpandArguments(SplitCommandLine("convert.exe " + test.line)), test.files);
    }
}
#endif

TEST(ConverterArguments, TakesSlashQuestionMarkForHelpOnWindowsOnly) {
#ifdef _WIN32
    const std::string help = "--help";
#else
    const std::string help = "/?";  // a file named '?' in the root
#endif
    EXPECT_EQ(ConverterArguments({{"/?", true}}), std::vector<std::string>{help});
    EXPECT_EQ(ConverterArguments({{"-q", false}, {"/?", false}}), (std::vector<std::string>{"-q", help}));
    EXPECT_EQ(ConverterArguments({{"a/?", false}}), std::vector<std::string>{"a/?"});
}

// What a terminal shows after `bytes`: a carriage return goes back to the line's start, a line feed
// to a new line, ESC [ K erases to the line's end when the terminal takes escapes; without them the
// escape shows as text, as a classic console shows it.
std::vector<std::string> Screen(const std::string& bytes, bool takesEscapes) {
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string& line = lines.back();
        if (bytes[at] == '\r') {
            column = 0;
        } else if (bytes[at] == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (takesEscapes && bytes.compare(at, 3, "\033[K") == 0) {
            line.resize(column);
            at += 2;
        } else {
            if (column < line.size())
                line[column] = bytes[at];
            else
                line += bytes[at];
            ++column;
        }
    }
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

TEST(BatchReport, LeavesOnlyTheFileLinesOnTerminalsWithAndWithoutEscapes) {
    TConversionOutcome converted;
    converted.Converted = true;
    converted.Input = "first.nc";
    converted.Output = "first.jpg";
    converted.Width = 40;
    converted.Height = 30;
    TConversionOutcome failed;
    failed.Input = "*.nc";
    failed.Error = "no such file";
    for (const bool escapes : {true, false}) {
        SCOPED_TRACE(escapes ? "escapes" : "no escapes");
        TempDir folder;
        const std::string path = folder.File("report.txt");
        std::FILE* stream = std::fopen(path.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        TBatchReport report(stream, 2, false, true, escapes);
        report.FileStarted(1, converted.Input);
        report.FileDone(1, converted);
        report.FileStarted(2, failed.Input);
        report.FileDone(2, failed);
        EXPECT_EQ(report.Finish(), 1);
        std::fclose(stream);
        const std::string bytes = ReadFileBytes(path);
        EXPECT_NE(bytes.find("converting 2/2: 1 done"), std::string::npos) << "a progress line was drawn";
        EXPECT_EQ(bytes.find('\033') == std::string::npos, !escapes) << bytes;
        EXPECT_EQ(Screen(bytes, escapes),
                  (std::vector<std::string>{OutcomeLine(1, 2, converted), "[2/2] *.nc: FAILED: no such file"}))
            << bytes;
    }
}

TEST(BatchReport, TakesNoFileForATerminal) {
    TempDir folder;
    std::FILE* stream = std::fopen(folder.File("log.txt").c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(IsTerminal(stream));
    EXPECT_FALSE(TerminalTakesEscapes(stream));
    std::fclose(stream);
    // The null device is a character device, not a console.
    std::FILE* nowhere = std::fopen(NullDevicePath, "wb");
    ASSERT_NE(nowhere, nullptr);
    EXPECT_FALSE(IsTerminal(nowhere));
    EXPECT_FALSE(TerminalTakesEscapes(nowhere));
    std::fclose(nowhere);
}

TEST(OutputNameFor, WritesThePlatformsSeparatorBetweenFolderAndName) {
#ifdef _WIN32
    const std::string separator = "\\";
#else
    const std::string separator = "/";
#endif
    EXPECT_EQ(OutputNameFor("in/a.nc", "out"), "out" + separator + "a.jpg");
    EXPECT_EQ(OutputNameFor("a.nc", "out" + separator), "out" + separator + "a.jpg");
    TConversionOutcome converted;
    converted.Converted = true;
    converted.Input = "in/a.nc";
    converted.Output = "out/a.jpg";
    const std::string line = OutcomeLine(1, 1, converted);
    EXPECT_NE(line.find("] in" + separator + "a.nc: "), std::string::npos) << line;
    EXPECT_NE(line.find("-> out" + separator + "a.jpg"), std::string::npos) << line;
}

}  // namespace
