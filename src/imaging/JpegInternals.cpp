#include "imaging/JpegInternals.h"

#include <algorithm>
#include <iterator>
#include <new>

#include <jerror.h>

namespace brenvik::jpeg {

namespace {

void ErrorExit(j_common_ptr object) {
    auto* manager = reinterpret_cast<ErrorManager*>(object->err);
    std::longjmp(manager->jump, 1);
}

void DropMessage(j_common_ptr) {}
void DropLeveledMessage(j_common_ptr, int) {}
void FormatNothing(j_common_ptr, char* buffer) {
    buffer[0] = '\0';
}

void ResetErrors(j_common_ptr object) {
    object->err->msg_code = 0;
    object->err->num_warnings = 0;
}

void CheckScanCount(j_common_ptr object) {
    if (object->is_decompressor) {
        auto* info = reinterpret_cast<j_decompress_ptr>(object);
        if (info->input_scan_number > kMaxScans) {
            // Reported as the code for an impossible progression: no real file gets here.
            ERREXIT(info, JERR_BAD_PROGRESSION);
        }
    }
}

MemorySource& SourceOf(j_decompress_ptr info) {
    return *reinterpret_cast<MemorySource*>(info->src);
}

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info) {
    // A datastream that ends early is completed with an end-of-image marker, so a
    // truncated file decodes to its full size.
    static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
    MemorySource& source = SourceOf(info);
    const std::size_t remaining = source.size - source.position;
    if (remaining == 0) {
        if (source.position == 0) {
            ERREXIT(info, JERR_INPUT_EMPTY);
        }
        WARNMS(info, JWRN_JPEG_EOF);
        source.pub.next_input_byte = kEndOfImage;
        source.pub.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    const std::size_t block = std::min(remaining, kBlockBytes);
    source.pub.next_input_byte = source.data + source.position;
    source.pub.bytes_in_buffer = block;
    source.position += block;
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
    if (count <= 0) {
        return;
    }
    jpeg_source_mgr& pub = SourceOf(info).pub;
    auto left = static_cast<std::size_t>(count);
    while (left > pub.bytes_in_buffer) {
        left -= pub.bytes_in_buffer;
        FillInputBuffer(info);
    }
    pub.next_input_byte += left;
    pub.bytes_in_buffer -= left;
}

void TermSource(j_decompress_ptr) {}

VectorDestination& DestinationOf(j_compress_ptr info) {
    return *reinterpret_cast<VectorDestination*>(info->dest);
}

void StartBlock(VectorDestination& destination) {
    destination.pub.next_output_byte = destination.block;
    destination.pub.free_in_buffer = kBlockBytes;
}

// Appends the filled part of the block; false when memory ran out.
bool AppendBlock(VectorDestination& destination) {
    const std::size_t used = kBlockBytes - destination.pub.free_in_buffer;
    try {
        destination.output->insert(destination.output->end(), destination.block,
                                   destination.block + used);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void InitDestination(j_compress_ptr info) {
    StartBlock(DestinationOf(info));
}

boolean EmptyOutputBuffer(j_compress_ptr info) {
    VectorDestination& destination = DestinationOf(info);
    destination.pub.free_in_buffer = 0;  // libjpeg calls this with the whole block full
    if (!AppendBlock(destination)) {
        ERREXIT(info, JERR_FILE_WRITE);
    }
    StartBlock(destination);
    return TRUE;
}

void TermDestination(j_compress_ptr info) {
    if (!AppendBlock(DestinationOf(info))) {
        ERREXIT(info, JERR_FILE_WRITE);
    }
}

}  // namespace

jpeg_error_mgr* InitErrorManager(ErrorManager& manager) {
    jpeg_error_mgr& pub = manager.pub;
    jpeg_std_error(&pub);  // message tables, so msg_code values are this library's
    pub.error_exit = ErrorExit;
    pub.emit_message = DropLeveledMessage;
    pub.output_message = DropMessage;
    pub.format_message = FormatNothing;
    pub.reset_error_mgr = ResetErrors;
    pub.trace_level = 0;
    pub.msg_code = 0;
    pub.num_warnings = 0;
    return &pub;
}

std::string Description(const jpeg_error_mgr& errors) {
    // The standard manager's formatter, run on a copy that holds the recorded message.
    jpeg_error_mgr standard{};
    jpeg_std_error(&standard);
    standard.msg_code = errors.msg_code;
    standard.msg_parm = errors.msg_parm;
    jpeg_common_struct holder{};
    holder.err = &standard;
    char text[JMSG_LENGTH_MAX] = {};
    standard.format_message(&holder, text);
    return text;
}

int ReportedCode(int libraryCode) {
    // Release 6b numbers of the conditions a user meets; see jerror.h of that release.
    switch (libraryCode) {
        case JERR_BAD_PRECISION:
            return 15;
        case JERR_COMPONENT_COUNT:
            return 26;
        case JERR_EMPTY_IMAGE:
            return 32;
        case JERR_FILE_WRITE:
            return 37;
        case JERR_IMAGE_TOO_BIG:
            return 41;
        case JERR_INPUT_EMPTY:
            return 42;
        case JERR_NO_BACKING_STORE:
            // Working memory beyond the cap set in Decompressor: running out of memory.
            return 54;
        case JERR_NO_IMAGE:
            return 51;
        case JERR_NO_SOI:
            return 53;
        case JERR_SOF_DUPLICATE:
            return 58;
        case JERR_SOF_UNSUPPORTED:
            return 60;
        default:
            return libraryCode;
    }
}

void AttachScanLimit(jpeg_decompress_struct& info, ScanLimit& limit) {
    limit.pub.progress_monitor = CheckScanCount;
    info.progress = &limit.pub;
}

void AttachSource(jpeg_decompress_struct& info, MemorySource& source, const std::uint8_t* data,
                  std::size_t size) {
    source.data = data;
    source.size = size;
    source.position = 0;
    source.pub.init_source = InitSource;
    source.pub.fill_input_buffer = FillInputBuffer;
    source.pub.skip_input_data = SkipInputData;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
    source.pub.next_input_byte = nullptr;
    source.pub.bytes_in_buffer = 0;
    info.src = &source.pub;
}

void AttachDestination(jpeg_compress_struct& info, VectorDestination& destination,
                       ByteBuffer& output) {
    destination.output = &output;
    destination.pub.init_destination = InitDestination;
    destination.pub.empty_output_buffer = EmptyOutputBuffer;
    destination.pub.term_destination = TermDestination;
    info.dest = &destination.pub;
}

Decompressor::Decompressor(const std::uint8_t* data, std::size_t size) {
    info_.err = InitErrorManager(errors_);
    Call([this] { jpeg_create_decompress(&info_); });
    // A progressive or two-pass picture needs whole-picture buffers (coefficients, up to
    // twice the pixel block) whose size comes from the header alone, so a few hundred bytes
    // could claim gigabytes. libjpeg keeps those buffers within this cap and otherwise
    // fails with JERR_NO_BACKING_STORE before allocating them.
    info_.mem->max_memory_to_use = static_cast<long>(kMaxPixelBlockBytes);
    AttachSource(info_, source_, data, size);
    AttachScanLimit(info_, scanLimit_);
}

Compressor::Compressor(ByteBuffer& output) {
    info_.err = InitErrorManager(errors_);
    Call([this] { jpeg_create_compress(&info_); });
    AttachDestination(info_, destination_, output);
}

}  // namespace brenvik::jpeg
