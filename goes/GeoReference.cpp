#include "goes/GeoReference.h"

#include <charconv>
#include <cmath>
#include <cstddef>

#include <netcdf.h>

#include "goes/Attributes.h"

namespace {

bool ReadSweep(int file, int variable, std::string& sweep) {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(file, variable, "sweep_angle_axis", &type, &length) != NC_NOERR || type != NC_CHAR ||
        length == 0 || length > 16)
        return false;
    sweep.assign(length, '\0');
    if (nc_get_att_text(file, variable, "sweep_angle_axis", sweep.data()) != NC_NOERR) return false;
    while (!sweep.empty() && sweep.back() == '\0') sweep.pop_back();
    return true;
}

double Round(double value, int decimals) {
    const double factor = std::pow(10.0, decimals);
    return std::nearbyint(value * factor) / factor;
}

// The first and last scan angle of the axis `name`, `length` long, in radians.
bool ReadEnds(int file, const char* name, int length, double& first, double& last) {
    int variable = 0, dimensions = 0, dimension = 0, expected = 0;
    std::size_t stored = 0;
    if (nc_inq_varid(file, name, &variable) != NC_NOERR || nc_inq_dimid(file, name, &expected) != NC_NOERR) return false;
    if (nc_inq_varndims(file, variable, &dimensions) != NC_NOERR || dimensions != 1) return false;
    if (nc_inq_vardimid(file, variable, &dimension) != NC_NOERR || dimension != expected) return false;
    if (nc_inq_dimlen(file, dimension, &stored) != NC_NOERR || stored != static_cast<std::size_t>(length) || length < 2)
        return false;
    const std::size_t ends[2] = {0, stored - 1};
    double values[2] = {0, 0};
    for (int at = 0; at < 2; ++at) {
        const std::size_t count = 1;
        if (nc_get_vara_double(file, variable, &ends[at], &count, &values[at]) != NC_NOERR) return false;
    }
    double scale = 1.0, offset = 0.0;
    const bool scaled = ReadNumber(file, variable, "scale_factor", scale);
    ReadNumber(file, variable, "add_offset", offset);
    // satpy widens the single-precision factors through 6 decimals, so all resolutions agree.
    if (scaled && scale != 1.0) {
        scale = Round(scale, 6);
        offset = Round(offset, 6);
    }
    first = values[0] * scale + offset;
    last = values[1] * scale + offset;
    return std::isfinite(first) && std::isfinite(last);
}

}  // namespace

bool ReadGeoReference(int file, int width, int height, TGeoReference& place, std::string& why) {
    int projection = 0;
    std::string sweep;
    if (nc_inq_varid(file, "goes_imager_projection", &projection) != NC_NOERR) {
        why = "the file has no fixed grid (no goes_imager_projection) to place the picture on";
        return false;
    }
    if (!ReadNumber(file, projection, "perspective_point_height", place.PerspectiveHeight) ||
        !ReadNumber(file, projection, "semi_major_axis", place.SemiMajorAxis) ||
        !ReadNumber(file, projection, "semi_minor_axis", place.SemiMinorAxis) ||
        !ReadNumber(file, projection, "longitude_of_projection_origin", place.Longitude) ||
        place.PerspectiveHeight <= 0 || place.SemiMinorAxis <= 0 || place.SemiMajorAxis < place.SemiMinorAxis) {
        why = "its goes_imager_projection lacks a usable height, ellipsoid or longitude";
        return false;
    }
    if (!ReadSweep(file, projection, sweep) || sweep != "x") {
        why = "its fixed grid does not sweep about x";
        return false;
    }
    double xFirst = 0, xLast = 0, yFirst = 0, yLast = 0;
    if (!ReadEnds(file, "x", width, xFirst, xLast) || !ReadEnds(file, "y", height, yFirst, yLast)) {
        why = "its x and y scan angles do not span the " + std::to_string(width) + " x " + std::to_string(height) +
              " picture";
        return false;
    }
    if (!(xLast > xFirst) || !(yFirst > yLast)) {
        why = "its scan angles do not run west to east and north to south";
        return false;
    }
    const double xHalf = (xLast - xFirst) / (width - 1) / 2.0;
    const double yHalf = (yFirst - yLast) / (height - 1) / 2.0;
    const double h = place.PerspectiveHeight;
    place.Left = Round(h * (xFirst - xHalf), 6);
    place.Right = Round(h * (xLast + xHalf), 6);
    place.Bottom = Round(h * (yLast - yHalf), 6);
    place.Top = Round(h * (yFirst + yHalf), 6);
    return true;
}

std::string ShortestDecimal(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string ProjString(const TGeoReference& place) {
    return "+proj=geos +lon_0=" + ShortestDecimal(place.Longitude) + " +h=" + ShortestDecimal(place.PerspectiveHeight) +
           " +x_0=0 +y_0=0 +a=" + ShortestDecimal(place.SemiMajorAxis) + " +b=" +
           ShortestDecimal(place.SemiMinorAxis) + " +units=m +no_defs +sweep=x";
}

std::string EsriWkt(const TGeoReference& place) {
    const double flattening = (place.SemiMajorAxis - place.SemiMinorAxis) / place.SemiMajorAxis;
    const std::string inverse = flattening > 0 ? ShortestDecimal(1.0 / flattening) : "0";
    return "PROJCS[\"GOES ABI fixed grid\",GEOGCS[\"GOES ABI\",DATUM[\"GOES ABI\",SPHEROID[\"GOES ABI\"," +
           ShortestDecimal(place.SemiMajorAxis) + "," + inverse +
           "]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]]],"
           "PROJECTION[\"Geostationary_Satellite\"],PARAMETER[\"central_meridian\"," +
           ShortestDecimal(place.Longitude) + "],PARAMETER[\"satellite_height\"," +
           ShortestDecimal(place.PerspectiveHeight) +
           "],PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1,AUTHORITY[\"EPSG\","
           "\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],EXTENSION[\"PROJ4\",\"" +
           ProjString(place) + "\"]]";
}
