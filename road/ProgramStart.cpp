#include "road/ProgramStart.h"

#include "netcdf/LibraryConfiguration.h"
#include "probe/NetCDFProbe.h"
#include "system/RunningMark.h"
#include "system/ThreadCount.h"

void StartProgram() {
    MarkProgramRunning();
    PrepareForProbes();
    KeepNetCDFFromConfiguration();
}

void TakeThreadsOption(std::vector<std::string>& arguments) {
    int count = 0;
    if (arguments.size() < 2 || arguments[0] != "--threads" || !ReadThreadCount(arguments[1], count)) return;
    SetThreadCount(count);
    arguments.erase(arguments.begin(), arguments.begin() + 2);
}
