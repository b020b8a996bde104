// CRC-32 in three ways: on x86 processors with carry-less multiplication, by folding 64 bytes at
// a time (Gopal, Ozturk et al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ
// Instruction", Intel, 2009), about 8 times as fast as tables; on 64-bit ARM processors with the
// ARMv8 CRC32 instructions (optional in ARMv8.0, which Linux reports in the auxiliary vector), 8
// bytes an instruction; elsewhere, and for the bytes the folding leaves, with slice-by-16 tables
// built on first use (in uninitialised storage, so that they cost the launcher's file nothing).
//
// Any thread may call Crc32, the first calls at the same time: one thread claims the tables and
// builds them, and publishes them when they are whole; until then the others take the bytes one
// bit at a time, without tables. The launcher has no C run-time to build them once otherwise.
#include "crc32.h"

#if defined(__x86_64__) || defined(__i386__)
#define SXE_CRC_FOLDING 1
#include <cpuid.h>
#include <emmintrin.h>
#include <smmintrin.h>
#include <wmmintrin.h>
#elif defined(__aarch64__) && defined(__linux__)
#define SXE_CRC_ARMV8 1
#include <arm_acle.h>
#include <sys/auxv.h>
#ifndef HWCAP_CRC32
#define HWCAP_CRC32 (1 << 7)
#endif
#endif

enum { kSlices = 16 };
static uint32_t sliceTable[kSlices][256];

// The tables' state, read and written atomically.
enum { kTablesMissing, kTablesBuilding, kTablesReady };
static int tableState = kTablesMissing;

// The register after bytes, a bit at a time.
static uint32_t Bitwise(uint32_t reg, const unsigned char* p, size_t size) {
    for (; size > 0; --size) {
        reg ^= *p++;
        for (int k = 0; k < 8; ++k)
            reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1)));
    }
    return reg;
}

static void BuildTables(void) {
    const unsigned char zero = 0;
    for (uint32_t i = 0; i < 256; ++i)
        sliceTable[0][i] = Bitwise(i, &zero, 1);
    for (int t = 1; t < kSlices; ++t)
        for (int i = 0; i < 256; ++i)
            sliceTable[t][i] =
                (sliceTable[t - 1][i] >> 8) ^ sliceTable[0][sliceTable[t - 1][i] & 0xFF];
}

// True when the tables can be used: built before, or now by this thread.
static bool TablesReady(void) {
    if (__atomic_load_n(&tableState, __ATOMIC_ACQUIRE) == kTablesReady)
        return true;
    int missing = kTablesMissing;
    if (!__atomic_compare_exchange_n(&tableState, &missing, kTablesBuilding, false,
                                     __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE))
        return false; // another thread builds them
    BuildTables();
    __atomic_store_n(&tableState, kTablesReady, __ATOMIC_RELEASE);
    return true;
}

static uint32_t Le32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The register (the CRC before its final inversion) after bytes, by tables.
static uint32_t SliceBy16(uint32_t reg, const unsigned char* p, size_t size) {
    const uint32_t(*t)[256] = sliceTable;
    for (; size >= 16; size -= 16, p += 16) {
        uint32_t a = Le32(p) ^ reg, b = Le32(p + 4), c = Le32(p + 8), d = Le32(p + 12);
        reg = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    }
    for (; size > 0; --size)
        reg = (reg >> 8) ^ t[0][(reg ^ *p++) & 0xFF];
    return reg;
}

#ifdef SXE_CRC_FOLDING

static bool HasFolding(void) {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    return (c & bit_PCLMUL) != 0 && (c & bit_SSE4_1) != 0;
}

#define SXE_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

// One 128-bit lane carried forward over the 128 * n bits that follow it (the constants choose
// n), and combined with the next 16 bytes. (Vectors go by pointer: the default 32-bit target
// has no vector registers to pass them in.)
SXE_FOLDING_TARGET static inline void Fold(__m128i* lane, const __m128i* constants, __m128i next) {
    __m128i low = _mm_clmulepi64_si128(*lane, *constants, 0x00);
    __m128i high = _mm_clmulepi64_si128(*lane, *constants, 0x11);
    *lane = _mm_xor_si128(_mm_xor_si128(high, low), next);
}

#define SXE_LOAD(p) _mm_loadu_si128((const __m128i*)(p))

// The register after size bytes (at least 64, a multiple of 16), by folding.
SXE_FOLDING_TARGET static uint32_t Folded(uint32_t reg, const unsigned char* p, size_t size) {
    // x^(4*128+64) and x^(4*128) mod P (over four lanes), x^(128+64) and x^128 mod P (over one),
    // x^64 mod P, and P with its Barrett constant, all bit-reflected.
    const __m128i overFour = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i overOne = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i toThirtyTwo = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i a = _mm_xor_si128(SXE_LOAD(p), _mm_cvtsi32_si128((int)reg));
    __m128i b = SXE_LOAD(p + 16), c = SXE_LOAD(p + 32), d = SXE_LOAD(p + 48);
    for (p += 64, size -= 64; size >= 64; p += 64, size -= 64) {
        Fold(&a, &overFour, SXE_LOAD(p));
        Fold(&b, &overFour, SXE_LOAD(p + 16));
        Fold(&c, &overFour, SXE_LOAD(p + 32));
        Fold(&d, &overFour, SXE_LOAD(p + 48));
    }
    Fold(&a, &overOne, b);
    Fold(&a, &overOne, c);
    Fold(&a, &overOne, d);
    for (; size >= 16; p += 16, size -= 16)
        Fold(&a, &overOne, SXE_LOAD(p));

    // 128 bits to 64, to 32, then the Barrett reduction to the 32-bit remainder.
    __m128i x = _mm_xor_si128(_mm_srli_si128(a, 8), _mm_clmulepi64_si128(a, overOne, 0x10));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), toThirtyTwo, 0x00),
                      _mm_srli_si128(x, 4));
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
    return (uint32_t)_mm_extract_epi32(_mm_xor_si128(x, q), 1);
}

