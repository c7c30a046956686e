#include "platform/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/Errors.h"
#include "system/FileSystem.h"

namespace {

constexpr int64_t kCopyChunk = 1 << 20;

[[noreturn]] void RaiseReadError() { throw EReadError("Stream read error"); }
[[noreturn]] void RaiseWriteError() { throw EWriteError("Stream write error"); }

}  // namespace

int64_t TStream::Position() { return Seek(0, TSeekOrigin::soCurrent); }

void TStream::SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

int64_t TStream::Size() {
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count < 0 || (count != 0 && Read(buffer, count) != count)) RaiseReadError();
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0 || (count != 0 && Write(buffer, count) != count)) RaiseWriteError();
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count < 0) RaiseReadError();
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // A source that cannot deliver the whole count fails before anything is written.
    if (source.Size() - source.Position() < count) RaiseReadError();
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(count, kCopyChunk)));
    for (int64_t left = count; left > 0;) {
        const int64_t step = std::min(left, kCopyChunk);
        source.ReadBuffer(chunk.data(), step);
        WriteBuffer(chunk.data(), step);
        left -= step;
    }
    return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = static_cast<int64_t>(bytes_.size());
    if (count <= 0 || position_ >= size) return 0;
    const int64_t step = std::min(count, size - position_);
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(step));
    position_ += step;
    return step;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const int64_t end = position_ + count;
    if (end > static_cast<int64_t>(bytes_.size())) SetSize(end);
    std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = position_;
    if (origin == TSeekOrigin::soEnd) base = static_cast<int64_t>(bytes_.size());
    const int64_t target = base + offset;
    if (target < 0) throw EStreamError("Stream seek error");
    position_ = target;
    return position_;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError("Stream size error");
    try {
        bytes_.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
    position_ = std::min(position_, size);
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t size = source.Size();
    std::vector<uint8_t> content;
    try {
        content.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    source.ReadBuffer(content.data(), size);
    bytes_.swap(content);
    position_ = 0;
}

void TMemoryStream::Clear() {
    std::vector<uint8_t>().swap(bytes_);
    position_ = 0;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) {
    const bool create = mode == TFileMode::fmCreate;
    file_ = std::fopen(fileName.c_str(), create ? "w+b" : "rb");
    if (file_ == nullptr) {
        const std::string reason = std::strerror(errno);
        throw EStreamError(std::string(create ? "Cannot create file \"" : "Cannot open file \"") +
                           fileName + "\". " + reason);
    }
    // Unbuffered, so that a failing write is seen by the Write that makes it and never lost in a
    // buffer that is flushed only when the file closes.
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

TFileStream::TFileStream(std::FILE* file) : file_(file), owned_(false) {
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

TFileStream::~TFileStream() {
    if (owned_) std::fclose(file_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), file_));
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = SEEK_SET;
    if (origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
    if (origin == TSeekOrigin::soEnd) whence = SEEK_END;
    if (!SeekFile(file_, offset, whence)) throw EStreamError("Stream seek error");
    return TellFile(file_);
}

void TFileStream::SetSize(int64_t size) {
    if (size < 0 || !TruncateFile(file_, size))
        throw EStreamError("Stream size error");
    if (Position() > size) SetPosition(size);
}
