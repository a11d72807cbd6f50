#pragma once

// libjpeg glue used by TJPEGImage: error, source and destination managers, and the guard
// that turns libjpeg's fatal errors into EJPEG without unwinding through libjpeg's frames.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h uses FILE without including <stdio.h>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/JpegFloatDct.h"
#include "imaging/JpegImage.h"

namespace brenvik::jpeg {

// libjpeg reads and writes the datastream in blocks of this many bytes.
inline constexpr std::size_t kBlockBytes = 4096;

// Error manager: warnings and trace messages are dropped; a fatal error jumps back to the
// innermost RunGuarded, which releases the libjpeg object and reports the message code.
struct ErrorManager {
    jpeg_error_mgr pub;  // first member: libjpeg hands us &pub as cinfo->err
    std::jmp_buf jump;
};

// libjpeg's own text for the message the manager recorded ("Premature end of JPEG file").
std::string Description(const jpeg_error_mgr& errors);

// Fills in the manager and returns the pointer to give libjpeg as cinfo->err.
jpeg_error_mgr* InitErrorManager(ErrorManager& manager);

// The message code reported to the user for this library's code. The codes users meet
// keep the numbers of libjpeg release 6b, which later releases renumbered.
int ReportedCode(int libraryCode);

// A progressive datastream may hold any number of scans, and each scan passes over the whole
// picture: a small hostile file of thousands of scans would keep the decoder busy for hours.
// Real files have a few dozen at most.
inline constexpr int kMaxScans = 1000;

// Progress monitor that stops decoding past kMaxScans scans.
struct ScanLimit {
    jpeg_progress_mgr pub;  // first member
};

void AttachScanLimit(jpeg_decompress_struct& info, ScanLimit& limit);

// Source manager over a datastream held in memory.
struct MemorySource {
    jpeg_source_mgr pub;  // first member
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;  // bytes handed to libjpeg so far
};

void AttachSource(jpeg_decompress_struct& info, MemorySource& source, const std::uint8_t* data,
                  std::size_t size);

// Destination manager appending to a byte vector.
struct VectorDestination {
    jpeg_destination_mgr pub;  // first member
    ByteBuffer* output;
    JOCTET block[kBlockBytes];
};

void AttachDestination(jpeg_compress_struct& info, VectorDestination& destination,
                       ByteBuffer& output);

// Runs call() with the error manager's jump target set. Returns false when libjpeg raised
// a fatal error; the object has then been destroyed. Everything between this frame and
// libjpeg's error_exit is skipped by longjmp, so this function and the calls it runs keep
// only trivially destructible locals, and no C++ exception is ever thrown from here.
template <typename Call>
[[nodiscard]] bool RunGuarded(j_common_ptr object, ErrorManager& errors, Call& call) {
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy(object);
        return false;
    }
    call();
    return true;
}

// RunGuarded, then EJPEG with the reported code from this (ordinary C++) frame.
template <typename Call>
void CallLibjpeg(j_common_ptr object, ErrorManager& errors, Call&& call) {
    if (!RunGuarded(object, errors, call)) {
        throw EJPEG(ReportedCode(errors.pub.msg_code), Description(errors.pub));
    }
}

// Owns a decompressor reading from memory; the data must outlive it.
class Decompressor {
  public:
    Decompressor(const std::uint8_t* data, std::size_t size);
    ~Decompressor() { jpeg_destroy_decompress(&info_); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct& Info() { return info_; }
    template <typename Step>
    void Call(Step&& call) {
        CallLibjpeg(reinterpret_cast<j_common_ptr>(&info_), errors_, call);
    }
    // jpeg_start_decompress, with the float DCT the same on every machine (JpegFloatDct.h).
    void Start() {
        Call([this] { StartDecompressWithFloatDct(info_, dct_); });
    }

  private:
    jpeg_decompress_struct info_{};
    ErrorManager errors_{};
    MemorySource source_{};
    ScanLimit scanLimit_{};
    FloatDctState dct_{};
};

// Owns a compressor appending to output.
class Compressor {
  public:
    explicit Compressor(ByteBuffer& output);
    ~Compressor() { jpeg_destroy_compress(&info_); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    jpeg_compress_struct& Info() { return info_; }
    template <typename Step>
    void Call(Step&& call) {
        CallLibjpeg(reinterpret_cast<j_common_ptr>(&info_), errors_, call);
    }
    // jpeg_start_compress writing all tables, with the float DCT the same on every machine
    // (JpegFloatDct.h).
    void Start() {
        Call([this] {
            jpeg_start_compress(&info_, TRUE);
            UseFloatDct(info_, dct_);
        });
    }

  private:
    jpeg_compress_struct info_{};
    ErrorManager errors_{};
    VectorDestination destination_{};
    FloatDctState dct_{};
};

}  // namespace brenvik::jpeg
