/*
 * Gives a libheif context HEVC and AV1 decoders that pass on the YCbCr samples unconverted, in an
 * image labelled RGB, and record each picture's colour description. Constructing a YcbcrDecoders
 * takes a slot, whose number is built into the plugin functions it registers; a decoder opened
 * through them finds its owner by that number. libheif then pushes an item's data and asks for the
 * image, which passes through HandOver and SetStreamNclx before Record notes it. Slots and the
 * thread count are shared by the whole process, while each owner guards its own picture list.
 */
#include "imaging/HeifDecoders.h"

#include <libheif/heif_plugin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <utility>

#include <dav1d/dav1d.h>
#include <libde265/de265.h>

#include "imaging/PictureReader.h"

namespace brenvik::heif {

namespace {

constexpr heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, "Success"};

// Read when an HEVC decoder is opened; 0 still gives that decoder one worker thread.
std::atomic<int> gDecoderThreads = 0;

// heif_error holds only a pointer to its message, so the text must be a literal or otherwise
// outlive the return.
heif_error PluginError(heif_suberror_code code = heif_suberror_Unspecified) {
    return {heif_error_Decoder_plugin_error, code, ""};
}

// libheif hands a decoder nothing but its own state, so each registration gets decoders of a
// slot of its own, whose functions know the slot and so the YcbcrDecoders to report to. A
// slot is held while its libheif context lives; more contexts than slots wait for one.
constexpr int kSlots = 64;
// Null marks a free slot. Entries change under gSlotsMutex, but the functions that open decoders
// read theirs without it, hence the atomics.
std::array<std::atomic<YcbcrDecoders*>, kSlots> gOwners{};
std::mutex gSlotsMutex;
std::condition_variable gSlotFreed;

// Finding a free slot and marking it happen under one lock, so two threads cannot take the same
// one. With all 64 taken it blocks until GiveSlot runs, so a thread must not hold them all and ask
// for another.
int TakeSlot(YcbcrDecoders* owner) {
    std::unique_lock lock(gSlotsMutex);
    for (;;) {
        for (int slot = 0; slot < kSlots; ++slot) {
            if (gOwners[slot].load() == nullptr) {
                gOwners[slot].store(owner);
                return slot;
            }
        }
        // Releases the lock while waiting. The scan starts over afterwards, because a wake-up can
        // be spurious or another thread may have taken the slot first.
        gSlotFreed.wait(lock);
    }
}

void GiveSlot(int slot) {
    {
        // Cleared under the lock, so a thread between its scan and its wait cannot miss the
        // change.
        std::lock_guard lock(gSlotsMutex);
        gOwners[slot].store(nullptr);
    }
    // One slot became free, so waking one waiter is enough.
    gSlotFreed.notify_one();
}

// Preferred to libheif's own decoders (priority 100 for libde265, 150 for dav1d).
constexpr int kPriority = 1000;

const char* Name() {
    return "YCbCr as decoded";
}

// --- A picture handed to libheif -------------------------------------------------------------

// One plane of a decoded picture: samples of bits bits (two bytes each beyond 8).
struct Plane {
    // Points into the decoder's own picture, so a Plane is usable only until that picture is
    // released.
    const std::uint8_t* data = nullptr;
    // In bytes from one row to the next, which may be more than the samples of a row take.
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;
};

// Copies a plane into a plane of libheif's image of the picture's full size, each sample
// repeated over the 2^shiftX by 2^shiftY pixels it stands for.
heif_error CopyPlane(heif_image* image, heif_channel channel, const Plane& from, int width,
                     int height, int bits, int shiftX, int shiftY) {
    // The source sample of the last pixel must exist. With width 5 and shiftX 1 it is sample 4 >>
    // 1 = 2, so a plane 3 samples wide passes and one of 2 is refused before anything is read.
    if (((width - 1) >> shiftX) >= from.width || ((height - 1) >> shiftY) >= from.height) {
        return PluginError(heif_suberror_Invalid_image_size);
    }
    heif_error error = heif_image_add_plane(image, channel, width, height, bits);
    if (error.code != heif_error_Ok) {
        return error;
    }
    int stride = 0;
    // libheif chooses the stride of its plane, which may differ from the source's, so the copy
    // goes row by row.
    std::uint8_t* to = heif_image_get_plane(image, channel, &stride);
    // 8 bits take 1 byte and 9 to 16 bits take 2: for 10 bits, 17 / 8 = 2.
    const int bytes = (bits + 7) / 8;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = from.data + from.stride * (y >> shiftY);
        std::uint8_t* target = to + static_cast<std::ptrdiff_t>(stride) * y;
        if (shiftX == 0) {
            std::memcpy(target, source, static_cast<std::size_t>(width) * bytes);
        } else if (bytes == 1) {
            for (int x = 0; x < width; ++x) {
                target[x] = source[x >> shiftX];
            }
        } else {
            for (int x = 0; x < width; ++x) {
                // Moves a two-byte sample as raw bytes, which keeps its byte order and asks
                // nothing of the alignment.
                std::memcpy(target + 2 * x, source + 2 * (x >> shiftX), 2);
            }
        }
    }
    return kOk;
}

