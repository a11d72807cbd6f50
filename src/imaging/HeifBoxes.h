#pragma once

// The item structure of a HEIF or AVIF file, read from its boxes before libheif reads them:
// what the HEIF reader (HeifReader.cpp) must know before libheif decodes or copies anything,
// and what libheif 1.15 does not tell - a grid's canvas, its tiles, every item's bit depth
// and chroma, the order of the primary image's rotation, mirroring and cropping, and the size
// of colour profiles and metadata items.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brenvik::heif {

// A span of the file's bytes.
struct Span {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// One property box of the item properties container, by its type and payload.
struct Property {
    std::string type;
    Span box;      // the whole box, header included
    Span payload;  // after the header (and after a full box's version and flags)
    std::uint8_t version = 0;
    std::uint32_t flags = 0;
};

struct Item {
    std::string type;  // "hvc1", "av01", "grid", "iden", "iovl", "Exif", "mime", ...
    std::string contentType;
    bool hidden = false;
    Span infe;                            // its item info entry, header included
    std::vector<std::size_t> properties;  // indices into Layout::properties, in association order
    int construction = 0;                 // 0: in the file, 1: in the idat box, 2: elsewhere
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;  // offset (base added), length
    std::uint64_t DataBytes(std::size_t fileSize) const;
};

// A reference from one item to others, as one box of the item reference box holds it.
struct Reference {
    std::string type;
    std::uint32_t from = 0;
    std::vector<std::uint32_t> to;
    Span box;  // the whole box, header included
};

struct Layout {
    std::uint32_t primary = 0;
    std::map<std::uint32_t, Item> items;
    std::vector<Property> properties;
    // References by type: from an item to others, in order ("dimg" a derived image's inputs,
    // "auxl" an auxiliary image to its master, "cdsc" metadata to what it describes).
    std::vector<Reference> references;
    Span idat;

    const Item* Find(std::uint32_t id) const;
    // The item's first property of a type, or nothing.
    const Property* PropertyOf(const Item& item, const std::string& type) const;
    // The items an item references with a reference of this type (its "dimg" inputs).
    std::vector<std::uint32_t> ReferencesFrom(std::uint32_t id, const std::string& type) const;
    // The items that reference id with a reference of this type ("auxl", "cdsc").
    std::vector<std::uint32_t> ReferencesTo(std::uint32_t id, const std::string& type) const;
};

// The structure of the file's meta box; nothing when it cannot be followed (libheif then
// judges the file itself).
std::optional<Layout> ReadLayout(const std::uint8_t* data, std::size_t size);

// The first bytes (up to limit) of an item's data; nothing when they cannot be had.
std::optional<std::vector<std::uint8_t>> ItemData(const Layout& layout, const Item& item,
                                                  const std::uint8_t* data, std::size_t size,
                                                  std::size_t limit);

}  // namespace brenvik::heif
