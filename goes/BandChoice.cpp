#include "goes/BandChoice.h"

#include <cstdint>

namespace {

constexpr int FirstInfraredBand = 7;
constexpr int LastBand = 16;

}  // namespace

TBandChoice ChooseBand(TNetCDF& netcdf, const std::string& path, bool bandFromFile) {
    TBandChoice choice;
    if (TNetCDF::NameGivesBand(path)) {
        choice.From = TBandFrom::Name;
        return choice;
    }
    int band = 0;
    if (netcdf.ReadBandId(band) && band >= 1 && band <= LastBand) choice.FileBand = band;
    if (bandFromFile) {
        if (choice.FileBand != 0) {
            netcdf.SetBandIndex(static_cast<uint8_t>(choice.FileBand - 1));
            choice.From = TBandFrom::BandId;
        } else {
            choice.Note = "the file holds no usable band_id, so the band comes from the name";
        }
    } else if (choice.FileBand >= FirstInfraredBand) {
        choice.Note = "the file's band_id says infrared band " + std::to_string(choice.FileBand) +
                      "; --band-from-file converts it as that band";
    }
    return choice;
}
