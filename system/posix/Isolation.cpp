#include "system/Isolation.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool WriteAll(int descriptor, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

volatile std::sig_atomic_t stopSignal = 0;
// Written to on a stop signal, so that every thread waiting for a child wakes, not only the one the
// signal happens to interrupt: -1 until the signals are caught.
int stopPipe[2] = {-1, -1};

void NoteStop(int signal) {
    const int saved = errno;
    stopSignal = signal;
    if (stopPipe[1] >= 0) {
        const char byte = 0;
        (void)!::write(stopPipe[1], &byte, 1);
    }
    errno = saved;
}

// How the wait for the child ended.
enum class TWait { Answered, TimedOut, Stopped };

// Reads what the child sends until it closes the pipe, the deadline passes or a stop signal comes.
// The stop signals are blocked except inside ppoll, so none can slip in between a look at the flag
// and the wait; a signal taken by another thread wakes this one through the stop pipe, which stays
// readable from then on.
TWait ReadAll(int descriptor, std::chrono::steady_clock::time_point deadline, std::string& bytes) {
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    sigset_t waiting = before;
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);
    TWait result = TWait::Answered;
    char buffer[4096];
    while (true) {
        if (stopSignal != 0) {
            result = TWait::Stopped;
            break;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            result = TWait::TimedOut;
            break;
        }
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
        pollfd watch[2] = {{descriptor, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        const int ready = ::ppoll(watch, stopPipe[0] >= 0 ? 2 : 1, &timeout, &waiting);
        if (ready <= 0 || watch[0].revents == 0) continue;  // a signal, the stop pipe or the time: looked at above
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        bytes.append(buffer, static_cast<size_t>(count));
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return result;
}

// In the child: it dies with the caller, and the stop signals end it as they end any program.
void BecomeChild(pid_t parent) {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ::_exit(1);
    // The caller may have died before the request was made.
    if (::getppid() != parent) ::_exit(1);
}

// The threads this process runs now, from the kernel's list of them; 0 when it cannot be read.
int RunningThreads() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    int threads = 0;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.') ++threads;
    ::closedir(tasks);
    return threads;
}

// Reads the child's answer from `answers` until it closes, the deadline `seconds` after `start`
// passes or a stop signal comes, kills it unless it answered, reaps it and tells how it ended.
void AwaitChild(pid_t child, int answers, std::chrono::steady_clock::time_point start, double seconds,
                std::string& answer, TApartEnd& end) {
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(seconds));
    const TWait wait = ReadAll(answers, deadline, answer);
    ::close(answers);
    if (wait != TWait::Answered) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    end = TApartEnd();
    if (wait == TWait::TimedOut)
        end.way = TApartEnd::TWay::TimedOut;
    else if (wait == TWait::Stopped)
        end.way = TApartEnd::TWay::Stopped;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        end.way = TApartEnd::TWay::Answered;
    else if (WIFSIGNALED(status)) {
        end.way = TApartEnd::TWay::Crashed;
        end.fault = SignalName(WTERMSIG(status));
    }
}

const char ChildFlag[] = "--skyvane-apart";

// The child as this program started anew: the work's name and our process id on its command line,
// the request on its standard input, the answer on its standard output, its errors where ours go.
// It starts with the stop signals unblocked and at their defaults, whatever this thread had.
bool RunApartAnew(const TApartWorkName& work, const std::string& request, double seconds, std::string& answer,
                  TApartEnd& end) {
    const auto start = std::chrono::steady_clock::now();
    int requestPipe[2], answerPipe[2];
    if (::pipe2(requestPipe, O_CLOEXEC) != 0) return false;
    if (::pipe2(answerPipe, O_CLOEXEC) != 0) {
        ::close(requestPipe[0]);
        ::close(requestPipe[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, requestPipe[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, answerPipe[1], STDOUT_FILENO);
    ::posix_spawnattr_init(&attributes);
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &stops);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string parent = std::to_string(::getpid());
    std::string program = "/proc/self/exe", flag = ChildFlag, name = work.name, parentText = parent;
    char* arguments[] = {program.data(), flag.data(), name.data(), parentText.data(), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, &attributes, arguments, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(requestPipe[0]);
    ::close(answerPipe[1]);
    if (spawned != 0) {
        ::close(requestPipe[1]);
        ::close(answerPipe[0]);
        return false;
    }
    // A request is a few paths and numbers, far less than a pipe holds.
    WriteAll(requestPipe[1], request);
    ::close(requestPipe[1]);
    AwaitChild(child, answerPipe[0], start, seconds, answer, end);
    return true;
}

}  // namespace

void CatchStopSignals() {
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe[0] = stopPipe[1] = -1;
    struct sigaction action = {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

int StopSignal() { return stopSignal; }

std::string SignalName(int signal) {
    const char* name = ::sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

bool RunApart(const std::function<std::string()>& work, double seconds, std::string& answer, TApartEnd& end) {
    const auto start = std::chrono::steady_clock::now();
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return false;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return false;
    }
    if (child == 0) {
        ::close(channel[0]);
        BecomeChild(parent);
        const bool sent = WriteAll(channel[1], work());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    AwaitChild(child, channel[0], start, seconds, answer, end);
    return true;
}

// A copy of a process of one thread holds the work and may do anything. A copy of a process of
// several may only start another program: any lock another thread held at the copy (the memory
// allocator's, a library's) stays held in it for good. The child is then this program started anew.
bool RunApartByName(const TApartWorkName& work, const std::string& request, double seconds, std::string& answer,
                    TApartEnd& end) {
    if (RunningThreads() == 1) return RunApart([&] { return work.work(request); }, seconds, answer, end);
    return RunApartAnew(work, request, seconds, answer, end);
}

void ServeApartWork(int argc, char** argv, const TApartWorkName* works, int count) {
    if (argc != 4 || std::strcmp(argv[1], ChildFlag) != 0) return;
    const TApartWorkName* chosen = nullptr;
    for (int index = 0; index < count; ++index)
        if (std::strcmp(works[index].name, argv[2]) == 0) chosen = &works[index];
    if (chosen == nullptr) ::_exit(1);
    BecomeChild(static_cast<pid_t>(std::atol(argv[3])));
    std::string request;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ::_exit(1);
        request.append(buffer, static_cast<size_t>(got));
    }
    const bool sent = WriteAll(STDOUT_FILENO, chosen->work(request));
    ::_exit(sent ? 0 : 1);
}
