// Expanding a package item straight from the package file, in pieces.
#include "item_expander.h"

#include <memory>

#include "codecs/szdd.h"
#include "package/crc32.h"

namespace {

const char* SzddError(SzddStatus status) {
    switch (status) {
    case kSzddNotSzdd:
        return "not SZDD mode A data";
    case kSzddEndsEarly:
        return "SZDD data ends before its stated length";
    case kSzddRunsPast:
        return "SZDD data runs past its stated length";
    default:
        return "SZDD expansion stopped";
    }
}

} // namespace

// The result's size and crc count the expanded bytes, and storedCrc counts the stored bytes as
// they are read. Both come out of the same single pass over the item.
Expansion ExpandItem(InputFile& file, ItemPlace place, Codec codec, const ByteSink& sink,
                     Progress* progress) {
    Expansion result;
    // Counts each expanded block and adds it to the CRC before handing it on. With no sink it
    // returns true, so verify can expand for the check values alone. A sink that returns false
    // makes the expander report failure.
    ByteSink take = [&](const uint8_t* bytes, size_t n) {
        result.size += n;
        result.crc = Crc32(result.crc, bytes, n);
        return !sink || sink(bytes, n);
    };
    if (codec == Codec::Inflate) {
        ZlibExpander expander(take);
        bool going = true;
        file.ForEachBlock(place.at, place.size, [&](const uint8_t* bytes, size_t n) {
            result.storedCrc = Crc32(result.storedCrc, bytes, n);
            // Once Feed fails, going stays false and nothing more is fed. ForEachBlock still reads
            // to the item's end, so storedCrc and progress cover every stored byte.
            going = going && expander.Feed(bytes, n);
            if (progress != nullptr)
                progress->Advance(n);
        });
        // End is only called when every Feed succeeded.
        result.ok = going && expander.End();
        result.error = expander.error();
        return result;
    }
    // The SZDD expander takes a plain function and a void* context. The lambda captures nothing,
    // so it converts to a function pointer and reaches take through this struct.
    struct Context {
        ByteSink* take;
    } context{&take};
    auto expander = std::make_unique<SzddExpander>();
    SzddExpandBegin(
        expander.get(),
        [](void* c, const unsigned char* bytes, uint32_t n) {
            return (*static_cast<Context*>(c)->take)(bytes, n);
        },
        &context);
    file.ForEachBlock(place.at, place.size, [&](const uint8_t* bytes, size_t n) {
        result.storedCrc = Crc32(result.storedCrc, bytes, n);
        SzddExpandFeed(expander.get(), bytes, n);
        if (progress != nullptr)
            progress->Advance(n);
    });
    // SZDD's outcome is taken from the status End returns, not from the Feed calls.
    SzddStatus status = SzddExpandEnd(expander.get());
    result.ok = status == kSzddOk;
    if (!result.ok)
        result.error = SzddError(status);
    return result;
}
