#include "platform/replacefile.h"

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t TargetMode(const std::string& target) {
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

TReplacementFile::~TReplacementFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!path_.empty()) ::unlink(path_.c_str());
}

bool TReplacementFile::Create(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::vector<char> name(folder.begin(), folder.end());
    const char pattern[] = "/.skyvane-XXXXXX";
    name.insert(name.end(), pattern, pattern + sizeof pattern);
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) return false;
    path_ = name.data();
    file_ = ::fdopen(descriptor, "w+b");
    if (file_ == nullptr) {
        ::close(descriptor);
        return false;
    }
    return true;
}

bool TReplacementFile::Commit(const std::string& target) {
    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) return false;
    if (::fchmod(::fileno(file_), TargetMode(target)) != 0) return false;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) return false;
    if (std::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
}
