/*
 * Turns UTC seconds into a year and a day of the year, evaluates NOAA's series for the sun's
 * declination and the equation of time, and leaves the place to CosSolarZenith. SunAt depends only
 * on the moment, so one result can serve every latitude and longitude of a picture.
 */
#include "goes/SolarPosition.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double SecondsPerDay = 86400.0;

bool LeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

TSunPosition SunAt(double seconds) {
    // floor puts negative seconds into the day before, so secondsOfDay stays within 0 to 86400.
    const double days = std::floor(seconds / SecondsPerDay);
    const double secondsOfDay = seconds - days * SecondsPerDay;
    // The year and the day of the year (1 on 1 January) of the day `days` after 1970-01-01.
    int64_t year = 1970;
    int64_t remaining = static_cast<int64_t>(days);
    while (remaining < 0) remaining += LeapYear(--year) ? 366 : 365;
    while (remaining >= (LeapYear(year) ? 366 : 365)) remaining -= LeapYear(year++) ? 366 : 365;
    const double dayOfYear = static_cast<double>(remaining + 1);
    const double daysInYear = LeapYear(year) ? 366.0 : 365.0;

    const double hour = secondsOfDay / 3600.0;
    // gamma is the fractional year in radians, with the hour measured from noon.
    const double gamma = 2.0 * Pi / daysInYear * (dayOfYear - 1.0 + (hour - 12.0) / 24.0);
    TSunPosition sun;
    sun.EquationOfTime = 229.18 * (0.000075 + 0.001868 * std::cos(gamma) - 0.032077 * std::sin(gamma) -
                                   0.014615 * std::cos(2 * gamma) - 0.040849 * std::sin(2 * gamma));
    sun.Declination = 0.006918 - 0.399912 * std::cos(gamma) + 0.070257 * std::sin(gamma) -
                      0.006758 * std::cos(2 * gamma) + 0.000907 * std::sin(2 * gamma) -
                      0.002697 * std::cos(3 * gamma) + 0.00148 * std::sin(3 * gamma);
    sun.UtcMinutes = secondsOfDay / 60.0;
    return sun;
}

double CosSolarZenith(const TSunPosition& sun, double latitude, double longitude) {
    // True solar time in minutes (UTC, so no time-zone term), then the hour angle in degrees.
    const double trueSolarTime = sun.UtcMinutes + sun.EquationOfTime + 4.0 * longitude;
    const double hourAngle = (trueSolarTime / 4.0 - 180.0) * Pi / 180.0;
    const double phi = latitude * Pi / 180.0;
    return std::sin(phi) * std::sin(sun.Declination) +
           std::cos(phi) * std::cos(sun.Declination) * std::cos(hourAngle);
}
