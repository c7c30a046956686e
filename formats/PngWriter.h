#pragma once

// A lossless 8-bit greyscale or RGB PNG through libpng.

#include <cstdint>
#include <functional>
#include <string>

// Writes a `width` x `height` grey picture whose row `index` (0 at the top) `row` gives, asked for
// in order, to `target`, which it replaces only once complete. False, with errno set where the
// system gave a reason, when it cannot be written.
bool WriteGreyPng(const std::string& target, int width, int height, const std::function<const uint8_t*(int index)>& row);

// The same for a colour picture: row `index` gives `width` red, green and blue triples.
bool WriteRgbPng(const std::string& target, int width, int height, const std::function<const uint8_t*(int index)>& row);
