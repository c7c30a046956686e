/*
 * Reads the fixed grid's projection and the "x" and "y" coordinate variables from an open netCDF
 * file. The returned TGridRead separates an absent or mismatched variable (Missing) from one that
 * is there with an unusable number (Unusable). ReadScanAngles builds on ReadScanAxis, which keeps
 * the raw stored values and their factors, and TScanAxis::Angles turns those into radians. `fault`
 * is written only alongside an Unusable result.
 */
#include "goes/FixedGridFile.h"

#include <cmath>
#include <utility>

#include <netcdf.h>

#include "goes/Attributes.h"

namespace {

// Whether the attribute holds one number, usable or not.
bool HoldsOneNumber(int file, int variable, const char* name) {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    return nc_inq_att(file, variable, name, &type, &length) == NC_NOERR && length == 1 && type != NC_CHAR &&
           type != NC_STRING && type >= NC_BYTE && type <= NC_UINT64;
}

}  // namespace

std::vector<double> TScanAxis::Angles() const {
    std::vector<double> angles(Stored);
    // Each stored value gets the same factors: stored 100 with Scale 0.000056 and Offset -0.15
    // gives -0.1444.
    for (double& angle : angles) angle = angle * Scale + Offset;
    return angles;
}

TGridRead ReadProjection(int file, TFixedGrid& grid, std::string& fault) {
    int projection = 0;
    if (nc_inq_varid(file, "goes_imager_projection", &projection) != NC_NOERR) return TGridRead::Missing;
    // The sweep axis is checked before the numbers, so a projection that does not sweep about x
    // reports NotSweepX even when its numbers are bad.
    if (ReadText(file, projection, "sweep_angle_axis") != "x") return TGridRead::NotSweepX;
    const std::pair<const char*, double*> numbers[] = {{"perspective_point_height", &grid.PerspectiveHeight},
                                                       {"semi_major_axis", &grid.SemiMajorAxis},
                                                       {"semi_minor_axis", &grid.SemiMinorAxis},
                                                       {"longitude_of_projection_origin", &grid.Longitude}};
    // Attributes are read in order and the first failure stops the loop. One that does not hold a
    // single number counts as Missing; one that does but fails ReadNumber is Unusable, with its
    // name in the fault.
    for (const auto& [name, value] : numbers)
        if (!ReadNumber(file, projection, name, *value)) {
            if (!HoldsOneNumber(file, projection, name)) return TGridRead::Missing;
            fault = std::string("its ") + name + " is not a finite number";
            return TGridRead::Unusable;
        }
    // Only the three lengths are tested here; longitude_of_projection_origin is accepted as read.
    if (grid.PerspectiveHeight > 0 && grid.SemiMajorAxis > 0 && grid.SemiMinorAxis > 0) return TGridRead::Read;
    fault = "its Earth's semi-axes and height are not all above 0";
    return TGridRead::Unusable;
}

TGridRead ReadScanAxis(int file, const char* name, std::size_t length, TScanAxis& axis, std::string& fault) {
    int variable = 0, dimensionCount = 0, dimension = 0, expected = 0;
    // The variable must share its name with a dimension, be one-dimensional over that same
    // dimension, and have exactly `length` values, which must be above 0.
    if (nc_inq_varid(file, name, &variable) != NC_NOERR || nc_inq_dimid(file, name, &expected) != NC_NOERR)
        return TGridRead::Missing;
    if (nc_inq_varndims(file, variable, &dimensionCount) != NC_NOERR || dimensionCount != 1) return TGridRead::Missing;
    if (nc_inq_vardimid(file, variable, &dimension) != NC_NOERR || dimension != expected) return TGridRead::Missing;
    std::size_t stored = 0;
    if (nc_inq_dimlen(file, dimension, &stored) != NC_NOERR || stored != length || length == 0)
        return TGridRead::Missing;
    axis.Stored.assign(length, 0.0);
    if (nc_get_var_double(file, variable, axis.Stored.data()) != NC_NOERR) return TGridRead::Missing;
    // The defaults are reset before reading, so an absent scale_factor leaves 1 and an absent
    // add_offset leaves 0.
    axis.Scale = 1.0;
    axis.Offset = 0.0;
    axis.Scaled = ReadNumber(file, variable, "scale_factor", axis.Scale);
    const bool offset = ReadNumber(file, variable, "add_offset", axis.Offset);
    // Both factors follow the projection's rule, scale_factor checked first: an absent one is
    // fine, but one holding a number that cannot be read is a named fault.
    for (const auto& [attribute, read] : {std::pair<const char*, bool>{"scale_factor", axis.Scaled}, {"add_offset", offset}})
        if (!read && HoldsOneNumber(file, variable, attribute)) {
            fault = std::string("the ") + attribute + " of " + name + " is not a finite number";
            return TGridRead::Unusable;
        }
    return TGridRead::Read;
}

TGridRead ReadScanAngles(int file, const char* name, std::size_t length, std::vector<double>& angles,
                         std::string& fault) {
    TScanAxis axis;
    const TGridRead read = ReadScanAxis(file, name, length, axis, fault);
    if (read != TGridRead::Read) return read;
    angles = axis.Angles();
    // The finite check runs after scaling, so it also catches a stored value times a factor that
    // overflows to infinity.
    for (double angle : angles)
        if (!std::isfinite(angle)) {
            fault = std::string("its ") + name + " scan angles are not finite numbers";
            return TGridRead::Unusable;
        }
    return TGridRead::Read;
}
