#include "system/Environment.h"

#include <cstdlib>

#include <windows.h>
#include <shellapi.h>

#include "system/windows/Wide.h"

const char* const NullDevicePath = "NUL";

// The C runtime's copy, which the libraries' getenv reads, and the system's, which children get.
void SetEnvironmentValue(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());
}

namespace {

// The array CommandLineToArgvW makes, freed with LocalFree.
class TArgumentArray {
public:
    TArgumentArray() : arguments_(::CommandLineToArgvW(::GetCommandLineW(), &count_)) {}
    ~TArgumentArray() {
        if (arguments_ != nullptr) ::LocalFree(arguments_);
    }
    TArgumentArray(const TArgumentArray&) = delete;
    TArgumentArray& operator=(const TArgumentArray&) = delete;
    int Count() const { return arguments_ != nullptr ? count_ : 0; }
    const wchar_t* operator[](int index) const { return arguments_[index]; }

private:
    int count_ = 0;
    LPWSTR* arguments_;
};

}  // namespace

std::vector<std::string> ProgramArguments(int, char**) {
    const TArgumentArray arguments;
    std::vector<std::string> texts;
    for (int index = 1; index < arguments.Count(); ++index) texts.push_back(Narrow(arguments[index]));
    return texts;
}
