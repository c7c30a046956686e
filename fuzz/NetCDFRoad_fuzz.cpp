// The conversion road of one file up to the display bitmap, on arbitrary file bytes: TNetCDF's Open,
// SelectVariable("Rad") and ReadData, then the display table and the fill. Each input is read twice,
// under a full-disk infrared band name (band 13: the grey table) and a visible one (band 2: the
// stretch), since the band decides which way the road takes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/DisplayTable.h"
#include "bitmap/BMPExtImage.h"
#include "fuzz/FuzzFile.h"
#include "netcdf/NetCDFclass.h"

namespace {

void Convert(const std::string& path) {
    TNetCDF netcdf;
    netcdf.Open(path);
    netcdf.SelectVariable("Rad");
    const int width = netcdf.Width();
    const int height = netcdf.Height();
    if (width < 0 || height < 0) __builtin_trap();  // the reader promises a size or 0
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (count > FuzzLargestPicture) return;

    // Exactly the picture's room, zeroed, as the road reserves it: any write past it is caught.
    std::vector<int16_t> samples(static_cast<std::size_t>(count));
    if (!netcdf.ReadData(samples.data()) && count != 0) return;

    TExtBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    ForceGreyPalette(bitmap);
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    static TDisplayTable table;
    BuildDisplayTable(netcdf.BandIndex(), samples.data(), width, height, netcdf.GreyTable().data(), table);
    FillDisplayBitmap(samples.data(), width, height, table, bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Convert(WriteFuzzFile("OR_ABI-L1b-RadF-M3C13_G16_s20200010000000_e20200010000000_c20200010000000.nc", data, size));
    Convert(WriteFuzzFile("OR_ABI-L1b-RadF-M3C02_G16_s20200010000000_e20200010000000_c20200010000000.nc", data, size));
    return 0;
}
