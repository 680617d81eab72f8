/*
 * Reads the raw bytes of an ASF file front to back into one ParsedFile, noting deviations as text
 * and carrying on where the layout still allows it. The header supplies the packet size and the
 * position of the Data Object; packets, index and reassembled media objects build on those stored
 * results, so the order of the stages is fixed. A header or Data Object that cannot be used ends
 * the run early with what was read up to then.
 */
#include "asf_file_parser.h"

#include <algorithm>
#include <map>

namespace asf_test {

std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t offset, int width) {
    std::uint64_t v = 0;
    // Starts at the highest byte: 34 12 with width 2 gives 0x12, then 0x1234.
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | bytes[offset + static_cast<std::size_t>(i)];
    return v;
}

GuidBytes read_guid(std::span<const std::uint8_t> bytes, std::size_t offset) {
    GuidBytes g{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), 16, g.begin());
    return g;
}

const ObjectSpan* ParsedFile::child(const GuidBytes& id, int nth) const {
    for (const ObjectSpan& c : header_children) {
        // nth drops only on a matching ID, because && skips its right side otherwise. With nth 1
        // the first match lowers it to 0 and the second is returned.
        if (c.id == id && nth-- == 0) return &c;
    }
    return nullptr;
}

namespace {

class Parser {
public:
    explicit Parser(std::span<const std::uint8_t> file) : f_(file) {}

    ParsedFile run() {
        // out_ is a member, so the return needs an explicit move to avoid a copy; this leaves the
        // Parser good for one run.
        if (!header()) return std::move(out_);
        if (!data_object()) return std::move(out_);
        packets();
        index();
        assemble();
        return std::move(out_);
    }

private:
    void problem(std::string what) { out_.problems.push_back(std::move(what)); }
    std::uint64_t le(std::size_t at, int width) const { return read_le(f_, at, width); }

    bool header() {
        // The fixed part takes 30 bytes: ID 16, size 8, child count 4, reserved 2. Testing the
        // size first keeps these reads inside the file.
        if (f_.size() < 30 || read_guid(f_, 0) != ids::header) {
            problem("no Header Object at offset 0");
            return false;
        }
        out_.header_size = le(16, 8);
        out_.declared_children = static_cast<std::uint32_t>(le(24, 4));
        if (f_[28] != 0x01 || f_[29] != 0x02) problem("header reserved bytes are not 01 02");
        if (out_.header_size > f_.size()) {
            problem("Header Object larger than the file");
            return false;
        }
        for (std::size_t at = 30; at < out_.header_size;) {
            if (at + 24 > out_.header_size) {
                problem("header child overruns the Header Object");
                return false;
            }
            ObjectSpan c{read_guid(f_, at), at, le(at + 16, 8)};
            // A child's size includes its own 24 bytes of ID and size. A size of 0 would also hold
            // the loop at the same offset for ever.
            if (c.size < 24 || at + c.size > out_.header_size) {
                problem("header child with a bad size at " + std::to_string(at));
                return false;
            }
            out_.header_children.push_back(c);
            at += c.size;
        }
        if (out_.header_children.size() != out_.declared_children) problem("header child count is not exact");
        const ObjectSpan* fp = out_.child(ids::file_properties);
        // The last field read below takes bytes 100 to 103, so a size of 104 covers them all
        // without further checks.
        if (fp == nullptr || fp->size != 104) {
            problem("File Properties missing or not 104 bytes");
            return false;
        }
        FileProperties& p = out_.properties;
        const std::size_t b = fp->offset;
        p.file_id = read_guid(f_, b + 24);
        p.file_size = le(b + 40, 8);
        p.creation_time = le(b + 48, 8);
        p.data_packets = le(b + 56, 8);
        p.play_duration = le(b + 64, 8);
        p.send_duration = le(b + 72, 8);
        p.preroll_ms = le(b + 80, 8);
        p.flags = static_cast<std::uint32_t>(le(b + 88, 4));
        p.min_packet_size = static_cast<std::uint32_t>(le(b + 92, 4));
        p.max_packet_size = static_cast<std::uint32_t>(le(b + 96, 4));
        p.max_bitrate = static_cast<std::uint32_t>(le(b + 100, 4));
        if (p.min_packet_size != p.max_packet_size || p.min_packet_size < 100)
            problem("packet size not fixed or too small");
        // False ends the run here: packets() steps by this size, so 0 would never advance, and
        // packet() reads its first 14 bytes unchecked.
        return p.min_packet_size == p.max_packet_size && p.min_packet_size >= 100;
    }

