#include "imaging/Exif.h"

#include <libexif/exif-data.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-format.h>
#include <libexif/exif-mem.h>
#include <libexif/exif-utils.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace brenvik {

namespace {

// libexif reads EXIF only behind its "Exif\0\0" header, and writes it the same way.
constexpr unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// libexif's allocation is rejected beyond what a JPEG segment could hold many times over:
// the loader sizes entries from the data, but never beyond the bytes it is given.
constexpr std::size_t kMaxExifBytes = std::size_t{16} << 20;

struct MemUnref {
    void operator()(ExifMem* mem) const { exif_mem_unref(mem); }
};
struct DataUnref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using Mem = std::unique_ptr<ExifMem, MemUnref>;
using Data = std::unique_ptr<ExifData, DataUnref>;

// EXIF as stored, parsed with nothing added or dropped: libexif's defaults would drop tags it
// does not know and add the ones the standard requires, and rewrite maker notes.
struct ParsedExif {
    Mem mem;
    Data data;
};

bool HasTiffHeader(const std::vector<std::uint8_t>& exif) {
    return exif.size() >= 8 &&
           ((exif[0] == 'I' && exif[1] == 'I' && exif[2] == 0x2A && exif[3] == 0) ||
            (exif[0] == 'M' && exif[1] == 'M' && exif[2] == 0 && exif[3] == 0x2A));
}

bool HasEntries(const ExifData* data) {
    for (const ExifContent* content : data->ifd) {
        if (content != nullptr && content->count > 0) {
            return true;
        }
    }
    return false;
}

// Nothing when the bytes are not EXIF or hold no entry libexif could read.
ParsedExif Parse(const std::vector<std::uint8_t>& exif) {
    if (!HasTiffHeader(exif) || exif.size() > kMaxExifBytes) {
        return {};
    }
    ParsedExif parsed;
    parsed.mem.reset(exif_mem_new_default());
    if (!parsed.mem) {
        return {};
    }
    parsed.data.reset(exif_data_new_mem(parsed.mem.get()));
    if (!parsed.data) {
        return {};
    }
    ExifData* data = parsed.data.get();
    exif_data_unset_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(data, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    std::vector<unsigned char> withHeader(sizeof kExifHeader + exif.size());
    std::memcpy(withHeader.data(), kExifHeader, sizeof kExifHeader);
    std::memcpy(withHeader.data() + sizeof kExifHeader, exif.data(), exif.size());
    exif_data_load_data(data, withHeader.data(), static_cast<unsigned int>(withHeader.size()));
    if (!HasEntries(data)) {
        return {};
    }
    return parsed;
}

// A SHORT or LONG entry's first value; -1 when the entry holds none.
long IntegerValue(const ExifEntry* entry, ExifByteOrder order) {
    if (entry == nullptr || entry->components < 1 || entry->data == nullptr) {
        return -1;
    }
    if (entry->format == EXIF_FORMAT_SHORT && entry->size >= 2) {
        return exif_get_short(entry->data, order);
    }
    if (entry->format == EXIF_FORMAT_LONG && entry->size >= 4) {
        return static_cast<long>(exif_get_long(entry->data, order));
    }
    return -1;
}

// Sets a tag that is present to one value: a SHORT stays SHORT where the value fits, a LONG
// stays LONG, and anything else becomes one LONG.
void SetInteger(ExifData* data, ExifMem* mem, ExifIfd ifd, ExifTag tag, std::uint32_t value) {
    ExifContent* content = data->ifd[ifd];
    ExifEntry* entry = exif_content_get_entry(content, tag);
    if (entry == nullptr) {
        return;
    }
    const ExifByteOrder order = exif_data_get_byte_order(data);
    if (entry->format == EXIF_FORMAT_SHORT && entry->components == 1 && entry->size >= 2 &&
        value <= 0xFFFF) {
        exif_set_short(entry->data, order, static_cast<ExifShort>(value));
        return;
    }
    if (entry->format == EXIF_FORMAT_LONG && entry->components == 1 && entry->size >= 4) {
        exif_set_long(entry->data, order, value);
        return;
    }
    exif_content_remove_entry(content, entry);
    ExifEntry* fresh = exif_entry_new_mem(mem);
    if (fresh == nullptr) {
        return;
    }
    auto* bytes = static_cast<unsigned char*>(exif_mem_alloc(mem, 4));
    if (bytes != nullptr) {
        fresh->tag = tag;
        fresh->format = EXIF_FORMAT_LONG;
        fresh->components = 1;
        fresh->size = 4;
        fresh->data = bytes;
        exif_set_long(bytes, order, value);
        exif_content_add_entry(content, fresh);
    }
    exif_entry_unref(fresh);
}

void RemoveThumbnail(ExifData* data, ExifMem* mem) {
    ExifContent* ifd1 = data->ifd[EXIF_IFD_1];
    while (ifd1 != nullptr && ifd1->count > 0) {
        exif_content_remove_entry(ifd1, ifd1->entries[ifd1->count - 1]);
    }
    if (data->data != nullptr) {
        exif_mem_free(mem, data->data);
        data->data = nullptr;
    }
    data->size = 0;
}

}  // namespace

int ExifOrientation(const std::vector<std::uint8_t>& exif) {
    const ParsedExif parsed = Parse(exif);
    if (!parsed.data) {
        return 1;
    }
    ExifData* data = parsed.data.get();
    const long value =
        IntegerValue(exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION),
                     exif_data_get_byte_order(data));
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

std::vector<std::uint8_t> ExifForOutput(const std::vector<std::uint8_t>& exif, std::int32_t width,
                                        std::int32_t height, bool orientationApplied) {
    const ParsedExif parsed = Parse(exif);
    if (!parsed.data) {
        return {};
    }
    ExifData* data = parsed.data.get();
    ExifMem* mem = parsed.mem.get();
    if (orientationApplied) {
        SetInteger(data, mem, EXIF_IFD_0, EXIF_TAG_ORIENTATION, 1);
    }
    RemoveThumbnail(data, mem);
    const auto outputWidth = static_cast<std::uint32_t>(width);
    const auto outputHeight = static_cast<std::uint32_t>(height);
    SetInteger(data, mem, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, outputWidth);
    SetInteger(data, mem, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, outputHeight);
    SetInteger(data, mem, EXIF_IFD_0, EXIF_TAG_IMAGE_WIDTH, outputWidth);
    SetInteger(data, mem, EXIF_IFD_0, EXIF_TAG_IMAGE_LENGTH, outputHeight);

    unsigned char* saved = nullptr;
    unsigned int savedSize = 0;
    exif_data_save_data(data, &saved, &savedSize);
    std::vector<std::uint8_t> result;
    if (saved != nullptr && savedSize > sizeof kExifHeader &&
        std::memcmp(saved, kExifHeader, sizeof kExifHeader) == 0) {
        result.assign(saved + sizeof kExifHeader, saved + savedSize);
    }
    exif_mem_free(mem, saved);
    // libexif leaves out entries it cannot write: what is left must still be EXIF worth
    // carrying, with at least one entry.
    if (!Parse(result).data) {
        return {};
    }
    return result;
}

}  // namespace brenvik
