/*
 * Works out the fit scale, the power-of-two zoom steps, scaled sizes and labels for a picture
 * view. The steps search powers of two, up from 2^-20 or down from MostZoom, and compare with
 * Tolerance so that a scale equal to a power counts as on it; zooming out stops at fit.
 */
#include "ui/ZoomSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Scales closer than this count as equal, so that a power of two reached by division is one.
constexpr double Tolerance = 1e-9;

}  // namespace

double FitScale(int width, int height, int boxWidth, int boxHeight) {
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return 1.0;
    return std::min({1.0, static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height});
}

double ZoomInStep(double scale) {
    double step = 1.0 / 1024 / 1024;
    while (step <= scale * (1 + Tolerance) && step < MostZoom) step *= 2;
    return std::max(std::min(step, MostZoom), std::min(scale, MostZoom));
}

double ZoomOutStep(double scale, double fit) {
    double step = MostZoom;
    while (step >= scale * (1 - Tolerance) && step > fit) step /= 2;
    return std::max(step, std::min(fit, scale));
}

int ScaledSize(int size, double scale) {
    if (size <= 0) return 0;
    // The 1e-6 keeps a product that lands just above a whole number, such as 300.0000001, from
    // rounding up to 301.
    return std::max(1, static_cast<int>(std::ceil(size * scale - 1e-6)));
}

std::string ZoomLabel(double scale) {
    char text[32];
    if (scale >= 1) {
        std::snprintf(text, sizeof text, "%.0f:1", scale);
        return text;
    }
    // One decimal, none when it is 0.
    std::snprintf(text, sizeof text, "1:%.1f", 1 / scale);
    std::string label = text;
    if (label.size() > 2 && label.compare(label.size() - 2, 2, ".0") == 0) label.resize(label.size() - 2);
    return label;
}