    bool data_object() {
        const std::size_t at = out_.header_size;
        if (at + 50 > f_.size() || read_guid(f_, at) != ids::data) {
            problem("no complete Data Object header right after the header");
            return false;
        }
        out_.data_offset = at;
        out_.data_object_size = le(at + 16, 8);
        if (read_guid(f_, at + 24) != out_.properties.file_id) problem("Data Object file ID differs");
        out_.data_total_packets = le(at + 40, 8);
        if (f_[at + 48] != 0x01 || f_[at + 49] != 0x01) problem("Data Object reserved bytes are not 01 01");
        return true;
    }

    void packets() {
        const std::size_t size = out_.properties.min_packet_size;
        std::size_t end = f_.size();
        // A finished file counts its packets; an unfinished one runs to the end.
        if (out_.data_object_size > 50) end = std::min<std::size_t>(end, out_.data_offset + out_.data_object_size);
        std::uint32_t previous_send = 0;
        // Packets follow the 50-byte Data Object header, and a partial last one is left out. With
        // the object at 500, its size 2650 and 1000-byte packets, end is 3150: packets at 550 and
        // 1550 are read, the 600 bytes from 2550 are not.
        for (std::size_t at = out_.data_offset + 50; at + size <= end; at += size) {
            packet(at, size, previous_send);
            previous_send = out_.packets.back().send_time_ms;
        }
    }

    void packet(std::size_t at, std::size_t size, std::uint32_t previous_send) {
        const std::uint64_t number = out_.packets.size();
        const std::string where = "packet " + std::to_string(number) + ": ";
        Packet p;
        p.offset = at;
        // The field positions used below hold for this prefix. Another one is reported, yet the
        // packet is still read at the same positions, so further problems may follow from it.
        static constexpr std::uint8_t prefix[] = {0x82, 0x00, 0x00, 0x11, 0x5D};
        if (!std::equal(std::begin(prefix), std::end(prefix), f_.begin() + static_cast<std::ptrdiff_t>(at)))
            problem(where + "does not start 82 00 00 11 5D");
        p.padding = static_cast<std::uint16_t>(le(at + 5, 2));
        p.send_time_ms = static_cast<std::uint32_t>(le(at + 7, 4));
        const std::uint8_t flags = f_[at + 13];
        // The low six bits count the payloads and the top two must be binary 10: 0x83 announces
        // three.
        p.payload_count = flags & 0x3F;
        if ((flags & 0xC0) != 0x80 || p.payload_count == 0) problem(where + "bad payload flags");
        if (p.send_time_ms < previous_send) problem(where + "send time goes backwards");
        std::size_t pos = at + 14;
        // Payloads must end exactly where the padding begins. In a 1000-byte packet with padding
        // 86 that is byte 914, which one payload of 17 + 883 bytes starting at byte 14 reaches.
        const std::size_t payload_end = at + size - p.padding;
        for (int i = 0; i < p.payload_count; ++i) {
            // The header takes 17 bytes, the two-byte data length last. The second test uses the
            // packet's own end, so these reads stay inside the packet whatever the padding field
            // says.
            if (pos + 17 > payload_end || pos >= at + size - 17) {
                problem(where + "payload header past the usable room");
                return;
            }
            Payload pl;
            pl.packet = number;
            pl.stream_number = f_[pos] & 0x7F;
            pl.key_frame = (f_[pos] & 0x80) != 0;
            pl.object_number = f_[pos + 1];
            pl.offset = static_cast<std::uint32_t>(le(pos + 2, 4));
            if (f_[pos + 6] != 8) problem(where + "replicated data length is not 8");
            pl.object_size = static_cast<std::uint32_t>(le(pos + 7, 4));
            pl.presentation_ms = static_cast<std::uint32_t>(le(pos + 11, 4));
            const std::size_t length = le(pos + 15, 2);
            if (length == 0) problem(where + "zero-length payload");
            if (pos + 17 + length > payload_end) {
                problem(where + "payload runs into the padding");
                return;
            }
            pl.data = f_.subspan(pos + 17, length);
            if (p.send_time_ms > pl.presentation_ms) problem(where + "send time later than a presentation time");
            out_.payloads.push_back(pl);
            pos += 17 + length;
        }
        if (pos != payload_end) problem(where + "padding length does not match the payloads");
        for (std::size_t i = payload_end; i < at + size; ++i) {
            if (f_[i] != 0) {
                problem(where + "non-zero padding");
                break;
            }
        }
        out_.packets.push_back(p);
    }

