#include "sequence/SequenceFrame.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "netcdf/HDF5Storage.h"

#include "goes/BandChoice.h"
#include "platform/Errors.h"
#include "road/FailureCause.h"

bool TakeBandFromFile(TNetCDF& netcdf, const std::string& path) {
    return ChooseBand(netcdf, path, true).From == TBandFrom::BandId;
}

namespace {

// netCDF-C keeps global state without locks: one file at a time goes through it, whatever thread
// asks. The chunks' inflating inside a read still runs on the reader's own threads.
std::mutex LibraryInUse;

}  // namespace

TSequenceFrame ReadSequenceFrame(const std::string& path, bool bandFromFile, bool withSamples,
                                 const std::function<void(const TSequenceFrame&)>& beforeSamples) {
    // The probe runs in a child of its own: several at once, before the library's turn.
    TCheckedFile checked = CheckBeforeOpen(path);
    const TPinnedFile::TStamp stamp = checked.File.Stamp();
    const std::lock_guard<std::mutex> hold(LibraryInUse);
    // The libraries' errors are told as causes, never printed, on whichever thread reads.
    const QuietErrors quiet;
    auto netcdf = std::make_unique<TNetCDF>();
    if (!OpenChecked(*netcdf, std::move(checked))) throw std::runtime_error(netcdf->LastError());
    if (bandFromFile) TakeBandFromFile(*netcdf, path);
    if (!netcdf->SelectVariable("Rad")) throw std::runtime_error(netcdf->LastError());
    TSequenceFrame frame;
    frame.Path = path;
    frame.Stamp = stamp;
    frame.Width = netcdf->Width();
    frame.Height = netcdf->Height();
    frame.BandIndex = netcdf->BandIndex();
    frame.Longitude = netcdf->FLongitude;
    if (frame.Width == 0 || frame.Height == 0) throw std::runtime_error(EmptyImageCause(frame.Width, frame.Height));
    frame.GreyTableBuilt = netcdf->InfraredTableBuilt();
    frame.GreyTable = netcdf->GreyTable();
    auto unreadable = [&] {
        return std::runtime_error(netcdf->LastError().empty() ? "the data cannot be read" : netcdf->LastError());
    };
    if (beforeSamples) beforeSamples(frame);
    if (!netcdf->CheckStoredData()) throw unreadable();
    if (!withSamples) return frame;
    try {
        frame.Samples = ReserveSamples(frame.Width, frame.Height);
    } catch (const EOutOfMemory&) {
        throw std::runtime_error(OutOfMemoryCause(frame.Width, frame.Height));
    }
    try {
        ReadSamples(*netcdf, frame.Samples.get());
    } catch (const EReadError&) {
        throw unreadable();
    }
    return frame;
}
