// Fuzz target: sxe-pack's PE reader over arbitrary files; where a resource tree reads and the
// writer takes the layout, the image it writes must read again, with the same tree.
#include <stdlib.h>

#include "pack/pack_error.h"
#include "pack/pe_checksum.h"
#include "pack/pe_resource_writer.h"
#include "package/byte_order.h"

// The image that the layout describes, whole, with its checksum; none for data kept outside.
static std::vector<uint8_t> WriteResources(const PeImage& image, const ResourceTable& table,
                                           bool* droppedCertificate) {
    PeLayout layout = LayOutResources(image, table, droppedCertificate);
    std::vector<uint8_t> out;
    PeChecksumSum sum;
    for (const PePiece& piece : layout.pieces) {
        if (piece.external != nullptr)
            throw PackError("resource data outside memory");
        out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
        sum.Add(piece.bytes.data(), piece.bytes.size());
    }
    WriteLe32(&out[layout.checksumOffset], sum.Value());
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    ResourceTable table;
    std::vector<uint8_t> rewritten;
    try {
        PeImage image = PeImage::Parse(std::vector<uint8_t>(data, data + size));
        table = ReadResources(image);
        bool dropped = false;
        rewritten = WriteResources(image, table, &dropped);
    } catch (const PackError&) {
        return 0; // not a sound image, or a layout the writer does not take
    }
    try {
        if (ReadResources(PeImage::Parse(rewritten)) != table)
            abort();
    } catch (const PackError&) {
        abort(); // the writer made an image that does not read
    }
    return 0;
}
