// SZDD mode 'A' compression with a hash-chain match finder and an optimal parse per block.
//
// Each literal costs 9 bits and each match 17 (its flag bit and two bytes), so the cheapest
// parse of a block follows from one backward pass over the longest match at every position:
// every shorter prefix of a match is a match too.
#include "szdd_encoder.h"

#include <algorithm>

#include "codecs/szdd.h"
#include "package/byte_order.h"
#include "pack_error.h"

namespace {

// Copies are capped at 16 bytes, the longest the header comment says every reader takes.
constexpr int kWriterMaxMatch = 16;
// The farthest a copy may reach back: one less than the ring size.
constexpr uint32_t kMaxDistance = kSzddRingSize - 1;
constexpr int kHashBits = 16;
// At most 24 earlier positions with the same hash are compared per position, which bounds the work
// per byte at the cost of missing older matches.
constexpr int kChainDepth = 24;
// The optimal parse runs per 64 KiB block; chunks that start at multiples of this meet the same
// block boundaries as one call over the whole data.
constexpr size_t kBlock = 1 << 16;

// Multiplicative hash of the next three bytes into kHashBits bits; the caller must leave three
// readable bytes.
uint32_t Hash3(const uint8_t* p) {
    uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
}

// head_ holds the newest position for each hash and prev_ links a position to the previous one
// with the same hash, indexed modulo the ring size, so only the last ring's worth of links
// survive; -1 ends a chain.
class MatchFinder {
  public:
    MatchFinder(const uint8_t* data, size_t size)
        : data_(data), size_(size), head_(1u << kHashBits, -1), prev_(kSzddRingSize, -1) {}

    // The longest match for position i (inserted afterwards); length 0 when none of 3 or more.
    int Find(size_t i, size_t limit, size_t* from) {
        int best = 0;
        if (i + kSzddMinMatch <= size_) {
            // Matches stop at limit, the end of the current block, so a copy never runs across a
            // block boundary.
            size_t maxLength = std::min<size_t>(kWriterMaxMatch, limit - i);
            uint32_t h = Hash3(data_ + i);
            int64_t candidate = head_[h];
            for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
                size_t j = (size_t)candidate;
                // Chains run from newest to oldest, so once one candidate is too far back, every
                // later one is too.
                if (i - j > kMaxDistance)
                    break;
                // A candidate that differs at index best cannot beat the current best, so it is
                // skipped without a full compare; while best is 0, every candidate is compared.
                if (data_[j + best] == data_[i + best] || best == 0) {
                    size_t n = 0;
                    while (n < maxLength && data_[j + n] == data_[i + n])
                        ++n;
                    if ((int)n > best) {
                        best = (int)n;
                        *from = j;
                        if (n == maxLength)
                            break;
                    }
                }
                // A slot of prev_ is shared by positions a ring size apart, so it may hold a newer
                // position's link; a link that does not point backwards comes from such a reused
                // slot and ends the walk.
                int64_t next = prev_[j & (kSzddRingSize - 1)];
                if (next >= (int64_t)j)
                    break;
                candidate = next;
            }
            // Position i enters its chain only after the search, so it never matches itself.
            prev_[i & (kSzddRingSize - 1)] = head_[h];
            head_[h] = (int64_t)i;
        }
        return best >= kSzddMinMatch ? best : 0;
    }

    // Enters position i into the chains without looking for a match: for history before a
    // chunk, which later positions may copy from.
    void Insert(size_t i) {
        if (i + kSzddMinMatch > size_)
            return;
        uint32_t h = Hash3(data_ + i);
        prev_[i & (kSzddRingSize - 1)] = head_[h];
        head_[h] = (int64_t)i;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    std::vector<int64_t> head_;
    std::vector<int64_t> prev_;
};

} // namespace

std::vector<uint8_t> SzddHeader(uint64_t length) {
    if (length > UINT32_MAX)
        throw PackError("a file of 4 GiB or more does not fit SZDD data");
    std::vector<uint8_t> out(kSzddHeaderSize);
    std::copy(kSzddSignature, kSzddSignature + 8, out.begin());
    out[kSzddModeOffset] = 'A';
    out[kSzddNameCharOffset] = 0;
    WriteLe32(&out[kSzddLengthOffset], (uint32_t)length);
    return out;
}

