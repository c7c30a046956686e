// The conversion road of one file up to the display bitmap, on arbitrary file bytes: TNetCDF's Open,
// SelectVariable("Rad") and ReadData into the reserved samples, then the display table and the fill
// into a TExtBitmap, through the road's own steps. Each input is read twice, under a full-disk
// infrared band name (band 13: the grey table) and a visible one (band 2: the stretch), since the
// band decides which way the road takes. The file is opened in-process without the road's probe,
// which would start a process for every input: fuzz/run.sh goes on past the libraries' crashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bitmap/BMPExtImage.h"
#include "fuzz/FuzzFile.h"
#include "netcdf/NetCDFclass.h"
#include "platform/Errors.h"
#include "road/Conversion.h"

namespace {

void Convert(const std::string& path) {
    TNetCDF netcdf;
    netcdf.Open(path);
    netcdf.SelectVariable("Rad");
    const int width = netcdf.Width();
    const int height = netcdf.Height();
    if (width < 0 || height < 0) __builtin_trap();  // the reader promises a size or 0
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > FuzzLargestPicture) return;

    TExtBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    try {
        CheckSamplesReadable(netcdf);
        TSampleBuffer samples = ReserveSamples(width, height);
        PrepareDisplayBitmap(bitmap, width, height);
        ReadSamples(netcdf, samples.get());
        RenderSamples(netcdf.BandIndex(), samples.get(), width, height, BuiltGreyTable(netcdf), bitmap);
    } catch (const EReadError&) {
        return;  // the road's refusal of a file it cannot read; anything else thrown is a finding
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Convert(WriteFuzzFile("OR_ABI-L1b-RadF-M3C13_G16_s20200010000000_e20200010000000_c20200010000000.nc", data, size));
    Convert(WriteFuzzFile("OR_ABI-L1b-RadF-M3C02_G16_s20200010000000_e20200010000000_c20200010000000.nc", data, size));
    return 0;
}
