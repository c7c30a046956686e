#pragma once

// Marks this process as a running Skyvane program until it ends, so that an installer or an
// uninstaller can tell that the files it would replace or remove are in use: on Windows a named
// mutex, "Global\Skyvane-Running", which the system drops with the process's last handle; on POSIX
// nothing (a package manager replaces files that are open without harm).
void MarkProgramRunning();
