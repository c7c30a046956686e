#include "system/ChildProcess.h"

#include <chrono>
#include <vector>

#include "system/windows/Wide.h"

// After windows.h, which it needs.
#include <psapi.h>

const char* const FileArgument = "\x01file";

namespace {

// One argument as the C runtime's parser reads it back: quoted, with backslashes doubled only
// where they come before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += character;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The exit codes the system gives a process it ended for running out of its job's memory or time.
bool LimitCode(DWORD code) {
    switch (code) {
    case ERROR_NOT_ENOUGH_QUOTA:
    case 0xC0000017:  // STATUS_NO_MEMORY
    case 0xC0000044:  // STATUS_QUOTA_EXCEEDED
    case 0xC000012D:  // STATUS_COMMITMENT_LIMIT
        return true;
    default: return false;
    }
}

// A fault ends the process at once with the fault's code: no debugger is started (Wine starts
// one otherwise, and the child would only end at its deadline) and no dialog waits.
LONG WINAPI EndByFault(EXCEPTION_POINTERS* fault) {
    ::TerminateProcess(::GetCurrentProcess(), fault->ExceptionRecord->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// The child's standard streams lead to NUL, and it inherits those three handles and nothing else.
TChildEnd RunWithFile(const std::string& program, std::vector<std::string> arguments, const TPinnedFile& file,
                      int seconds) {
    TChildEnd end;
    std::wstring line;
    AppendQuoted(line, Widen(program));
    for (const std::string& argument : arguments)
        AppendQuoted(line, Widen(argument == FileArgument ? file.LibraryPath() : argument));

    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const THandle nowhere(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!nowhere.Valid()) return end;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return end;
    HANDLE inherited[] = {nowhere.Get()};
    const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                    sizeof inherited, nullptr, nullptr);
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = startup.StartupInfo.hStdOutput = startup.StartupInfo.hStdError = nowhere.Get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process = {};
    const bool started =
        listed && ::CreateProcessW(Widen(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                                   CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                   &startup.StartupInfo, &process);
    ::DeleteProcThreadAttributeList(attributes);
    if (!started) return end;
    const THandle child(process.hProcess);
    ::CloseHandle(process.hThread);

    if (::WaitForSingleObject(child.Get(), static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) {
        ::TerminateProcess(child.Get(), 1);
        ::WaitForSingleObject(child.Get(), INFINITE);
        end.way = TChildEnd::TWay::TimedOut;
        return end;
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(child.Get(), &code)) {
        end.way = TChildEnd::TWay::Lost;
        return end;
    }
    // A program's own exit codes are small; a fault's are NTSTATUS values.
    if (LimitCode(code))
        end.way = TChildEnd::TWay::LimitHit;
    else if (code > 255)
        end.way = TChildEnd::TWay::Crashed;
    else {
        end.way = TChildEnd::TWay::Exited;
        end.code = static_cast<int>(code);
    }
    return end;
}

std::string ProgramBeside(const std::string& name) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) return "";
    const std::wstring program(buffer.data(), length);
    const std::size_t slash = program.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return "";
    return Narrow(program.substr(0, slash + 1)) + name + ".exe";
}

bool MayRun(const std::string& program) {
    const DWORD attributes = ::GetFileAttributesW(Widen(program).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Windows keeps every child's exit code for whoever holds its handle.
void KeepChildrenReapable() {}

// A job of its own holds the limits; its handle stays open for the life of the process.
bool LimitThisProcess(uint64_t memoryBytes, uint64_t seconds) {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetUnhandledExceptionFilter(EndByFault);
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                   sizeof counters))
        return false;
    const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = static_cast<LONGLONG>(seconds) * 10000000;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(counters.PrivateUsage + memoryBytes);
    return ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
           ::AssignProcessToJobObject(job, ::GetCurrentProcess());
}