void SzddEncodeChunk(const uint8_t* window, size_t history, size_t size, uint64_t windowStart,
                     SzddItems* out) {
    out->bytes.clear();
    out->literal.clear();
    out->bytes.reserve(size / 2 + 64);
    const size_t end = history + size;
    MatchFinder finder(window, end);
    // History bytes within reach enter the chains without producing items, so the chunk's first
    // copies can point back into them.
    for (size_t i = history > kMaxDistance ? history - kMaxDistance : 0; i < history; ++i)
        finder.Insert(i);
    std::vector<uint8_t> length(kBlock);
    std::vector<uint32_t> from(kBlock);
    std::vector<uint32_t> cost(kBlock + 1);
    std::vector<uint8_t> choice(kBlock);
    for (size_t start = history; start < end; start += kBlock) {
        size_t n = std::min(kBlock, end - start);
        for (size_t k = 0; k < n; ++k) {
            size_t source = 0;
            length[k] = (uint8_t)finder.Find(start + k, start + n, &source);
            from[k] = (uint32_t)source;
        }
        // cost[k] is the fewest bits for the block from k to its end: 9 plus cost[k+1] for a
        // literal, or 17 plus cost[k+l] for a copy of each length l the finder allows; with
        // cost[k+1] 40 and cost[k+5] 10, a 5-byte copy (27) beats a literal (49); <= keeps the
        // longest among equal costs.
        cost[n] = 0;
        for (size_t k = n; k-- > 0;) {
            uint32_t best = cost[k + 1] + 9;
            uint8_t pick = 1;
            for (int l = kSzddMinMatch; l <= length[k]; ++l) {
                uint32_t c = cost[k + l] + 17;
                if (c <= best) {
                    best = c;
                    pick = (uint8_t)l;
                }
            }
            cost[k] = best;
            choice[k] = pick;
        }
        for (size_t k = 0; k < n;) {
            if (choice[k] == 1) {
                out->bytes.push_back(window[start + k]);
                out->literal.push_back(1);
                ++k;
            } else {
                // The source becomes a ring position, its offset in the whole data plus
                // kSzddRingStart modulo the ring size; ring 0x9AB gives bytes 0xAB, then 0x90 with
                // the length less kSzddMinMatch in the low nibble.
                uint32_t ring =
                    (uint32_t)((windowStart + from[k] + kSzddRingStart) & (kSzddRingSize - 1));
                out->bytes.push_back((uint8_t)(ring & 0xFF));
                out->bytes.push_back(
                    (uint8_t)(((ring >> 4) & 0xF0) | (uint32_t)(choice[k] - kSzddMinMatch)));
                out->literal.push_back(0);
                k += choice[k];
            }
        }
    }
}

// group_ carries a partial group across calls: a flag byte, whose bit count_ is set for a literal,
// then up to 8 items. A full group is written only when a further item arrives, so with 10 items
// the first 8 go out at the ninth and the last 2 wait for Finish.
void SzddGroupWriter::Add(const SzddItems& items, std::vector<uint8_t>* out) {
    size_t at = 0;
    for (uint8_t literal : items.literal) {
        if (count_ == 8) {
            out->insert(out->end(), group_, group_ + used_);
            count_ = 0;
        }
        if (count_ == 0) {
            group_[0] = 0;
            used_ = 1;
        }
        size_t n = literal ? 1 : 2;
        if (literal)
            group_[0] |= (uint8_t)(1u << count_);
        std::copy(items.bytes.begin() + (ptrdiff_t)at, items.bytes.begin() + (ptrdiff_t)(at + n),
                  group_ + used_);
        at += n;
        used_ += (int)n;
        ++count_;
    }
}

void SzddGroupWriter::Finish(std::vector<uint8_t>* out) {
    if (count_ > 0)
        out->insert(out->end(), group_, group_ + used_);
    count_ = 0;
}

// The whole data as one chunk with no history, starting at offset 0.
std::vector<uint8_t> SzddCompress(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out = SzddHeader(size);
    SzddItems items;
    SzddEncodeChunk(data, 0, size, 0, &items);
    SzddGroupWriter groups;
    groups.Add(items, &out);
    groups.Finish(&out);
    return out;
}
