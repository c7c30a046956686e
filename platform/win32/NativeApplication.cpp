#include "platform/win32/NativeApplication.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/wide.h"

namespace {

// The argument array CommandLineToArgvW gives, freed with LocalFree.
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

std::vector<std::string> CommandLineArguments() {
    const TArgumentArray arguments;
    std::vector<std::string> texts;
    for (int index = 1; index < arguments.Count(); ++index) texts.push_back(Narrow(arguments[index]));
    return texts;
}

int RunMessageLoop() {
    MSG message{};
    BOOL got;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) return 1;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

std::string LocaleDecimalSeparator() {
    wchar_t separator[8] = {};
    if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) <= 1) return ".";
    return Narrow(separator);
}
