#pragma once

// The zoom scales a picture view steps through, as screen pixels per picture pixel: powers of two
// from 8:1 down to the scale that fits the picture in its box.

#include <string>

// The largest scale steps go up to: picture pixels as blocks of 8 x 8.
constexpr double MostZoom = 8.0;

// The scale at which a picture of width x height fits in a box of boxWidth x boxHeight; never
// above 1, as a picture that fits at 1:1 is shown at 1:1. 1 for an empty picture or box.
double FitScale(int width, int height, int boxWidth, int boxHeight);

// The next step in from `scale`: the smallest power of two above it, at most MostZoom.
double ZoomInStep(double scale);
// The next step out: the largest power of two below `scale`, or `fit` when that one is smaller
// than `fit`; never below `fit`.
double ZoomOutStep(double scale, double fit);

// The size of one side of `size` picture pixels at `scale`: rounded up, so that a pixel partly
// covered still shows, and at least 1 for a picture that has pixels.
int ScaledSize(int size, double scale);

// "1:4", "1:21.7", "2:1": one screen pixel to that many picture pixels, or the other way round.
std::string ZoomLabel(double scale);
