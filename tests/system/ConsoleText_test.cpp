// Text beyond ASCII as the programs write it: redirected, the UTF-8 bytes unchanged; on a Windows
// console, the characters themselves, read back from the console's own screen (not a pipe), both
// from the unit and from the converter run in that console. Under Wine the console needs an X
// display: scripts/test-windows-console.sh runs this suite on one of its own.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system/Console.h"
#include "tests/support/TempDir.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

struct TextCase {
    const char* utf8;
    const wchar_t* wide;  // the same text as the compiler spells it in UTF-16
};
// Latin with accents, CJK, a character beyond the BMP (a surrogate pair), and plain ASCII.
const TextCase Texts[] = {
    {"nuage \xC3\xA9 \xE9\x9B\xB2.nc", L"nuage \u00E9 \u96F2.nc"},
    {"\xC3\x9C" "ber M\xC3\xBC" "nchen, 38,5 \xC2\xB0N", L"\u00DCber M\u00FCnchen, 38,5 \u00B0N"},
    {"storm \xF0\x9F\x8C\xA9 here", L"storm \U0001F329 here"},
    {"plain ascii.nc", L"plain ascii.nc"},
};

TEST(ConsoleText, RedirectedOutputKeepsTheUtf8Bytes) {
    TempDir folder;
    for (const TextCase& text : Texts) {
        SCOPED_TRACE(text.utf8);
        const std::string path = folder.File("out.txt");
        std::FILE* stream = std::fopen(path.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        WriteText(stream, text.utf8);
        PrintText(stream, "[%d/%d] %s: %s\n", 1, 2, text.utf8, "FAILED");
        std::fclose(stream);
        EXPECT_EQ(ReadFileBytes(path), std::string(text.utf8) + "[1/2] " + text.utf8 + ": FAILED\n");
    }
}

#ifdef _WIN32

// A console of the test's own (not the one Wine or cmd gave it, if any), its screen read back.
class TOwnConsole {
public:
    // Its screen buffer as the console hands it over, in a handle a child may inherit. (Under Wine
    // the console needs a display, and "CONOUT$" opened at once may not reach it yet.)
    TOwnConsole() {
        ::FreeConsole();
        if (!::AllocConsole()) return;
        HANDLE duplicate = nullptr;
        if (::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE), ::GetCurrentProcess(),
                              &duplicate, 0, TRUE, DUPLICATE_SAME_ACCESS))
            screen_ = duplicate;
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (Ready() && !::GetConsoleScreenBufferInfo(screen_, &info)) {
            ::CloseHandle(screen_);
            screen_ = INVALID_HANDLE_VALUE;
        }
    }
    ~TOwnConsole() {
        if (Ready()) ::CloseHandle(screen_);
        ::FreeConsole();
    }
    bool Ready() const { return screen_ != INVALID_HANDLE_VALUE; }
    HANDLE Screen() const { return screen_; }

    void Clear() const {
        CONSOLE_SCREEN_BUFFER_INFO info;
        ::GetConsoleScreenBufferInfo(screen_, &info);
        DWORD written = 0;
        ::FillConsoleOutputCharacterW(screen_, L' ', static_cast<DWORD>(info.dwSize.X) * info.dwSize.Y, {0, 0}, &written);
        ::SetConsoleCursorPosition(screen_, {0, 0});
    }
    // The text of screen row `row`, without the blanks after it.
    std::wstring Row(int row) const {
        CONSOLE_SCREEN_BUFFER_INFO info;
        ::GetConsoleScreenBufferInfo(screen_, &info);
        std::wstring cells(static_cast<size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(screen_, cells.data(), info.dwSize.X, {0, static_cast<SHORT>(row)}, &read);
        cells.resize(read);
        cells.erase(cells.find_last_not_of(L' ') + 1);
        return cells;
    }

private:
    HANDLE screen_ = INVALID_HANDLE_VALUE;
};

std::string Hex(const std::wstring& text) {
    std::string hex;
    char unit[8];
    for (wchar_t character : text) {
        std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(character));
        hex += unit;
    }
    return hex;
}

// The converter's path as Windows takes it: CMake gives the build machine's, under Wine a POSIX
// path that Wine's Z: drive reaches.
std::wstring ConverterPath() {
    std::string path = SKYVANE_CONVERT_BINARY;
    if (!path.empty() && path[0] == '/') {
        for (char& character : path)
            if (character == '/') character = '\\';
        path = "Z:" + path;
    }
    return std::wstring(path.begin(), path.end());
}

std::wstring Widened(const std::string& utf8) {
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                      static_cast<int>(wide.size())));
    return wide;
}

// Runs the converter on the file `name` (missing) in `folder` with its output on `output`; gives its
// exit status.
DWORD RunConverter(const std::wstring& folder, const std::wstring& name, HANDLE output) {
    std::wstring command = L"\"" + ConverterPath() + L"\" -q \"" + name + L"\"";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = output;
    start.hStdError = output;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &start, &process))
        return static_cast<DWORD>(-1);
    ::WaitForSingleObject(process.hProcess, 60000);
    DWORD status = static_cast<DWORD>(-1);
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return status;
}

TEST(ConsoleText, AConsoleShowsTheCharactersThemselves) {
    const TOwnConsole console;
    ASSERT_TRUE(console.Ready()) << "no console of its own: " << ::GetLastError();
    // The console's code page is not UTF-8 here: bytes written as they are would show as others.
    ::SetConsoleOutputCP(850);
    HANDLE own = nullptr;
    ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), console.Screen(), ::GetCurrentProcess(), &own, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS));
    std::FILE* stream = ::_fdopen(::_open_osfhandle(reinterpret_cast<intptr_t>(own), _O_WRONLY | _O_BINARY), "wb");
    ASSERT_NE(stream, nullptr);
    for (const TextCase& text : Texts) {
        SCOPED_TRACE(text.utf8);
        console.Clear();
        WriteText(stream, std::string(text.utf8) + "\n");
        PrintText(stream, "[%d/%d] %s\n", 1, 1, text.utf8);
        EXPECT_EQ(Hex(console.Row(0)), Hex(text.wide));
        EXPECT_EQ(Hex(console.Row(1)), Hex(std::wstring(L"[1/1] ") + text.wide));
    }
    std::fclose(stream);
}

TEST(ConsoleText, TheConverterNamesAFileInTheConsoleAsWrittenAndRedirectedInUtf8) {
    TempDir folder;
    const std::wstring where = Widened(folder.Path());
    for (const TextCase& text : Texts) {
        SCOPED_TRACE(text.utf8);
        {
            const TOwnConsole console;
            ASSERT_TRUE(console.Ready()) << "no console of its own: " << ::GetLastError();
            ::SetConsoleOutputCP(850);
            console.Clear();
            EXPECT_EQ(RunConverter(where, text.wide, console.Screen()), 1u);
            EXPECT_EQ(Hex(console.Row(0)), Hex(std::wstring(L"[1/1] ") + text.wide + L": FAILED: no such file"));
        }
        const std::wstring log = where + L"\\log.txt";
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        const HANDLE file = ::CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(RunConverter(where, text.wide, file), 1u);
        ::CloseHandle(file);
        std::string bytes = ReadFileBytes(folder.File("log.txt"));
        std::string lines;
        for (char byte : bytes)
            if (byte != '\r') lines += byte;
        EXPECT_EQ(lines, std::string("[1/1] ") + text.utf8 + ": FAILED: no such file\n");
    }
}

#endif

}  // namespace
