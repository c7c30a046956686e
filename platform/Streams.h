#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A byte stream with a position and a size. Read and Write move as far as they can and report
// how far; ReadBuffer, WriteBuffer and CopyFrom insist on the whole count.
class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to `count` bytes; a short read is not an error. Returns the bytes read.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes up to `count` bytes. Returns the bytes written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position and returns the new one. A position before 0 is an EStreamError.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(int64_t size) = 0;

    int64_t Position();
    void SetPosition(int64_t position);
    int64_t Size();

    // Reads exactly `count` bytes or raises EReadError "Stream read error".
    void ReadBuffer(void* buffer, int64_t count);
    // Writes exactly `count` bytes or raises EWriteError "Stream write error".
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies `count` bytes from the source's current position. A count of 0 copies the whole
    // source from its start. Raises EReadError when the source holds fewer bytes. Returns the count.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream held in memory.
class TMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Shortens or lengthens the content; the position is kept within it.
    void SetSize(int64_t size) override;

    // Takes over the whole content of `source`: sets its position to 0 and reads it to its end.
    // Afterwards this stream stands at position 0.
    void LoadFromStream(TStream& source);
    void Clear();
    const uint8_t* Memory() const { return bytes_.data(); }
    uint8_t* Memory() { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
};

enum class TFileMode { fmOpenRead, fmCreate };

// A stream on a file. fmOpenRead opens an existing file for reading; fmCreate creates the file
// or empties an existing one. Failure raises EStreamError naming the file.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, TFileMode mode);
    // A stream on a file that is already open; the stream leaves it open.
    explicit TFileStream(std::FILE* file);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

private:
    std::FILE* file_ = nullptr;
    bool owned_ = true;
};
