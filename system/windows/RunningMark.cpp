#include "system/RunningMark.h"

#include <windows.h>

// The installer looks for this name (packaging/windows/skyvane.nsi). Every running copy holds a
// handle; none owns the mutex, which serves only as a name that exists while any of them runs.
void MarkProgramRunning() {
    static const HANDLE mark = ::CreateMutexW(nullptr, FALSE, L"Global\\Skyvane-Running");
    (void)mark;
}