    void index() {
        const std::size_t at = out_.data_offset + out_.data_object_size;
        // The index must start right behind the Data Object, so an unfinished size gives no place
        // to look. A missing index is not a problem; the optional stays empty.
        if (out_.data_object_size <= 50 || at + 56 > f_.size() || read_guid(f_, at) != ids::simple_index) return;
        SimpleIndex idx;
        idx.file_id = read_guid(f_, at + 24);
        idx.interval = le(at + 40, 8);
        idx.max_packet_count = static_cast<std::uint32_t>(le(at + 48, 4));
        const std::size_t count = le(at + 52, 4);
        // The entries start after 56 bytes and take 6 each, so three of them require a size of 74.
        if (le(at + 16, 8) != 56 + 6 * count || at + 56 + 6 * count > f_.size()) {
            problem("Simple Index size does not match its entries");
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t e = at + 56 + 6 * i;
            idx.entries.push_back({static_cast<std::uint32_t>(le(e, 4)), static_cast<std::uint16_t>(le(e + 4, 2))});
        }
        out_.index = std::move(idx);
    }

    void assemble() {
        // An object still waiting for bytes. slot is an index because out_.objects may reallocate
        // as it grows, which would break a pointer.
        struct Open {
            std::size_t slot;
            std::uint32_t next_offset;
            std::uint32_t size;
        };
        // Keyed by stream, so fragments of different streams may interleave while each stream has
        // at most one object open.
        std::map<int, Open> open;
        std::map<int, int> last_number;
        std::vector<bool> complete;
        for (const Payload& pl : out_.payloads) {
            const std::string where =
                "stream " + std::to_string(pl.stream_number) + " packet " + std::to_string(pl.packet) + ": ";
            auto it = open.find(pl.stream_number);
            if (pl.offset == 0) {
                // The unfinished object is replaced in open but keeps its slot, whose false flag
                // drops it at the end.
                if (it != open.end()) problem(where + "object started before the previous one ended");
                auto last = last_number.find(pl.stream_number);
                // Numbers are one byte wide, so 255 is followed by 0. A stream's first object may
                // carry any number.
                if (last != last_number.end() && pl.object_number != ((last->second + 1) & 0xFF))
                    problem(where + "media object number does not count up by one");
                last_number[pl.stream_number] = pl.object_number;
                Assembled a;
                a.stream_number = pl.stream_number;
                a.key_frame = pl.key_frame;
                a.presentation_ms = pl.presentation_ms;
                a.first_packet = pl.packet;
                a.bytes.reserve(pl.object_size);
                out_.objects.push_back(std::move(a));
                complete.push_back(false);
                it = open.insert_or_assign(pl.stream_number, Open{out_.objects.size() - 1, 0, pl.object_size}).first;
            } else if (it == open.end() || it->second.next_offset != pl.offset) {
                problem(where + "fragment does not continue an object");
                continue;
            }
            Assembled& a = out_.objects[it->second.slot];
            if (a.key_frame != pl.key_frame || a.presentation_ms != pl.presentation_ms ||
                last_number[pl.stream_number] != pl.object_number || it->second.size != pl.object_size)
                problem(where + "fragments of one object disagree");
            if (a.bytes.size() + pl.data.size() > pl.object_size) {
                problem(where + "fragments exceed the object size");
                continue;
            }
            a.bytes.insert(a.bytes.end(), pl.data.begin(), pl.data.end());
            a.last_packet = pl.packet;
            it->second.next_offset += static_cast<std::uint32_t>(pl.data.size());
            // An object of 2500 bytes sent as 1000, 1000 and 500 moves next_offset to 1000, 2000
            // and 2500, then closes here.
            if (a.bytes.size() == pl.object_size) {
                complete[it->second.slot] = true;
                open.erase(it);
            }
        }
        std::vector<Assembled> whole;
        for (std::size_t i = 0; i < out_.objects.size(); ++i) {
            if (complete[i]) whole.push_back(std::move(out_.objects[i]));
        }
        out_.objects = std::move(whole);
    }

    std::span<const std::uint8_t> f_;
    ParsedFile out_;
};

}  // namespace

ParsedFile parse_file(std::span<const std::uint8_t> file) { return Parser(file).run(); }

}  // namespace asf_test
