/*
 * Emulates GDI palette and bitmap handles with one process-wide map from handle numbers to
 * objects, guarded by a single mutex. A palette entry holds its own copy of the colours. A bitmap
 * entry only points at a TDibSource that describes itself when asked, so the table never owns a
 * bitmap. The palette calls refuse bitmap handles and UnregisterDibSource ignores palettes, so
 * each kind is released only by its own call.
 */
#include "platform/Gdi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// One table for every object a handle may stand for: a palette's entries or a bitmap that
// describes its pixel memory.
struct TGdiObject {
    std::vector<PALETTEENTRY> entries;
    const TDibSource* dib = nullptr;
};

struct TGdiTable {
    std::mutex lock;
    std::map<HGDIOBJ, TGdiObject> objects;
    // Handles count up from 1 and are never reused, so 0 stays free to mean none; a deleted handle
    // simply stops being found.
    HGDIOBJ next = 1;

    HGDIOBJ Add(TGdiObject object) {
        std::lock_guard<std::mutex> guard(lock);
        const HGDIOBJ handle = next++;
        objects.emplace(handle, std::move(object));
        return handle;
    }
};

TGdiTable& Table() {
    static TGdiTable table;
    return table;
}

}  // namespace

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    // Only version 0x300 records with at least one entry are accepted; anything else yields handle
    // 0.
    if (palette == nullptr || palette->palVersion != 0x300 || palette->palNumEntries == 0) return 0;
    TGdiObject object;
    const PALETTEENTRY* first = palette->palPalEntry;
    object.entries.assign(first, first + palette->palNumEntries);
    return Table().Add(std::move(object));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto found = table.objects.find(palette);
    if (found == table.objects.end() || found->second.dib != nullptr) return 0;
    const std::vector<PALETTEENTRY>& held = found->second.entries;
    // Without a buffer the call tells how many entries the palette has.
    if (entries == nullptr) return static_cast<UINT>(held.size());
    if (start >= held.size()) return 0;
    // The count is clamped to the entries past start: a palette of 16 asked for 10 from index 12
    // copies 4.
    const size_t copied = std::min<size_t>(count, held.size() - start);
    std::memcpy(entries, held.data() + start, copied * sizeof(PALETTEENTRY));
    return static_cast<UINT>(copied);
}

bool DeleteObject(HGDIOBJ object) {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto found = table.objects.find(object);
    if (found == table.objects.end() || found->second.dib != nullptr) return false;
    table.objects.erase(found);
    return true;
}

int GetObject(HGDIOBJ object, int size, void* buffer) {
    if (buffer == nullptr || size <= 0) return 0;
    TGdiTable& table = Table();
    std::unique_lock<std::mutex> guard(table.lock);
    const auto found = table.objects.find(object);
    if (found == table.objects.end()) return 0;
    if (found->second.dib == nullptr) {
        // A palette answers with its entry count.
        if (size < static_cast<int>(sizeof(WORD))) return 0;
        const WORD count = static_cast<WORD>(found->second.entries.size());
        std::memcpy(buffer, &count, sizeof count);
        return sizeof count;
    }
    const TDibSource* source = found->second.dib;
    // The lock is released before the bitmap is asked, so DescribeDib runs outside the table lock.
    guard.unlock();
    DIBSECTION section;
    // Zeroed first, so fields DescribeDib leaves alone, such as dshSection, dsOffset and the
    // resolution fields, read as 0.
    std::memset(&section, 0, sizeof section);
    source->DescribeDib(section);
    if (size >= static_cast<int>(sizeof(DIBSECTION))) {
        std::memcpy(buffer, &section, sizeof section);
        return sizeof section;
    }
    if (size >= static_cast<int>(sizeof(BITMAP))) {
        std::memcpy(buffer, &section.dsBm, sizeof section.dsBm);
        return sizeof section.dsBm;
    }
    return 0;
}

HBITMAP RegisterDibSource(const TDibSource* source) {
    if (source == nullptr) return 0;
    TGdiObject object;
    object.dib = source;
    return Table().Add(std::move(object));
}

void UnregisterDibSource(HBITMAP handle) {
    TGdiTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto found = table.objects.find(handle);
    // Only bitmap entries are removed; a palette handle passed here is left in place.
    if (found != table.objects.end() && found->second.dib != nullptr) table.objects.erase(found);
}
