#pragma once

// The one place the names of the outputs are made: the grey picture in each format (.jpg, .png,
// .tif), the enhanced JPEGs (..._DvorakBD.jpg), the scan's true colour
// (..._TrueColour_..._sSCANSTART.jpg), and where each goes: beside its input, or under its bare
// name in the folder asked for. An animation's name is the user's own.

#include <string>

// The input's path with its extension (if any) replaced by `extension` (".jpg", ".png", ".tif").
std::string PictureName(const std::string& input, const std::string& extension);
inline std::string JpegName(const std::string& input) { return PictureName(input, ".jpg"); }

// The input's JPEG name with "_WORD" before ".jpg", such as ..._DvorakBD.jpg.
std::string EnhancedName(const std::string& input, const std::string& productWord);

// A scan's true-colour name from the bare name of one of its band files: the band replaced by
// "_TrueColour" and the end and creation times dropped, such as
// OR_ABI-L1b-RadM1-M6_TrueColour_G17_s20193351027275.jpg; the band file's JPEG name where the
// name is not of that form.
std::string TrueColourName(const std::string& bandFileName);

// `name` (a path or a bare name) placed: into `folder` under its bare name, or, with no folder,
// where `name` already says, or beside `besides` when it is bare.
std::string PlaceOutput(const std::string& name, const std::string& folder, const std::string& beside = {});