#endif

#ifdef SXE_CRC_ARMV8

// Whether the processor has the CRC32 instructions (-1 until asked; every thread that asks finds
// the same answer).
static bool HasCrcInstructions(void) {
    static int has = -1;
    int known = __atomic_load_n(&has, __ATOMIC_RELAXED);
    if (known < 0) {
        known = (getauxval(AT_HWCAP) & HWCAP_CRC32) != 0 ? 1 : 0;
        __atomic_store_n(&has, known, __ATOMIC_RELAXED);
    }
    return known != 0;
}

// The register after bytes, by the CRC32 instructions (the same polynomial, the same reflected
// register).
__attribute__((target("+crc"))) static uint32_t ByInstructions(uint32_t reg, const unsigned char* p,
                                                               size_t size) {
    for (; size >= 8; size -= 8, p += 8) {
        uint64_t word;
        __builtin_memcpy(&word, p, 8); // little-endian, as the bytes come
        reg = __crc32d(reg, word);
    }
    for (; size > 0; --size)
        reg = __crc32b(reg, *p++);
    return reg;
}

#endif

uint32_t Crc32(uint32_t crc, const unsigned char* bytes, size_t size) {
    uint32_t reg = ~crc;
#ifdef SXE_CRC_ARMV8
    if (HasCrcInstructions())
        return ~ByInstructions(reg, bytes, size);
#endif
#ifdef SXE_CRC_FOLDING
    // -1 until asked; every thread that asks finds the same answer
    static int folding = -1;
    int fold = __atomic_load_n(&folding, __ATOMIC_RELAXED);
    if (fold < 0) {
        fold = HasFolding() ? 1 : 0;
        __atomic_store_n(&folding, fold, __ATOMIC_RELAXED);
    }
    if (fold && size >= 64) {
        size_t whole = size & ~(size_t)15;
        reg = Folded(reg, bytes, whole);
        bytes += whole;
        size -= whole;
    }
#endif
    return ~(TablesReady() ? SliceBy16(reg, bytes, size) : Bitwise(reg, bytes, size));
}

// --- Pieces in any order ---------------------------------------------------------------------
// Without its start and end inversions the CRC is linear in the bytes: the register after a
// message is the XOR, over its pieces, of each piece's register moved on by the bytes that
// follow it, and moving on by n zero bytes multiplies by x^(8n) modulo the polynomial. Powers
// of x are kept in the reflected order of the register (bit 31 is x^0).

// a * b modulo the polynomial; a is not 0.
static uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t m = 1u << 31;
    uint32_t product = 0;
    for (;;) {
        if (a & m) {
            product ^= b;
            if ((a & (m - 1)) == 0)
                return product;
        }
        m >>= 1;
        b = (b >> 1) ^ (0xEDB88320u & (0u - (b & 1)));
    }
}

// x^(2^k) modulo the polynomial for k from 0; x^(2^32) is x again, as x's order divides 2^32 - 1.
struct PowerTable {
    uint32_t power[32];
};
static constexpr PowerTable MakePowers(void) {
    PowerTable table = {};
    uint32_t p = 1u << 30; // x^1
    for (int k = 0; k < 32; ++k) {
        table.power[k] = p;
        // p * p, as MultiplyModP does it
        uint32_t m = 1u << 31, product = 0, b = p;
        for (;;) {
            if (p & m) {
                product ^= b;
                if ((p & (m - 1)) == 0)
                    break;
            }
            m >>= 1;
            b = (b >> 1) ^ (0xEDB88320u & (0u - (b & 1)));
        }
        p = product;
    }
    return table;
}
static constexpr PowerTable kPowers = MakePowers();

// reg moved on by bytes zero bytes: reg * x^(8 * bytes).
static uint32_t MoveOn(uint32_t reg, uint64_t bytes) {
    uint32_t k = 3;
    for (; bytes != 0; bytes >>= 1, ++k)
        if (bytes & 1)
            reg = MultiplyModP(kPowers.power[k & 31], reg);
    return reg;
}

// The CRC-32 of bytes zero bytes.
static uint32_t Zeros(uint64_t bytes) {
    return ~MoveOn(0xFFFFFFFFu, bytes);
}

uint32_t Crc32Share(uint32_t pieceCrc, uint64_t pieceSize, uint64_t bytesAfter) {
    return MoveOn(pieceCrc ^ Zeros(pieceSize), bytesAfter);
}

uint32_t Crc32OfShares(uint32_t shares, uint64_t total) {
    return shares ^ Zeros(total);
}