// The picture as libheif's own decoders make it, monochrome as planes of Y, and YCbCr as
// R = Y, G = Cb, B = Cr at full size. chroma is libheif's (heif_chroma_420, ...).
heif_error HandOver(const Plane (&planes)[3], heif_chroma chroma, int bits, heif_image** out) {
    // The Y plane sets the size of the image; the chroma planes are stretched to it.
    const int width = planes[0].width;
    const int height = planes[0].height;
    const bool mono = chroma == heif_chroma_monochrome;
    heif_image* image = nullptr;
    heif_error error =
        heif_image_create(width, height, mono ? heif_colorspace_monochrome : heif_colorspace_RGB,
                          mono ? heif_chroma_monochrome : heif_chroma_444, &image);
    if (error.code != heif_error_Ok) {
        return error;
    }
    if (mono) {
        error = CopyPlane(image, heif_channel_Y, planes[0], width, height, bits, 0, 0);
    } else {
        // 4:2:0 halves both directions, 4:2:2 only the width, and 4:4:4 neither.
        const int shiftX = chroma == heif_chroma_444 ? 0 : 1;
        const int shiftY = chroma == heif_chroma_420 ? 1 : 0;
        error = CopyPlane(image, heif_channel_R, planes[0], width, height, bits, 0, 0);
        for (const auto& [channel, plane] :
             {std::pair{heif_channel_G, planes[1]}, std::pair{heif_channel_B, planes[2]}}) {
            if (error.code == heif_error_Ok) {
                error = CopyPlane(image, channel, plane, width, height, bits, shiftX, shiftY);
            }
        }
    }
    // The one place that releases the image after a failed copy. The caller's pointer is written
    // only on success, so it never points to a released image.
    if (error.code != heif_error_Ok) {
        heif_image_release(image);
        return error;
    }
    *out = image;
    return kOk;
}

// The stream's colour description set as libheif's decoders set it (unknown codes become
// "unspecified"), and returned as set.
Nclx SetStreamNclx(heif_image* image, int primaries, int transfer, int matrix, bool fullRange) {
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, static_cast<std::uint16_t>(primaries));
    heif_nclx_color_profile_set_transfer_characteristics(nclx,
                                                         static_cast<std::uint16_t>(transfer));
    heif_nclx_color_profile_set_matrix_coefficients(nclx, static_cast<std::uint16_t>(matrix));
    nclx->full_range_flag = fullRange;
    heif_image_set_nclx_color_profile(image, nclx);
    // Taken from the profile rather than from the arguments, because the setters may have replaced
    // a code, and before the profile is freed.
    const Nclx result{static_cast<std::uint16_t>(nclx->color_primaries),
                      static_cast<std::uint16_t>(nclx->transfer_characteristics),
                      static_cast<std::uint16_t>(nclx->matrix_coefficients), fullRange};
    heif_nclx_color_profile_free(nclx);
    return result;
}

