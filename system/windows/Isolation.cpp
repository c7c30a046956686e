#include "system/Isolation.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <io.h>

#include "system/windows/Wide.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;

// The console's Ctrl+C and Ctrl+Break, and its closing, stand for SIGINT and SIGTERM.
BOOL WINAPI NoteConsoleStop(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: stopSignal = SIGINT; return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: stopSignal = SIGTERM; return TRUE;
    default: return FALSE;
    }
}

void NoteStop(int signal) { stopSignal = signal; }

const char ChildFlag[] = "--skyvane-apart";
// The code a child ends with when a C signal ends it: the customer bit of an NTSTATUS, and the
// signal's number.
constexpr DWORD SignalCode = 0xE0000000;

void EndBySignal(int signal) { ::TerminateProcess(::GetCurrentProcess(), SignalCode | static_cast<DWORD>(signal)); }

// A fault the C runtime does not turn into a signal ends the child with its own code, with no
// debugger started (as Wine does) and no dialog.
LONG WINAPI EndByFault(EXCEPTION_POINTERS* fault) {
    ::TerminateProcess(::GetCurrentProcess(), fault->ExceptionRecord->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

// A fault's exit code is an NTSTATUS error; a program's own codes are small.
bool IsFault(DWORD code) { return code >= 0xC0000000; }

std::string FaultName(DWORD code) {
    if ((code & 0xFFFFFF00) == SignalCode) return SignalName(static_cast<int>(code & 0xFF));
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "SIGSEGV";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION: return "SIGILL";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION: return "SIGFPE";
    case 0xC0000409: return "SIGABRT";  // a fast fail: the runtime gave up on itself
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
        return text;
    }
    }
}

bool WriteAll(HANDLE pipe, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        DWORD count = 0;
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        if (!::WriteFile(pipe, bytes.data() + written, part, &count, nullptr) || count == 0) return false;
        written += count;
    }
    return true;
}

// Takes whatever the child has sent so far, without waiting for more.
void ReadAvailable(HANDLE pipe, std::string& bytes) {
    DWORD available = 0;
    while (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::vector<char> buffer(available);
        DWORD count = 0;
        if (!::ReadFile(pipe, buffer.data(), available, &count, nullptr) || count == 0) return;
        bytes.append(buffer.data(), count);
    }
}

// An inheritable copy of this process's standard error for the child, or NUL where there is none.
HANDLE ChildErrors() {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
    HANDLE copy = nullptr;
    if (errors != nullptr && errors != INVALID_HANDLE_VALUE &&
        ::DuplicateHandle(::GetCurrentProcess(), errors, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return copy;
    return ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                         nullptr);
}

}  // namespace

void CatchStopSignals() {
    ::SetConsoleCtrlHandler(NoteConsoleStop, TRUE);
    std::signal(SIGINT, NoteStop);
    std::signal(SIGTERM, NoteStop);
}

int StopSignal() { return stopSignal; }

std::string SignalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal " + std::to_string(signal);
    }
}

// Windows cannot copy a running process: work handed over as a function has no child to run in.
bool RunApart(const std::function<std::string()>&, double, std::string&, TApartEnd&) { return false; }

// The child is this program started anew with the work's name; the request goes to its standard
// input, the answer comes from its standard output, and its errors go where ours do. A job that
// is killed when its last handle closes makes it die with us.
bool RunApartByName(const TApartWorkName& work, const std::string& request, double seconds, std::string& answer,
                    TApartEnd& end) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<wchar_t> program(32768);
    const DWORD length = ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0 || length >= program.size()) return false;
    std::wstring line = L"\"" + std::wstring(program.data(), length) + L"\" " + Widen(ChildFlag) + L" " +
                        Widen(work.name);

    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE requestRead = nullptr, requestWrite = nullptr, answerRead = nullptr, answerWrite = nullptr;
    if (!::CreatePipe(&requestRead, &requestWrite, &inheritable, 1 << 16)) return false;
    THandle childInput(requestRead), input(requestWrite);
    if (!::CreatePipe(&answerRead, &answerWrite, &inheritable, 1 << 20)) return false;
    THandle output(answerRead), childOutput(answerWrite);
    ::SetHandleInformation(input.Get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(output.Get(), HANDLE_FLAG_INHERIT, 0);
    THandle childErrors(ChildErrors());
    if (!childErrors.Valid()) return false;

    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
    HANDLE inherited[] = {childInput.Get(), childOutput.Get(), childErrors.Get()};
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childInput.Get();
    startup.StartupInfo.hStdOutput = childOutput.Get();
    startup.StartupInfo.hStdError = childErrors.Get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process = {};
    const bool started =
        ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                    nullptr, nullptr) &&
        ::CreateProcessW(program.data(), line.data(), nullptr, nullptr, TRUE,
                         CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                         &process);
    ::DeleteProcThreadAttributeList(attributes);
    if (!started) return false;
    const THandle child(process.hProcess);
    const THandle thread(process.hThread);
    const THandle job(::CreateJobObjectW(nullptr, nullptr));
    if (job.Valid()) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
        if (::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
            ::AssignProcessToJobObject(job.Get(), child.Get());
    }
    ::ResumeThread(thread.Get());

    // Only the child holds these ends now: its end of the answer closes when it ends.
    childInput.Close();
    childOutput.Close();
    childErrors.Close();
    WriteAll(input.Get(), request);
    input.Close();

    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(seconds));
    end = TApartEnd();
    bool finished = false;
    while (!finished) {
        ReadAvailable(output.Get(), answer);
        if (stopSignal != 0) {
            end.way = TApartEnd::TWay::Stopped;
            break;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            end.way = TApartEnd::TWay::TimedOut;
            break;
        }
        const auto step = std::min<long long>(
            20, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1);
        finished = ::WaitForSingleObject(child.Get(), static_cast<DWORD>(step)) == WAIT_OBJECT_0;
    }
    if (!finished) {
        ::TerminateProcess(child.Get(), 1);
        ::WaitForSingleObject(child.Get(), INFINITE);
        return true;
    }
    ReadAvailable(output.Get(), answer);
    DWORD code = 1;
    ::GetExitCodeProcess(child.Get(), &code);
    // A console's Ctrl+C reaches the child too, which may end by it before we look at the flag.
    if (code != 0 && stopSignal != 0) {
        end.way = TApartEnd::TWay::Stopped;
    } else if (code == 0) {
        end.way = TApartEnd::TWay::Answered;
    } else if (IsFault(code)) {
        end.way = TApartEnd::TWay::Crashed;
        end.fault = FaultName(code);
    }
    return true;
}

void ServeApartWork(int argc, char** argv, const TApartWorkName* works, int count) {
    if (argc != 3 || std::strcmp(argv[1], ChildFlag) != 0) return;
    const TApartWorkName* chosen = nullptr;
    for (int index = 0; index < count; ++index)
        if (std::strcmp(works[index].name, argv[2]) == 0) chosen = &works[index];
    if (chosen == nullptr) std::_Exit(1);
    // A fault ends the child at once and by a code that names it, with no dialog.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetUnhandledExceptionFilter(EndByFault);
    for (const int signal : {SIGSEGV, SIGABRT, SIGFPE, SIGILL}) std::signal(signal, EndBySignal);
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    std::string request;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) request.append(buffer, got);
    const std::string answer = chosen->work(request);
    const bool sent = std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size() && std::fflush(stdout) == 0;
    std::_Exit(sent ? 0 : 1);
}
