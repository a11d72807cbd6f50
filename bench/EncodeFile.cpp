// encode-file FORMAT QUALITY IN.png OUT: the writers as a command, for bench/encoders.py to
// hold against the libraries' own tools. Reads IN.png with the PNG reader, encodes it as
// FORMAT (png, webp or avif; QUALITY is ignored for png) and writes OUT as the program writes
// its outputs. Prints the processor time of that work in milliseconds, without the process's
// start.

#include <ctime>
#include <iostream>
#include <string>

#include "base/FileIo.h"
#include "imaging/PictureReader.h"
#include "imaging/PictureWriter.h"

namespace {

double ProcessorMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: encode-file png|webp|avif QUALITY IN.png OUT\n";
        return 2;
    }
    const std::string format = argv[1];
    const int quality = std::stoi(argv[2]);
    const std::string out = argv[4];
    try {
        const double start = ProcessorMilliseconds();
        const auto reader = brenvik::OpenPng(argv[3]);
        const brenvik::Bitmap picture = brenvik::DecodeToBitmap(*reader);
        const brenvik::OutputMetadata metadata{reader->Metadata().icc, {}, {}};
        const brenvik::ByteBuffer bytes =
            format == "png"    ? brenvik::EncodePng(picture, metadata, out)
            : format == "webp" ? brenvik::EncodeWebp(picture, quality, metadata, out)
                               : brenvik::EncodeAvif(picture, quality, metadata, out);
        brenvik::WriteFileAtomically(out, bytes.data(), bytes.size());
        std::cout << ProcessorMilliseconds() - start << "\n";
    } catch (const brenvik::Error& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
