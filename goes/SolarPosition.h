#pragma once

// Where the sun stands, by NOAA's General Solar Position Calculations (NOAA Global Monitoring
// Division, "General Solar Position Calculations", solareqns.PDF): the fractional year, the
// equation of time and the declination as Fourier series, the true solar time from UTC and the
// longitude, and the zenith angle from the hour angle.

// The sun at one moment: what the series give for it.
struct TSunPosition {
    double Declination = 0;     // radians
    double EquationOfTime = 0;  // minutes
    double UtcMinutes = 0;      // minutes since 00:00 UTC of the day
};

// The sun at `seconds` since 1970-01-01 00:00 UTC.
TSunPosition SunAt(double seconds);

// The cosine of the solar zenith angle at geodetic `latitude`, `longitude` (degrees, north and east
// positive).
double CosSolarZenith(const TSunPosition& sun, double latitude, double longitude);