// --- HEVC through libde265, as libheif's libde265 decoder ------------------------------------

struct HevcDecoder {
    // The state that libheif hands back to each plugin function as a raw pointer, from
    // NewHevcDecoder to FreeHevcDecoder. The context is freed with it; the owner is only pointed
    // to.
    de265_decoder_context* context = nullptr;
    YcbcrDecoders* owner = nullptr;
};

// 0 tells libheif that the plugin does not take the format, which leaves it to other plugins.
int SupportsHevc(heif_compression_format format) {
    return format == heif_compression_HEVC ? kPriority : 0;
}

void InitialiseLibde265() {
    // The HEVC plugins of all slots share this function, so it may be called many times and from
    // several threads; the flag lets a single de265_init through.
    static std::once_flag once;
    std::call_once(once, [] { de265_init(); });
}

heif_error NewHevcDecoder(int slot, void** out) {
    // The owner is looked up once, here, and kept in the decoder, so the slot must still be held
    // when a decoder is opened.
    auto* decoder = new HevcDecoder{de265_new_decoder(), gOwners[slot].load()};
    de265_start_worker_threads(decoder->context, std::max(DecoderThreads(), 1));
    *out = decoder;
    return kOk;
}

void FreeHevcDecoder(void* raw) {
    auto* decoder = static_cast<HevcDecoder*>(raw);
    de265_free_decoder(decoder->context);
    delete decoder;
}

// The item's data: NAL units, each after its size in 4 bytes. A unit of no bytes is passed
// over.
heif_error PushHevc(void* raw, const void* data, std::size_t size) {
    auto* decoder = static_cast<HevcDecoder*>(raw);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 4) {
            return PluginError(heif_suberror_End_of_data);
        }
        // A big-endian size: 00 00 00 05 announces 5 bytes, so the next size stands 9 bytes after
        // this one.
        const std::uint32_t unit = (std::uint32_t{bytes[at]} << 24) |
                                   (std::uint32_t{bytes[at + 1]} << 16) |
                                   (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
        at += 4;
        // Compared with what is left after the size field, so a huge size cannot make at wrap.
        if (unit > size - at) {
            return PluginError(heif_suberror_End_of_data);
        }
        if (unit > 0) {
            de265_push_NAL(decoder->context, bytes + at, static_cast<int>(unit), 0, nullptr);
        }
        at += unit;
    }
    return kOk;
}

// Copies the picture into a new libheif image, so the caller may release the picture afterwards.
// stream is set only when that succeeds.
heif_error HandOverHevc(const de265_image* picture, heif_image** out, Nclx& stream) {
    const de265_chroma format = de265_get_chroma_format(picture);
    const bool mono = format == de265_chroma_mono;
    const int bits = de265_get_bits_per_pixel(picture, 0);
    Plane planes[3];
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        // HandOver takes one depth for all planes, so luma and chroma must agree. A monochrome
        // picture has no chroma planes to ask about.
        if (de265_get_bits_per_pixel(picture, c) != bits) {
            return {heif_error_Unsupported_feature, heif_suberror_Unsupported_color_conversion,
                    "Channels with different number of bits per pixel are not supported"};
        }
        int stride = 0;
        planes[c].data = de265_get_image_plane(picture, c, &stride);
        planes[c].stride = stride;
        planes[c].width = de265_get_image_width(picture, c);
        planes[c].height = de265_get_image_height(picture, c);
        if (planes[c].width <= 0 || planes[c].height <= 0) {
            return PluginError(heif_suberror_Invalid_image_size);
        }
    }
    // de265_chroma and heif_chroma number the formats alike.
    const heif_error error = HandOver(planes, static_cast<heif_chroma>(format), bits, out);
    if (error.code == heif_error_Ok) {
        stream = SetStreamNclx(*out, de265_get_image_colour_primaries(picture),
                               de265_get_image_transfer_characteristics(picture),
                               de265_get_image_matrix_coefficients(picture),
                               de265_get_image_full_range_flag(picture) != 0);
    }
    return error;
}

