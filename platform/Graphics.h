#pragma once

// Graphic classes in the manner of a desktop class library: a graphic with a virtual
// constructor, a device-independent bitmap, and a picture that owns one graphic and knows which
// class reads which file extension.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "system/Memory.h"
#include "platform/Streams.h"

class TGraphic;

// A class reference for graphics: makes a new, empty object of its class through the class's
// constructor without arguments. One object of it exists per class (see ClassOf).
class TGraphicClass {
public:
    virtual ~TGraphicClass() = default;
    virtual TGraphic* Create() const = 0;
    virtual const char* ClassName() const = 0;
};

template <class T>
class TGraphicClassOf : public TGraphicClass {
public:
    explicit TGraphicClassOf(const char* name) : name_(name) {}
    TGraphic* Create() const override { return new T(); }
    const char* ClassName() const override { return name_; }

private:
    const char* name_;
};

// Declares, inside a graphic class, the class reference and the virtual that returns it.
#define SKYVANE_GRAPHIC_CLASS(Class)                                   \
public:                                                                \
    static const TGraphicClass& StaticClass() {                        \
        static const TGraphicClassOf<Class> reference(#Class);         \
        return reference;                                              \
    }                                                                  \
    const TGraphicClass& ClassType() const override { return StaticClass(); }

class TGraphic {
public:
    TGraphic() = default;
    virtual ~TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;

    virtual const TGraphicClass& ClassType() const = 0;

    // Copies the content of another graphic; raises EInvalidOperation when it cannot.
    virtual void Assign(const TGraphic& source) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Reads the file through LoadFromStream.
    virtual void LoadFromFile(const std::string& fileName);
    // Creates or replaces the file and writes the graphic into it through SaveToStream.
    virtual void SaveToFile(const std::string& fileName);

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int width) = 0;
    virtual void SetHeight(int height) = 0;
    virtual bool Empty() const { return Width() == 0 || Height() == 0; }

    bool Modified() const { return modified_; }
    // Setting true sends the change notice (Changed); setting false only clears the flag.
    void SetModified(bool modified);

    // The owner's change notice, called by Changed.
    std::function<void(TGraphic&)> OnChange;

protected:
    // Marks the graphic modified and notifies the owner.
    virtual void Changed();

private:
    bool modified_ = false;
};

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

// A device-independent bitmap, stored like a DIB section: rows bottom-up in memory, each padded
// to a multiple of 4 bytes. ScanLine(0) is the top row of the picture.
class TBitmap : public TGraphic, private TDibSource {
    SKYVANE_GRAPHIC_CLASS(TBitmap)
public:
    TBitmap();
    ~TBitmap() override;

    void Assign(const TGraphic& source) override;
    // The base BMP reader.
    void LoadFromStream(TStream& stream) override;
    // The BMP writer.
    void SaveToStream(TStream& stream) override;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Sizes keep the pixels that still fit; new pixels are 0. Negative sizes are
    // EInvalidOperation; a picture too large to hold is EOutOfMemory.
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return pixelFormat_; }
    // Switching format resets the pixels to 0; a format of 8 bits or fewer gets the default
    // colour palette of that depth (not a grey ramp).
    void SetPixelFormat(TPixelFormat format);

    // Address of picture row `row` (0 at the top); EInvalidOperation outside 0..Height-1.
    uint8_t* ScanLine(int row);
    const uint8_t* ScanLine(int row) const;
    // Bytes per stored row, padding included.
    int RowBytes() const;

    // The palette handle the bitmap owns; 0 when it has none.
    HPALETTE Palette() const { return palette_; }
    // Takes ownership of `palette`, releases the former one and rewrites the colour table from
    // the new palette (0 leaves the bitmap without a palette). Sends no change notice of its own:
    // the caller marks the bitmap Modified when the change is to be seen.
    void SetPalette(HPALETTE palette);
    // The colour table the pixels index. For formats of 8 bits or fewer it always has one entry
    // per pixel value (2, 16 or 256; entries the palette lacks are black, and a bitmap without
    // a palette has the default colours of its depth); for deeper formats it holds the palette's
    // entries, if any, which the BMP writer stores as the file's colour table.
    const std::vector<RGBQUAD>& ColorTable() const { return colorTable_; }
    // Bits per stored pixel: 1, 4, 8, 16, 24 or 32 (pfDevice is kept as 32).
    int BitsPerPixel() const;

    // A handle for GetObject, which describes the pixel memory as a DIBSECTION.
    HBITMAP Handle() const { return handle_; }

private:
    // Zeroed pixel memory: the pages of a large picture are only touched when used.
    using TBits = TZeroedMemory<uint8_t>;

    void DescribeDib(DIBSECTION& section) const override;
    void Resize(int width, int height);
    void RewriteColorTable();

    TPixelFormat pixelFormat_ = pfDevice;
    int width_ = 0;
    int height_ = 0;
    TBits bits_;
    std::vector<RGBQUAD> colorTable_;
    HPALETTE palette_ = 0;
    HBITMAP handle_ = 0;
};

// Owns at most one graphic. Assigning a graphic gives the picture its own copy, made through the
// graphic's class reference and then Assign. The format registry maps a file extension to the
// class that reads it.
class TPicture {
public:
    TPicture();
    ~TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    TGraphic* Graphic() const { return graphic_.get(); }
    // Replaces the graphic by a copy of `source` (none when null).
    void Assign(const TGraphic* source);
    void SetGraphic(const TGraphic* source) { Assign(source); }
    // The graphic as a bitmap; when it is not one, it is replaced by a new, empty TBitmap.
    TBitmap* Bitmap();
    int Width() const;
    int Height() const;

    // Reads the file with the class registered for its extension (letter case ignored);
    // EInvalidGraphic "Unknown picture file extension (.ext)" when there is none.
    void LoadFromFile(const std::string& fileName);

    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   const TGraphicClass& graphicClass);
    // Removes every extension that the class serves.
    static void UnregisterGraphicClass(const TGraphicClass& graphicClass);
    // The class registered for the extension (without the dot), or null.
    static const TGraphicClass* FileFormat(const std::string& extension);

    // Called after the graphic was replaced or reported a change.
    std::function<void(TPicture&)> OnChange;

private:
    void Adopt(std::unique_ptr<TGraphic> graphic);
    void NotifyChange();

    std::unique_ptr<TGraphic> graphic_;
};
