#pragma once

// Where libjpeg puts a file's bytes: buffers of 1 MB that a thread of its own writes into the file
// while the encoder fills the next, so that copying hundreds of megabytes into the file runs beside
// the encoding. Where no thread can be started, each buffer is written when it is full.
//
// A failed write does not stop libjpeg from inside the call, which may run on a Huffman coding
// thread (see ParallelHuffman.h), where jumping out of libjpeg is not possible: it is remembered, the
// rest of the output is dropped, and the thread that owns the compressor stops the encoding when it
// next looks, or at the end.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <jpeglib.h>

class TFileDestination {
public:
    explicit TFileDestination(std::FILE* file);
    // Ends the writing thread; what it had not written yet is dropped.
    ~TFileDestination();
    TFileDestination(const TFileDestination&) = delete;
    TFileDestination& operator=(const TFileDestination&) = delete;

    // Makes this the destination of `info`.
    void Attach(jpeg_compress_struct& info);

    // Whether a write has failed. Any thread may ask.
    bool Failed() const { return failed_; }
    // On the thread that owns the compressor, once a write has failed: stops libjpeg with
    // JERR_FILE_WRITE, errno set as the failed write left it.
    [[noreturn]] void Stop(j_compress_ptr info) const;

private:
    struct TManager {
        jpeg_destination_mgr base;  // first, so that the library's pointer is also this one
        TFileDestination* owner;
    };

    static void Start(j_compress_ptr info);
    static boolean Full(j_compress_ptr info);
    // Writes what is left, waits until everything is in the file and flushes it; stops libjpeg
    // with JERR_FILE_WRITE if any write failed. libjpeg calls it on the thread that owns the
    // compressor, after the coding has ended.
    static void Finish(j_compress_ptr info);

    // Gives the buffer being filled, `bytes` of it, to the writer and the encoder a free one.
    void HandOver(std::size_t bytes);
    JOCTET* Filling() { return buffers_[handed_ % buffers_.size()].get(); }
    void WriteBuffers();
    void Write(const JOCTET* bytes, std::size_t count);

    std::FILE* file_;
    TManager manager_{};
    // Left uninitialised, so that a small file touches only the memory it fills.
    std::vector<std::unique_ptr<JOCTET[]>> buffers_;
    std::vector<std::size_t> sizes_;
    std::atomic<bool> failed_{false};
    int error_ = 0;  // errno of the failed write, set before failed_
    uint64_t bytesWritten_ = 0;  // by the writer, and of those the ones whose disk writes were started
    uint64_t bytesStarted_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t handed_ = 0;   // buffers handed over; buffer k lies in buffers_[k % size]
    uint64_t written_ = 0;  // buffers written
    bool stopped_ = false;
    std::thread writer_;
};
