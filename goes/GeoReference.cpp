/*
 * Works out a picture's extent in projection metres from the file's fixed grid, and writes the
 * projection as a PROJ string and as ESRI WKT text. ReadGeoReference reads the projection through
 * ReadProjection, then only the first and last scan angle of each axis. It widens these by half a
 * pixel so the edges bound whole pixels, not pixel centres. The text writers share ShortestDecimal
 * for every number.
 */
#include "goes/GeoReference.h"

#include <charconv>
#include <cmath>
#include <cstddef>

#include <netcdf.h>

#include "goes/FixedGridFile.h"

namespace {

double Round(double value, int decimals) {
    const double factor = std::pow(10.0, decimals);
    // Rounds to `decimals` places in the current rounding mode: Round(0.0000560000017, 6) gives
    // 0.000056.
    return std::nearbyint(value * factor) / factor;
}

// The first and last scan angle of the axis `name`, `length` long, in radians; `fault` names a
// scale_factor or add_offset that is there but unusable.
bool ReadEnds(int file, const char* name, int length, double& first, double& last, std::string& fault) {
    TScanAxis axis;
    // Fewer than two columns or rows fails, because the pixel step later divides by length - 1.
    if (length < 2 || ReadScanAxis(file, name, static_cast<std::size_t>(length), axis, fault) != TGridRead::Read)
        return false;
    double scale = axis.Scale, offset = axis.Offset;
    // satpy widens the single-precision factors through 6 decimals, so all resolutions agree.
    if (axis.Scaled && scale != 1.0) {
        scale = Round(scale, 6);
        offset = Round(offset, 6);
    }
    first = axis.Stored.front() * scale + offset;
    last = axis.Stored.back() * scale + offset;
    return std::isfinite(first) && std::isfinite(last);
}

}  // namespace

bool ReadGeoReference(int file, int width, int height, TGeoReference& place, std::string& why) {
    int projection = 0;
    if (nc_inq_varid(file, "goes_imager_projection", &projection) != NC_NOERR) {
        why = "the file has no fixed grid (no goes_imager_projection) to place the picture on";
        return false;
    }
    std::string fault;
    const TGridRead read = ReadProjection(file, place, fault);
    if (read == TGridRead::NotSweepX) {
        why = "its fixed grid does not sweep about x";
        return false;
    }
    // Missing and Unusable get the same message here and the fault from ReadProjection is not
    // shown. A semi-major axis below the semi-minor one also fails, which keeps EsriWkt's
    // flattening at 0 or above.
    if (read != TGridRead::Read || place.SemiMajorAxis < place.SemiMinorAxis) {
        why = "its goes_imager_projection lacks a usable height, ellipsoid or longitude";
        return false;
    }
    double xFirst = 0, xLast = 0, yFirst = 0, yLast = 0;
    // y is read only after x succeeds, so `fault` names the first axis whose factors failed.
    // Without a fault, the reason falls back to the span message.
    if (!ReadEnds(file, "x", width, xFirst, xLast, fault) || !ReadEnds(file, "y", height, yFirst, yLast, fault)) {
        why = !fault.empty() ? fault
                             : "its x and y scan angles do not span the " + std::to_string(width) + " x " +
                                   std::to_string(height) + " picture";
        return false;
    }
    // x must rise and y must fall from first value to last; the negated tests also reject NaN.
    if (!(xLast > xFirst) || !(yFirst > yLast)) {
        why = "its scan angles do not run west to east and north to south";
        return false;
    }
    // Half a pixel step: x running from -0.15 to 0.15 over 3 columns steps 0.15, so the half is
    // 0.075 and Left becomes h × -0.225.
    const double xHalf = (xLast - xFirst) / (width - 1) / 2.0;
    const double yHalf = (yFirst - yLast) / (height - 1) / 2.0;
    const double h = place.PerspectiveHeight;
    // Scan angle in radians times perspective height gives metres on the geostationary projection
    // plane, rounded to 6 decimals.
    place.Left = Round(h * (xFirst - xHalf), 6);
    place.Right = Round(h * (xLast + xHalf), 6);
    place.Bottom = Round(h * (yLast - yHalf), 6);
    place.Top = Round(h * (yFirst + yHalf), 6);
    return true;
}

std::string ShortestDecimal(double value) {
    char text[64];
    // std::to_chars without a format writes the shortest text that reads back as the same double,
    // and 64 characters hold any double.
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
    // Equal axes give flattening 0, written as an inverse of "0" rather than a division by zero.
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