// A still image's data holds one coded picture; a hostile one may hold thousands, each of
// which would be decoded and handed over in turn.
constexpr int kMaxHevcPictures = 8;

// Decodes everything pushed and keeps the last picture, as libheif's decoder does.
heif_error DecodeHevc(void* raw, heif_image** out) {
    auto* decoder = static_cast<HevcDecoder*>(raw);
    // Tells libde265 that no more data will come, so it also gives out pictures it would otherwise
    // hold back.
    de265_flush_data(decoder->context);
    *out = nullptr;
    heif_error error = kOk;
    // Refilled for each picture, so at the end it describes the image left in the caller's
    // pointer.
    DecodedPicture last;
    int more = 0;
    int pictures = 0;
    do {
        more = 0;
        // An error ends the loop but does not discard a picture handed over before it; that
        // picture is still recorded and returned.
        if (de265_decode(decoder->context, &more) != DE265_OK) {
            break;
        }
        const de265_image* picture = de265_get_next_picture(decoder->context);
        // A decoding step may finish without a picture ready; more alone decides whether the loop
        // goes on.
        if (picture != nullptr) {
            // Counted before the copy, so a ninth picture costs no new image. The eighth is
            // released, because no image goes out along with this error.
            if (++pictures > kMaxHevcPictures) {
                if (*out != nullptr) {
                    heif_image_release(*out);
                    *out = nullptr;
                }
                return PluginError();
            }
            if (*out != nullptr) {
                heif_image_release(*out);
                *out = nullptr;
            }
            error = HandOverHevc(picture, out, last.stream);
            if (error.code != heif_error_Ok) {
                return error;
            }
            last.ycbcr = de265_get_chroma_format(picture) != de265_chroma_mono;
            // Comes last, since the planes and the chroma format read above belong to the picture.
            de265_release_next_picture(decoder->context);
        }
    } while (more);
    // Recorded once for each call rather than for each picture, so the owner's list gets one entry
    // for the one image libheif receives.
    if (*out != nullptr) {
        decoder->owner->Record(last);
    }
    return error;
}

// --- AV1 through dav1d, as libheif's dav1d decoder ------------------------------------------

struct Av1Decoder {
    Dav1dContext* context = nullptr;
    // Holds what PushAv1 stored until dav1d takes it in DecodeAv1; sz is the number of bytes still
    // waiting.
    Dav1dData data{};
    YcbcrDecoders* owner = nullptr;
};

int SupportsAv1(heif_compression_format format) {
    return format == heif_compression_AV1 ? kPriority : 0;
}

heif_error NewAv1Decoder(int slot, void** out) {
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    // libheif's limit: 32768 x 32768 pixels (this reader refuses far less before decoding)
    settings.frame_size_limit = 32768u * 32768u;
    // With several spatial layers, dav1d then gives out only the highest one instead of each in
    // turn.
    settings.all_layers = 0;
    // One thread: dav1d's threads slow a still picture down, alone (a 12 MP photo 0.80 s
    // against 0.59 s) and in a batch.
    settings.n_threads = 1;
    auto* decoder = new Av1Decoder;
    decoder->owner = gOwners[slot].load();
    // On failure the state is deleted here, since libheif gets no pointer through which to free
    // it.
    if (dav1d_open(&decoder->context, &settings) != 0) {
        delete decoder;
        return PluginError();
    }
    *out = decoder;
    return kOk;
}

void FreeAv1Decoder(void* raw) {
    auto* decoder = static_cast<Av1Decoder*>(raw);
    // Data remains when decoding never ran or stopped early; dav1d has not taken it over, so its
    // reference is dropped here.
    if (decoder->data.sz != 0) {
        dav1d_data_unref(&decoder->data);
    }
    if (decoder->context != nullptr) {
        dav1d_close(&decoder->context);
    }
    delete decoder;
}

