#include "system/CommandLine.h"

#include <algorithm>

#include "system/windows/LongPath.h"
#include "system/windows/Wide.h"

// The C runtime's own expansion stays off: it works on the narrow arguments in the code page, and
// expands before the program can take "/?" for what it means. The program expands them itself.
extern "C" int _dowildcard = 0;

namespace {

// Closes a search when it goes.
class TSearch {
public:
    TSearch(const std::wstring& pattern, WIN32_FIND_DATAW& found)
        : handle_(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0)) {}
    ~TSearch() {
        if (Valid()) ::FindClose(handle_);
    }
    TSearch(const TSearch&) = delete;
    TSearch& operator=(const TSearch&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Next(WIN32_FIND_DATAW& found) { return ::FindNextFileW(handle_, &found) != FALSE; }

private:
    HANDLE handle_;
};

// The pattern's folder as it was spelled: up to its last separator, or its drive ("C:*.nc").
std::string FolderPart(const std::string& pattern) {
    const std::string::size_type separator = pattern.find_last_of("\\/");
    if (separator != std::string::npos) return pattern.substr(0, separator + 1);
    if (pattern.size() >= 2 && pattern[1] == ':') return pattern.substr(0, 2);
    return {};
}

std::vector<std::string> Matches(const std::string& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    TSearch search(LongPath(pattern), found);
    if (!search.Valid()) return {};
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (search.Next(found));
    std::sort(names.begin(), names.end(), [](const std::wstring& left, const std::wstring& right) {
        return ::CompareStringOrdinal(left.c_str(), -1, right.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    const std::string folder = FolderPart(pattern);
    std::vector<std::string> paths;
    for (const std::wstring& name : names) paths.push_back(folder + Narrow(name));
    return paths;
}

}  // namespace

std::vector<std::string> ExpandArguments(const std::vector<TCommandLineArgument>& arguments) {
    std::vector<std::string> texts;
    for (const TCommandLineArgument& argument : arguments) {
        std::vector<std::string> paths;
        if (argument.Pattern && argument.Text.compare(0, 1, "-") != 0) paths = Matches(argument.Text);
        if (paths.empty())
            texts.push_back(argument.Text);
        else
            texts.insert(texts.end(), paths.begin(), paths.end());
    }
    return texts;
}

std::vector<TCommandLineArgument> ProgramCommandLine(int, char**) {
    return SplitCommandLine(Narrow(::GetCommandLineW()));
}
