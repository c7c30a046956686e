#include <exception>

#include "ui/Widgets.h"
#include "ui/win32/ErrorDialog.h"
#include "ui/win32/NativeApplication.h"
#include "ui/win32/NativeCursor.h"
#include "ui/win32/NativeWindow.h"

struct TApplication::Impl {};

TApplication::TApplication(int&, char**) : impl_(std::make_unique<Impl>()) {
    // An exception out of a window's message goes to the dialog, as one out of an event does.
    TNativeWindow::OnEscapedException = [](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            HandleApplicationException();
        }
    };
}

TApplication::~TApplication() { TNativeWindow::OnEscapedException = nullptr; }

int TApplication::Run() { return RunMessageLoop(); }

TWaitCursor::TWaitCursor() { BeginWaitCursor(); }

TWaitCursor::~TWaitCursor() { EndWaitCursor(); }

std::string DecimalSeparator() { return LocaleDecimalSeparator(); }

void HandleApplicationException() { ShowErrorDialog(ExceptionMessage(), ExceptionDetail()); }
