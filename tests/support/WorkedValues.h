#pragma once

// Values a pixel reading must show, worked out here from the file and the published formulas and
// nothing of the program's own: counts and attributes read with netCDF-C directly, the brightness
// temperature by the inverse Planck function with the band's constants typed in, and latitude and
// longitude by the GOES-R Product User Guide's fixed-grid navigation equations.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <netcdf.h>

namespace worked {

// An open file for reading, closed when it goes.
class File {
public:
    explicit File(const std::string& path) {
        if (nc_open(path.c_str(), NC_NOWRITE, &id_) != NC_NOERR) throw std::runtime_error("cannot open " + path);
    }
    ~File() { nc_close(id_); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int Variable(const char* name) const {
        int variable = 0;
        if (nc_inq_varid(id_, name, &variable) != NC_NOERR) throw std::runtime_error(std::string("no ") + name);
        return variable;
    }
    // The raw count at `row`, `column` of "Rad", as an unsigned 16-bit number.
    uint16_t Count(int column, int row) const {
        const std::size_t start[2] = {static_cast<std::size_t>(row), static_cast<std::size_t>(column)};
        const std::size_t size[2] = {1, 1};
        short value = 0;
        if (nc_get_vara_short(id_, Variable("Rad"), start, size, &value) != NC_NOERR)
            throw std::runtime_error("cannot read Rad");
        return static_cast<uint16_t>(value);
    }
    double Attribute(const char* variable, const char* name) const {
        double value = 0;
        if (nc_get_att_double(id_, Variable(variable), name, &value) != NC_NOERR)
            throw std::runtime_error(std::string("no ") + variable + ":" + name);
        return value;
    }
    // As single precision, the way the file stores Rad's calibration.
    double FloatAttribute(const char* variable, const char* name) const {
        float value = 0;
        if (nc_get_att_float(id_, Variable(variable), name, &value) != NC_NOERR)
            throw std::runtime_error(std::string("no ") + variable + ":" + name);
        return value;
    }
    double Scalar(const char* variable) const {
        double value = 0;
        if (nc_get_var_double(id_, Variable(variable), &value) != NC_NOERR)
            throw std::runtime_error(std::string("cannot read ") + variable);
        return value;
    }
    // The scan angle in radians of element `index` of "x" or "y": stored value x scale + offset.
    double ScanAngle(const char* axis, int index) const {
        const std::size_t start = static_cast<std::size_t>(index);
        const std::size_t size = 1;
        double stored = 0;
        if (nc_get_vara_double(id_, Variable(axis), &start, &size, &stored) != NC_NOERR)
            throw std::runtime_error(std::string("cannot read ") + axis);
        double scale = 1, offset = 0;
        nc_get_att_double(id_, Variable(axis), "scale_factor", &scale);
        nc_get_att_double(id_, Variable(axis), "add_offset", &offset);
        return stored * scale + offset;
    }

private:
    int id_ = 0;
};

// ABI band 13's inverse Planck constants, as the GOES-R calibration publishes them.
struct Planck {
    double fk1, fk2, bc1, bc2;
};
constexpr Planck Band13{10736.4, 1389.86, 0.13445, 0.99955};

// A file's own inverse Planck coefficients: its scalar variables planck_fk1, fk2, bc1 and bc2.
inline Planck PlanckOf(const File& file) {
    return {file.Scalar("planck_fk1"), file.Scalar("planck_fk2"), file.Scalar("planck_bc1"), file.Scalar("planck_bc2")};
}

inline double BrightnessTemperature(const Planck& band, double radiance) {
    return (band.fk2 / std::log(band.fk1 / radiance + 1.0) - band.bc1) / band.bc2;
}

struct Projection {
    double H;     // perspective_point_height + semi_major_axis
    double req;   // semi_major_axis
    double rpol;  // semi_minor_axis
    double lambda0;  // longitude_of_projection_origin, radians
};

inline Projection ProjectionOf(const File& file) {
    const double height = file.Attribute("goes_imager_projection", "perspective_point_height");
    const double req = file.Attribute("goes_imager_projection", "semi_major_axis");
    const double rpol = file.Attribute("goes_imager_projection", "semi_minor_axis");
    const double lambda0 = file.Attribute("goes_imager_projection", "longitude_of_projection_origin");
    return {height + req, req, rpol, lambda0 * M_PI / 180.0};
}

// PUG 4.2.8.1: from scan angles x, y (radians) to geodetic latitude and longitude (degrees);
// false when the line of sight misses the Earth.
inline bool LatLonOf(const Projection& p, double x, double y, double& latitude, double& longitude) {
    const double a = std::pow(std::sin(x), 2) +
                     std::pow(std::cos(x), 2) * (std::pow(std::cos(y), 2) +
                                                 p.req * p.req / (p.rpol * p.rpol) * std::pow(std::sin(y), 2));
    const double b = -2 * p.H * std::cos(x) * std::cos(y);
    const double c = p.H * p.H - p.req * p.req;
    if (b * b - 4 * a * c < 0) return false;
    const double rs = (-b - std::sqrt(b * b - 4 * a * c)) / (2 * a);
    const double sx = rs * std::cos(x) * std::cos(y);
    const double sy = -rs * std::sin(x);
    const double sz = rs * std::cos(x) * std::sin(y);
    latitude = std::atan(p.req * p.req / (p.rpol * p.rpol) * sz / std::sqrt(std::pow(p.H - sx, 2) + sy * sy)) *
               180.0 / M_PI;
    longitude = (p.lambda0 - std::atan(sy / (p.H - sx))) * 180.0 / M_PI;
    return true;
}

// PUG 4.2.8.2: from geodetic latitude and longitude (degrees) to scan angles x, y (radians).
inline void ScanAnglesOf(const Projection& p, double latitude, double longitude, double& x, double& y) {
    const double phi = latitude * M_PI / 180.0;
    const double lambda = longitude * M_PI / 180.0;
    const double e = std::sqrt((p.req * p.req - p.rpol * p.rpol) / (p.req * p.req));
    const double phic = std::atan(p.rpol * p.rpol / (p.req * p.req) * std::tan(phi));
    const double rc = p.rpol / std::sqrt(1 - e * e * std::pow(std::cos(phic), 2));
    const double sx = p.H - rc * std::cos(phic) * std::cos(lambda - p.lambda0);
    const double sy = -rc * std::cos(phic) * std::sin(lambda - p.lambda0);
    const double sz = rc * std::sin(phic);
    y = std::atan(sz / sx);
    x = std::asin(-sy / std::sqrt(sx * sx + sy * sy + sz * sz));
}

}  // namespace worked