// Copies the item's data into a buffer of dav1d's, so the caller's need not outlive this call.
// Decoding starts only in DecodeAv1. Earlier data must have been used up, because the field is
// filled anew.
heif_error PushAv1(void* raw, const void* data, std::size_t size) {
    auto* decoder = static_cast<Av1Decoder*>(raw);
    std::uint8_t* copy = dav1d_data_create(&decoder->data, size);
    if (copy == nullptr) {
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "Success"};
    }
    if (size > 0) {  // an empty item comes without a buffer
        std::memcpy(copy, data, size);
    }
    return kOk;
}

// Owns a picture dav1d gave.
struct PictureRef {
    Dav1dPicture picture{};
    // Runs on each way out of DecodeAv1, also when no picture came and the struct is still zeroed.
    ~PictureRef() { dav1d_picture_unref(&picture); }
};

heif_error DecodeAv1(void* raw, heif_image** out) {
    auto* decoder = static_cast<Av1Decoder*>(raw);
    PictureRef frame;
    bool flushed = false;
    for (;;) {
        const int sent = dav1d_send_data(decoder->context, &decoder->data);
        // EAGAIN is no failure here: dav1d wants a picture fetched before it takes more data, and
        // what it has not taken stays in decoder->data for the next round.
        if (sent < 0 && sent != DAV1D_ERR(EAGAIN)) {
            return PluginError();
        }
        const int got = dav1d_get_picture(decoder->context, &frame.picture);
        // Here EAGAIN means that dav1d needs more data. Once all of it is taken, flushed allows
        // one further round to drain the decoder; EAGAIN in that round falls through to the error
        // below, so the loop ends.
        if (!flushed && got == DAV1D_ERR(EAGAIN)) {
            if (decoder->data.sz == 0) {
                flushed = true;
            }
            continue;
        }
        if (got < 0) {
            return PluginError();
        }
        // The first picture is the one returned; unlike DecodeHevc, this does not go on to later
        // ones.
        break;
    }
    const Dav1dPicture& p = frame.picture;
    heif_chroma chroma = heif_chroma_undefined;
    switch (p.p.layout) {
        case DAV1D_PIXEL_LAYOUT_I420:
            chroma = heif_chroma_420;
            break;
        case DAV1D_PIXEL_LAYOUT_I422:
            chroma = heif_chroma_422;
            break;
        case DAV1D_PIXEL_LAYOUT_I444:
            chroma = heif_chroma_444;
            break;
        case DAV1D_PIXEL_LAYOUT_I400:
            chroma = heif_chroma_monochrome;
            break;
        default:
            return PluginError();
    }
    const bool mono = chroma == heif_chroma_monochrome;
    Plane planes[3];
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        const bool chromaPlane = c > 0;
        const bool halfWidth = chromaPlane && chroma != heif_chroma_444;
        const bool halfHeight = chromaPlane && chroma == heif_chroma_420;
        planes[c].data = static_cast<const std::uint8_t*>(p.data[c]);
        // dav1d keeps one stride for luma and one shared by both chroma planes.
        planes[c].stride = p.stride[chromaPlane ? 1 : 0];
        // Rounded up, as an odd last column has a chroma sample too: width 5 gives 3, just what
        // CopyPlane requires.
        planes[c].width = halfWidth ? (p.p.w + 1) / 2 : p.p.w;
        planes[c].height = halfHeight ? (p.p.h + 1) / 2 : p.p.h;
    }
    const heif_error error = HandOver(planes, chroma, p.p.bpc, out);
    if (error.code != heif_error_Ok) {
        return error;
    }
    DecodedPicture decoded;
    // Read while frame still holds the picture, because the sequence header is reached through it.
    decoded.stream = SetStreamNclx(*out, p.seq_hdr->pri, p.seq_hdr->trc, p.seq_hdr->mtrx,
                                   p.seq_hdr->color_range != 0);
    decoded.ycbcr = !mono;
    decoder->owner->Record(decoded);
    return kOk;
}

// --- The plugins of each slot ----------------------------------------------------------------

