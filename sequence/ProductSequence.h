#pragma once

// The files of one product (satellite, sector and band, by the name's fields) as a sequence in
// time: the frames of a loop or an animation, and where stepping goes from one file. A file whose
// name does not give the fields is a product of its own.

#include <string>
#include <vector>

// `paths` ordered by their scan start, earliest first; equal starts keep the order of their bare
// names. Names without the fields go last, in the order of their bare names.
std::vector<std::string> OrderByScanStart(std::vector<std::string> paths);

// The files of the product of `path` in its folder (regular files with the same extension, so not
// the JPEGs beside them), ordered by scan start;
// `path` itself is among them, spelled as given. A name without the fields gives just itself. A
// folder that cannot be read gives just `path`.
std::vector<std::string> ProductFilesBeside(const std::string& path);

// The path of the product's file `steps` places on from `path` in `files` (negative: earlier),
// or empty when that lies beyond either end or `path` is not among them.
std::string SteppedFile(const std::vector<std::string>& files, const std::string& path, int steps);

// The first of `paths` (in their order) that is not of the first one's product; empty when all
// are one product. A name without the fields is never the product of another file.
std::string FirstOfAnotherProduct(const std::vector<std::string>& paths);
