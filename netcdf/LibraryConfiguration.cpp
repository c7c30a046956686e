#include "netcdf/LibraryConfiguration.h"

#include <string>

#include "system/Environment.h"

void KeepNetCDFFromConfiguration() {
    // The library's own switch for its .rc files.
    SetEnvironmentValue("NCRCENV_IGNORE", "1");
    // netCDF-C 4.9 has no switch for the AWS files but the folder it looks for .aws in; none can
    // exist under the null device.
    SetEnvironmentValue("NC_TEST_AWS_DIR", NullDevicePath);
}