template <int Slot>
heif_error NewHevcDecoderIn(void** out) {
    // libheif passes a new decoder's function nothing but out, so the slot is a template argument:
    // each instantiation is a function of its own with the number built in.
    return NewHevcDecoder(Slot, out);
}

template <int Slot>
heif_error NewAv1DecoderIn(void** out) {
    return NewAv1Decoder(Slot, out);
}

// The entries follow the field order of heif_decoder_plugin. The 3 is the plugin interface
// version, and the nulls are optional functions left out.
template <int Slot>
constexpr heif_decoder_plugin HevcPlugin() {
    return {3,
            Name,
            InitialiseLibde265,
            nullptr,
            SupportsHevc,
            NewHevcDecoderIn<Slot>,
            FreeHevcDecoder,
            PushHevc,
            DecodeHevc,
            nullptr,
            "brenvik-libde265"};
}

// Differs from HevcPlugin in having no start-up function, as dav1d needs no global initialisation.
template <int Slot>
constexpr heif_decoder_plugin Av1Plugin() {
    return {3,
            Name,
            nullptr,
            nullptr,
            SupportsAv1,
            NewAv1DecoderIn<Slot>,
            FreeAv1Decoder,
            PushAv1,
            DecodeAv1,
            nullptr,
            "brenvik-dav1d"};
}

// Expands to HevcPlugin<0>(), HevcPlugin<1>() and so on, so entry n of the array belongs to slot
// n. The constructor of YcbcrDecoders relies on that when it indexes by slot_.
template <int... Slots>
constexpr std::array<heif_decoder_plugin, sizeof...(Slots)> HevcPlugins(
    std::integer_sequence<int, Slots...>) {
    return {HevcPlugin<Slots>()...};
}

template <int... Slots>
constexpr std::array<heif_decoder_plugin, sizeof...(Slots)> Av1Plugins(
    std::integer_sequence<int, Slots...>) {
    return {Av1Plugin<Slots>()...};
}

// Static, because contexts are given pointers into these tables and call through them later.
const std::array<heif_decoder_plugin, kSlots> kHevcPlugins =
    HevcPlugins(std::make_integer_sequence<int, kSlots>());
const std::array<heif_decoder_plugin, kSlots> kAv1Plugins =
    Av1Plugins(std::make_integer_sequence<int, kSlots>());

}  // namespace

// Relaxed order is enough: the number stands alone and no other data depends on when it is seen.
int DecoderThreads() {
    return gDecoderThreads.load(std::memory_order_relaxed);
}

// May block in TakeSlot until a slot is free. The slot stores this object's address, so the object
// must stay where it is and outlive the decoders opened through the context.
YcbcrDecoders::YcbcrDecoders(heif_context* context) : slot_(TakeSlot(this)) {
    heif_register_decoder(context, &kHevcPlugins[slot_]);
    heif_register_decoder(context, &kAv1Plugins[slot_]);
}

// To run only when the context opens no more decoders: once the slot is given back, another owner
// may take it, and a decoder opened through the old plugins would report there.
YcbcrDecoders::~YcbcrDecoders() {
    GiveSlot(slot_);
}

// Returns a copy made under the lock, so the caller can go through it while decoders keep
// recording.
std::vector<DecodedPicture> YcbcrDecoders::Pictures() const {
    std::lock_guard lock(mutex_);
    return pictures_;
}

void YcbcrDecoders::Clear() {
    std::lock_guard lock(mutex_);
    pictures_.clear();
}

// Decoders may call this from several threads at once; the list is in the order in which pictures
// were finished, not necessarily that of the items in the file.
void YcbcrDecoders::Record(const DecodedPicture& picture) {
    std::lock_guard lock(mutex_);
    pictures_.push_back(picture);
}

}  // namespace brenvik::heif

namespace brenvik {

// Negative counts are stored as 0. The number affects HEVC decoders opened afterwards, not those
// already running, and AV1 decoders keep their single thread.
void SetDecoderThreads(int threads) {
    heif::gDecoderThreads.store(std::max(threads, 0), std::memory_order_relaxed);
}

}  // namespace brenvik
