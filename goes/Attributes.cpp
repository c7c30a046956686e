#include "goes/Attributes.h"

#include <cmath>

#include <netcdf.h>

bool ReadNumbers(int file, int variable, const char* name, std::size_t count, double* values) {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(file, variable, name, &type, &length) != NC_NOERR || length != count) return false;
    if (type == NC_CHAR || type == NC_STRING || type < NC_BYTE || type > NC_UINT64) return false;
    if (nc_get_att_double(file, variable, name, values) != NC_NOERR) return false;
    for (std::size_t at = 0; at < count; ++at)
        if (!std::isfinite(values[at])) return false;
    return true;
}

bool ReadNumber(int file, int variable, const char* name, double& value) {
    double read = 0;
    if (!ReadNumbers(file, variable, name, 1, &read)) return false;
    value = read;
    return true;
}

bool ReadSingle(int file, int variable, const char* name, double& value) {
    double read = 0;
    float single = 0;
    if (!ReadNumbers(file, variable, name, 1, &read)) return false;
    if (nc_get_att_float(file, variable, name, &single) != NC_NOERR || !std::isfinite(single)) return false;
    value = single;
    return true;
}

std::string ReadText(int file, int variable, const char* name, std::size_t longest) {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(file, variable, name, &type, &length) != NC_NOERR || type != NC_CHAR || length > longest) return {};
    std::string text(length, '\0');
    if (length > 0 && nc_get_att_text(file, variable, name, text.data()) != NC_NOERR) return {};
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}
