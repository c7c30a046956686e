#include "system/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

const char* const FileArgument = "\x01file";

namespace {

using Clock = std::chrono::steady_clock;

// Where the child finds the file.
constexpr int ChildDescriptor = 3;

// A posix_spawn record, set up and torn down by the library's own pair of calls.
template <class TRecord, int (*Init)(TRecord*), int (*Destroy)(TRecord*)>
class TSpawnRecord {
public:
    TSpawnRecord() { valid_ = Init(&record_) == 0; }
    ~TSpawnRecord() {
        if (valid_) Destroy(&record_);
    }
    TSpawnRecord(const TSpawnRecord&) = delete;
    TSpawnRecord& operator=(const TSpawnRecord&) = delete;
    bool Valid() const { return valid_; }
    TRecord* Get() { return &record_; }

private:
    TRecord record_;
    bool valid_ = false;
};

using TSpawnActions = TSpawnRecord<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                   ::posix_spawn_file_actions_destroy>;
using TSpawnAttributes = TSpawnRecord<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

class TDescriptor {
public:
    explicit TDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~TDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return descriptor_; }

private:
    int descriptor_;
};

// The child sees nothing of ours but the file: it as descriptor 3, /dev/null on the standard three,
// every signal at its default and none blocked.
bool PrepareChild(int file, TSpawnActions& actions, TSpawnAttributes& attributes) {
    if (!actions.Valid() || !attributes.Valid()) return false;
    // First, before the standard three are replaced: the file may be one of them.
    if (::posix_spawn_file_actions_adddup2(actions.Get(), file, ChildDescriptor) != 0 ||
        ::posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_addopen(actions.Get(), 1, "/dev/null", O_WRONLY, 0) != 0 ||
        ::posix_spawn_file_actions_addopen(actions.Get(), 2, "/dev/null", O_WRONLY, 0) != 0 ||
        ::posix_spawn_file_actions_addclosefrom_np(actions.Get(), ChildDescriptor + 1) != 0)
        return false;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    return ::posix_spawnattr_setsigmask(attributes.Get(), &none) == 0 &&
           ::posix_spawnattr_setsigdefault(attributes.Get(), &all) == 0 &&
           ::posix_spawnattr_setflags(attributes.Get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

bool Reap(pid_t child, int& status) {
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return true;
}

// Waits for the child until the deadline; false when it is still running then.
bool WaitUntil(pid_t child, Clock::time_point deadline, int& status, bool& reaped) {
    reaped = false;
    // A descriptor that becomes readable when the child ends: the wait needs no polling.
    const TDescriptor process(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (process.Get() >= 0) {
            pollfd watch{process.Get(), POLLIN, 0};
            const int ready = ::poll(&watch, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (ready > 0) {
                reaped = Reap(child, status);
                return true;
            }
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0 || left.count() <= 0) return false;
            // poll itself failed: go on by polling waitpid.
        }
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            reaped = true;
            return true;
        }
        if (done < 0 && errno != EINTR) return true;  // not ours to wait for any more
        if (left.count() <= 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TChildEnd EndOf(int status) {
    TChildEnd end;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // SIGXCPU: the CPU limit; SIGKILL from anyone but us: the system's out-of-memory killer.
        end.way = signal == SIGXCPU || signal == SIGKILL ? TChildEnd::TWay::LimitHit : TChildEnd::TWay::Crashed;
        return end;
    }
    if (!WIFEXITED(status)) {
        end.way = TChildEnd::TWay::Crashed;
        return end;
    }
    end.way = TChildEnd::TWay::Exited;
    end.code = WEXITSTATUS(status);
    return end;
}

// The address space mapped now: the libraries, and a sanitizer's shadow memory in such a build.
uint64_t MappedBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    if (!(statm >> pages)) return 0;
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The lower of the wish and the limit this process inherited: a limit can only be lowered, and a
// user's own `ulimit` below the wish must not make every child refuse to start.
bool Limit(int resource, uint64_t value) {
    rlimit inherited{};
    if (::getrlimit(resource, &inherited) == 0 && inherited.rlim_max != RLIM_INFINITY &&
        static_cast<uint64_t>(inherited.rlim_max) < value)
        value = inherited.rlim_max;
    const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    return ::setrlimit(resource, &limit) == 0;
}

}  // namespace

TChildEnd RunWithFile(const std::string& program, std::vector<std::string> arguments, const TPinnedFile& file,
                      int seconds) {
    TChildEnd end;
    TSpawnActions actions;
    TSpawnAttributes attributes;
    if (!PrepareChild(file.Descriptor(), actions, attributes)) return end;
    std::string name = program;
    std::vector<char*> pointers{name.data()};
    for (std::string& argument : arguments) {
        if (argument == FileArgument) argument = TPinnedFile::LibraryPathIn(ChildDescriptor);
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), actions.Get(), attributes.Get(), pointers.data(), environ) != 0)
        return end;

    int status = 0;
    bool reaped = false;
    const bool finished = WaitUntil(child, deadline, status, reaped);
    if (!finished) {
        ::kill(child, SIGKILL);
        Reap(child, status);
        end.way = TChildEnd::TWay::TimedOut;
        return end;
    }
    if (!reaped) {
        end.way = TChildEnd::TWay::Lost;
        return end;
    }
    return EndOf(status);
}

std::string ProgramBeside(const std::string& name) {
    std::vector<char> link(4096);
    const ssize_t length = ::readlink("/proc/self/exe", link.data(), link.size());
    if (length <= 0 || static_cast<size_t>(length) >= link.size()) return "";
    const std::string program(link.data(), static_cast<size_t>(length));
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos) return "";
    return program.substr(0, slash + 1) + name;
}

bool MayRun(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

void KeepChildrenReapable() { ::signal(SIGCHLD, SIG_DFL); }

bool LimitThisProcess(uint64_t memoryBytes, uint64_t seconds) {
    return Limit(RLIMIT_AS, MappedBytes() + memoryBytes) && Limit(RLIMIT_CPU, seconds) && Limit(RLIMIT_CORE, 0);
}
