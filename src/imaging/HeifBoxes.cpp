/*
 * Walks the box tree of a HEIF or AVIF file held in memory and gathers its item tables into one
 * Layout, without decoding a picture. ReadLayout splits the file into top-level boxes, enters the
 * first meta box and passes its children to a reader by type. The readers fill the same Layout and
 * create items by id as they meet them, so the boxes may come in any order. The lookups and
 * ItemData then work on the filled Layout. Spans are offsets into the file's bytes, so ItemData
 * must be given the same data again.
 */
#include "imaging/HeifBoxes.h"

#include <algorithm>

namespace brenvik::heif {

namespace {

// Reads big-endian fields from a span of the file; any read past its end sets failed and
// reads zeros, so a parser checks once, at its end.
class Cursor {
  public:
    // The span must lie within data: later reads are checked against the span's end only.
    Cursor(const std::uint8_t* data, Span span)
        : data_(data), at_(span.offset), end_(span.offset + span.size) {}

    std::uint64_t Read(int bytes) {
        // Compared with the bytes left, not by adding to at_, so a large count cannot wrap. A
        // failed read also moves to the end, so later reads of one byte or more fail too. A read
        // of 0 bytes succeeds and gives 0.
        if (bytes < 0 || static_cast<std::size_t>(bytes) > end_ - at_) {
            failed_ = true;
            at_ = end_;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            // The bytes 01 2C give 1, then 1 * 256 + 44 = 300.
            value = (value << 8) | data_[at_++];
        }
        return value;
    }
    std::uint32_t U8() { return static_cast<std::uint32_t>(Read(1)); }
    std::uint32_t U16() { return static_cast<std::uint32_t>(Read(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Read(4)); }
    // Reads up to a zero byte and steps over it. Text that runs to the span's end without one is
    // still returned, but the read of the missing zero sets failed.
    std::string Text() {
        std::string text;
        while (at_ < end_ && data_[at_] != 0) {
            text.push_back(static_cast<char>(data_[at_++]));
        }
        Read(1);
        return text;
    }
    std::size_t At() const { return at_; }
    std::size_t Left() const { return end_ - at_; }
    bool Failed() const { return failed_; }

  private:
    const std::uint8_t* data_;
    std::size_t at_;
    std::size_t end_;
    bool failed_ = false;
};

// One box as Children finds it. The payload starts after the size, the type and, where there is
// one, the 8-byte size.
struct Box {
    std::string type;
    Span box;
    Span payload;
};

// The boxes within a span, in order; nothing when one of them runs past its end.
std::optional<std::vector<Box>> Children(const std::uint8_t* data, Span span) {
    std::vector<Box> boxes;
    const std::size_t end = span.offset + span.size;
    for (std::size_t at = span.offset; at < end;) {
        // Bounded by the rest of the parent, so a header cut short sets failed instead of reading
        // into what follows.
        Cursor cursor(data, {at, end - at});
        std::uint64_t size = cursor.U32();
        std::string type;
        for (int i = 0; i < 4; ++i) {
            type.push_back(static_cast<char>(cursor.U8()));
        }
        // A size of 1 means that the real size follows the type in 8 bytes; 0 means that the box
        // reaches to the end of its parent.
        if (size == 1) {
            size = cursor.Read(8);
        } else if (size == 0) {
            size = end - at;
        }
        // 8 bytes, or 16 with the long size. A size below the header would make the payload's size
        // wrap, and a size of 0 would keep the loop in place.
        const std::size_t header = cursor.At() - at;
        if (cursor.Failed() || size < header || size > end - at) {
            return std::nullopt;
        }
        const auto bytes = static_cast<std::size_t>(size);
        boxes.push_back({type, {at, bytes}, {at + header, bytes - header}});
        at += bytes;
    }
    return boxes;
}

// Properties that are full boxes: their payload starts after the version and flags.
const std::vector<std::string> kFullBoxProperties = {"ispe", "pixi", "auxC"};

// Fills in type, visibility and entry span of the items. Entries that are too old, too short or
// not infe are passed over; false comes only when the box's own header or the chain of its child
// boxes cannot be followed.
bool ReadItemInfo(const std::uint8_t* data, const Box& iinf, Layout& layout) {
    if (iinf.payload.size < 4) {
        return false;
    }
    const std::uint8_t version = data[iinf.payload.offset];
    Cursor cursor(data, {iinf.payload.offset + 4, iinf.payload.size - 4});
    // The entry count is read only to step over it: the child boxes themselves show how many
    // entries there are.
    cursor.Read(version == 0 ? 2 : 4);
    if (cursor.Failed()) {
        return false;
    }
    const auto children = Children(data, {cursor.At(), cursor.Left()});
    if (!children) {
        return false;
    }
    for (const Box& infe : *children) {
        if (infe.type != "infe" || infe.payload.size < 4) {
            continue;
        }
        const std::uint8_t infeVersion = data[infe.payload.offset];
        const std::uint32_t flags = (std::uint32_t{data[infe.payload.offset + 1]} << 16) |
                                    (std::uint32_t{data[infe.payload.offset + 2]} << 8) |
                                    data[infe.payload.offset + 3];
        // Entries before version 2 have no four-character item type, which the fields below are
        // read for.
        if (infeVersion < 2) {
            continue;
        }
        Cursor fields(data, {infe.payload.offset + 4, infe.payload.size - 4});
        const auto id = static_cast<std::uint32_t>(fields.Read(infeVersion == 2 ? 2 : 4));
        fields.U16();  // protection index
        std::string type;
        for (int i = 0; i < 4; ++i) {
            type.push_back(static_cast<char>(fields.U8()));
        }
        if (fields.Failed()) {
            continue;
        }
        // Creates the item unless iloc or ipma has named its id already; their extents and
        // properties then stay. A second entry for an id overwrites the fields set here.
        Item& item = layout.items[id];
        item.type = type;
        item.hidden = (flags & 1) != 0;
        item.infe = infe.box;
        // Read after the check of failed, so a content type without its closing zero is still
        // kept.
        if (type == "mime") {
            fields.Text();  // name
            item.contentType = fields.Text();
        }
    }
    return true;
}

// Reads where the data of each item lies. The widths of the offset, length, base and index fields
// stand once at the start, as four half-bytes: 0x44 0x00 means offsets and lengths of 4 bytes, and
// no base or index.
bool ReadLocations(const std::uint8_t* data, const Box& iloc, Layout& layout) {
    if (iloc.payload.size < 4) {
        return false;
    }
    const std::uint8_t version = data[iloc.payload.offset];
    Cursor cursor(data, {iloc.payload.offset + 4, iloc.payload.size - 4});
    const std::uint32_t sizes = cursor.U8();
    const int offsetSize = static_cast<int>(sizes >> 4);
    const int lengthSize = static_cast<int>(sizes & 15);
    const std::uint32_t more = cursor.U8();
    const int baseSize = static_cast<int>(more >> 4);
    // Version 0 has no extent index, so its half-byte is ignored and a width of 0 reads nothing.
    const int indexSize = version >= 1 ? static_cast<int>(more & 15) : 0;
    const std::uint64_t count = cursor.Read(version < 2 ? 2 : 4);
    // The count comes from the file and may be as high as 2^32 - 1; stopping at the first failed
    // read bounds the work by the size of the box.
    for (std::uint64_t i = 0; i < count && !cursor.Failed(); ++i) {
        const auto id = static_cast<std::uint32_t>(cursor.Read(version < 2 ? 2 : 4));
        int construction = 0;
        if (version >= 1) {
            construction = static_cast<int>(cursor.U16() & 15);
        }
        cursor.U16();  // data reference index
        const std::uint64_t base = cursor.Read(baseSize);
        const std::uint32_t extents = cursor.U16();
        Item& item = layout.items[id];
        item.construction = construction;
        // For an id listed twice, the extents of the last entry replace the earlier ones instead
        // of adding to them.
        item.extents.clear();
        for (std::uint32_t e = 0; e < extents && !cursor.Failed(); ++e) {
            cursor.Read(indexSize);
            const std::uint64_t offset = cursor.Read(offsetSize);
            const std::uint64_t length = cursor.Read(lengthSize);
            item.extents.emplace_back(base + offset, length);
        }
    }
    return !cursor.Failed();
}

// Each child box is one reference, and the box type is the reference type. One reference cut short
// fails the whole box, unlike an entry in ReadItemInfo.
bool ReadReferences(const std::uint8_t* data, const Box& iref, Layout& layout) {
    if (iref.payload.size < 4) {
        return false;
    }
    const std::uint8_t version = data[iref.payload.offset];
    const auto children = Children(data, {iref.payload.offset + 4, iref.payload.size - 4});
    if (!children) {
        return false;
    }
    const int idBytes = version == 0 ? 2 : 4;
    for (const Box& reference : *children) {
        Cursor cursor(data, reference.payload);
        const auto from = static_cast<std::uint32_t>(cursor.Read(idBytes));
        const std::uint32_t count = cursor.U16();
        std::vector<std::uint32_t> to;
        for (std::uint32_t i = 0; i < count && !cursor.Failed(); ++i) {
            to.push_back(static_cast<std::uint32_t>(cursor.Read(idBytes)));
        }
        if (cursor.Failed()) {
            return false;
        }
        layout.references.push_back({reference.type, from, std::move(to), reference.box});
    }
    return true;
}

// Collects the properties of ipco in file order and the associations of ipma, which name them by
// position. A property of an unknown type is stored as well, because leaving one out would shift
// the index of those after it.
bool ReadProperties(const std::uint8_t* data, const Box& iprp, Layout& layout) {
    const auto children = Children(data, iprp.payload);
    if (!children) {
        return false;
    }
    for (const Box& box : *children) {
        if (box.type == "ipco") {
            const auto properties = Children(data, box.payload);
            if (!properties) {
                return false;
            }
            for (const Box& property : *properties) {
                Property stored{property.type, property.box, property.payload};
                if (std::find(kFullBoxProperties.begin(), kFullBoxProperties.end(),
                              property.type) != kFullBoxProperties.end()) {
                    if (property.payload.size < 4) {
                        return false;
                    }
                    stored.version = data[property.payload.offset];
                    // Version and flags are cut off here, so the stored payload starts at the
                    // property's own first field.
                    stored.payload = {property.payload.offset + 4, property.payload.size - 4};
                }
                layout.properties.push_back(stored);
            }
        } else if (box.type == "ipma") {
            if (box.payload.size < 4) {
                return false;
            }
            const std::uint8_t version = data[box.payload.offset];
            // Bit 0 of the flags selects associations of two bytes instead of one.
            const bool wide = (data[box.payload.offset + 3] & 1) != 0;
            Cursor cursor(data, {box.payload.offset + 4, box.payload.size - 4});
            const std::uint32_t entries = cursor.U32();
            for (std::uint32_t i = 0; i < entries && !cursor.Failed(); ++i) {
                const auto id = static_cast<std::uint32_t>(cursor.Read(version < 1 ? 2 : 4));
                const std::uint32_t count = cursor.U8();
                Item& item = layout.items[id];
                for (std::uint32_t a = 0; a < count && !cursor.Failed(); ++a) {
                    // The top bit only marks the property as essential and is masked off. In the
                    // one-byte form 0x83 gives index 3, which is stored as 2.
                    const std::uint32_t index =
                        wide ? (cursor.U16() & 0x7FFF) : (cursor.U8() & 0x7F);
                    // The file counts properties from 1, and 0 stands for none. Whether the
                    // property exists is left to PropertyOf, since ipco may come after ipma.
                    if (index > 0) {
                        item.properties.push_back(index - 1);
                    }
                }
            }
            if (cursor.Failed()) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// Sums the extents. A length of 0 in the file itself means the rest of the file: with 1,000 bytes,
// an offset of 900 counts 100, and one of 1,000 or more counts 0. With another construction a
// length of 0 adds nothing.
std::uint64_t Item::DataBytes(std::size_t fileSize) const {
    std::uint64_t total = 0;
    for (const auto& [offset, length] : extents) {
        total +=
            length != 0 || construction != 0 ? length : (offset < fileSize ? fileSize - offset : 0);
    }
    return total;
}

// Null for an unknown id; otherwise a pointer into items, valid as long as the entry is.
const Item* Layout::Find(std::uint32_t id) const {
    const auto found = items.find(id);
    return found == items.end() ? nullptr : &found->second;
}

// Indices beyond the list are skipped, because ReadProperties stores them unchecked. The result
// points into properties, so it ends with the Layout or with a change to that vector.
const Property* Layout::PropertyOf(const Item& item, const std::string& type) const {
    for (const std::size_t index : item.properties) {
        if (index < properties.size() && properties[index].type == type) {
            return &properties[index];
        }
    }
    return nullptr;
}

// Several boxes of the same type and source are joined in file order, and repeated ids stay.
std::vector<std::uint32_t> Layout::ReferencesFrom(std::uint32_t id, const std::string& type) const {
    std::vector<std::uint32_t> to;
    for (const Reference& reference : references) {
        if (reference.type == type && reference.from == id) {
            to.insert(to.end(), reference.to.begin(), reference.to.end());
        }
    }
    return to;
}

// A reference that names id twice gives its source once, but a source with two matching boxes
// appears twice.
std::vector<std::uint32_t> Layout::ReferencesTo(std::uint32_t id, const std::string& type) const {
    std::vector<std::uint32_t> from;
    for (const Reference& reference : references) {
        if (reference.type == type &&
            std::find(reference.to.begin(), reference.to.end(), id) != reference.to.end()) {
            from.push_back(reference.from);
        }
    }
    return from;
}

// The top-level boxes must fill the data exactly: stray bytes after the last one make Children
// fail, and with it this function. A failure in one of the readers also discards the whole Layout.
std::optional<Layout> ReadLayout(const std::uint8_t* data, std::size_t size) {
    const auto top = Children(data, {0, size});
    if (!top) {
        return std::nullopt;
    }
    const auto meta =
        std::find_if(top->begin(), top->end(), [](const Box& box) { return box.type == "meta"; });
    if (meta == top->end() || meta->payload.size < 4) {
        return std::nullopt;
    }
    const auto boxes = Children(data, {meta->payload.offset + 4, meta->payload.size - 4});
    if (!boxes) {
        return std::nullopt;
    }
    Layout layout;
    bool primaryFound = false;
    for (const Box& box : *boxes) {
        bool read = true;
        if (box.type == "pitm" && box.payload.size >= 4) {
            Cursor cursor(data, {box.payload.offset + 4, box.payload.size - 4});
            layout.primary =
                static_cast<std::uint32_t>(cursor.Read(data[box.payload.offset] == 0 ? 2 : 4));
            primaryFound = !cursor.Failed();
        } else if (box.type == "iinf") {
            read = ReadItemInfo(data, box, layout);
        } else if (box.type == "iloc") {
            read = ReadLocations(data, box, layout);
        } else if (box.type == "iref") {
            read = ReadReferences(data, box, layout);
        } else if (box.type == "iprp") {
            read = ReadProperties(data, box, layout);
        } else if (box.type == "idat") {
            // Only the place is kept; ItemData measures the extents of construction 1 from here.
            layout.idat = box.payload;
        }
        if (!read) {
            return std::nullopt;
        }
    }
    // Checked after the loop, because pitm may come before the boxes that create the items.
    if (!primaryFound || layout.Find(layout.primary) == nullptr) {
        return std::nullopt;
    }
    return layout;
}

// Joins the item's extents in order until limit bytes are gathered; extents after that are not
// looked at. An item without extents gives an empty vector, not nothing.
std::optional<std::vector<std::uint8_t>> ItemData(const Layout& layout, const Item& item,
                                                  const std::uint8_t* data, std::size_t size,
                                                  std::size_t limit) {
    if (item.construction > 1) {
        return std::nullopt;
    }
    const Span source = item.construction == 1 ? layout.idat : Span{0, size};
    std::vector<std::uint8_t> bytes;
    for (const auto& [offset, length] : item.extents) {
        // Keeps the subtraction below from wrapping. An offset equal to the size passes and leaves
        // 0 bytes available.
        if (offset > source.size) {
            return std::nullopt;
        }
        const std::uint64_t available = source.size - offset;
        const std::uint64_t wanted = length == 0 ? available : length;
        if (wanted > available) {
            return std::nullopt;
        }
        // bytes never holds more than limit, so the difference cannot wrap. With a limit of 16 and
        // 10 bytes gathered, an extent of 20 bytes gives 6.
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted, limit - bytes.size()));
        const std::uint8_t* from = data + source.offset + static_cast<std::size_t>(offset);
        bytes.insert(bytes.end(), from, from + take);
        if (bytes.size() == limit) {
            break;
        }
    }
    return bytes;
}

}  // namespace brenvik::heif
