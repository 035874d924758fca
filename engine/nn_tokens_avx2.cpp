// nn_tokens_avx2.cpp - tokens of a line converted four at a time with AVX2.
// A token of at most eight bytes that is digits with at most one point
// among them and an optional sign in front ("0.3125", "-1", "12.") is its
// digits as a whole number m below 10^8 over 10^k, k at most 7: both are
// exact doubles, so the one division rounds to the double nearest the
// decimal value, which is what strtod gives. The sign goes onto m before
// the division, as strtod rounds the signed value. Every other token (longer
// ones, exponents, words, hexadecimal, inf, nan) takes nnConvertToken.
// The build compiles this file alone with AVX2 and without fused
// multiply-add on x86-64; the line scan picks it only on a processor that
// has AVX2 and where MAVO_KERNEL allows it.
#include "nn_tokens.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <cstring>

namespace {

inline long long load8(const char *p)
{
    long long word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Signs false: the variant for tokens known to hold no sign, which leaves
// out the steps that find one; a token that holds one anyway is refused, as
// every byte other than a digit or the point is, and takes nnConvertToken.
template <bool Signs>
void convertTokens(char *text, const int64_t *starts, const int64_t *ends, uint32_t count, double *values,
                   const char *limit)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i allOnes = _mm256_set1_epi64x(-1);
    const __m256i one64 = _mm256_set1_epi64x(1);
    const __m256i sixtyFour = _mm256_set1_epi64x(64);
    const __m256i digitZero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    // The bytes of '-', '+' and '.' once '0' is taken from every byte.
    const __m256i minusByte = _mm256_set1_epi8('-' ^ '0');
    const __m256i plusByte = _mm256_set1_epi8('+' ^ '0');
    const __m256i pointByte = _mm256_set1_epi8('.' ^ '0');
    const __m256i lowBits = _mm256_set1_epi8(1);
    const __m256i tensAndOnes = _mm256_set1_epi16(0x010A);     // bytes 10, 1
    const __m256i hundredsAndOnes = _mm256_set1_epi32(0x00010064); // words 100, 1
    const __m256i tenThousand = _mm256_set1_epi64x(10000);
    const __m256i exponentOf2To52 = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
    const __m256i signBit = _mm256_set1_epi64x(INT64_MIN);
    // 10^0 to 10^7: exact as floats (below 2^24), and so as doubles.
    const __m256 powersOfTen = _mm256_setr_ps(1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f);
    const __m256i evenSlots = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    // The tokens that need the other road, one bit each, taken after the
    // vector loop (a call inside it would cost the loop its registers).
    uint64_t others[2] = {0, 0};
    uint32_t i = 0;
    for (; i < count && i < 128; i += 4) {
        const uint32_t lanes = count - i < 4 ? count - i : 4;
        __m256i first, last;
        __m256i laneMask = allOnes;
        if (lanes == 4) {
            first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(starts + i));
            last = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ends + i));
        } else {
            // The missing lanes read as empty tokens at the start of text.
            laneMask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(lanes), _mm256_setr_epi64x(0, 1, 2, 3));
            first = _mm256_maskload_epi64(reinterpret_cast<const long long *>(starts + i), laneMask);
            last = _mm256_maskload_epi64(reinterpret_cast<const long long *>(ends + i), laneMask);
        }
        const __m256i length = _mm256_sub_epi64(last, first);
        // Four loads, not a gather instruction: quicker on many processors.
        const __m256i words = lanes == 4 ? _mm256_setr_epi64x(load8(text + starts[i]), load8(text + starts[i + 1]),
                                                              load8(text + starts[i + 2]), load8(text + starts[i + 3]))
                                         : _mm256_setr_epi64x(load8(text + _mm256_extract_epi64(first, 0)),
                                                              load8(text + _mm256_extract_epi64(first, 1)),
                                                              load8(text + _mm256_extract_epi64(first, 2)),
                                                              load8(text + _mm256_extract_epi64(first, 3)));
        // The token moved to the top bytes (its last byte in byte 7); a
        // token longer than eight bytes shifts by more than 63 and is left
        // with nothing, which the checks below refuse.
        const __m256i shift = _mm256_sub_epi64(sixtyFour, _mm256_slli_epi64(length, 3));
        const __m256i keep = _mm256_sllv_epi64(allOnes, shift);
        __m256i x = _mm256_and_si256(_mm256_xor_si256(_mm256_sllv_epi64(words, shift), digitZero), keep);
        const __m256i digit = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(x, nine), x), keep);
        // A sign counts in the first byte of the token only.
        __m256i minus = zero, sign = zero;
        if (Signs) {
            const __m256i firstByte = _mm256_andnot_si256(_mm256_slli_epi64(keep, 8), keep);
            minus = _mm256_and_si256(_mm256_cmpeq_epi8(x, minusByte), firstByte);
            sign = _mm256_or_si256(minus, _mm256_and_si256(_mm256_cmpeq_epi8(x, plusByte), firstByte));
            x = _mm256_andnot_si256(sign, x);
        }
        const __m256i point = _mm256_and_si256(_mm256_cmpeq_epi8(x, pointByte), keep);
        const __m256i pointBit = _mm256_and_si256(point, lowBits);
        // Taken here: every byte a digit, the sign or the point, at most one
        // point, at least one digit.
        const __m256i known = _mm256_or_si256(digit, Signs ? _mm256_or_si256(sign, point) : point);
        const __m256i onePoint =
            _mm256_cmpeq_epi64(_mm256_and_si256(pointBit, _mm256_sub_epi64(pointBit, one64)), zero);
        const __m256i noDigit = _mm256_cmpeq_epi64(digit, zero);
        const __m256i taken = _mm256_andnot_si256(
            noDigit, _mm256_and_si256(onePoint, _mm256_and_si256(_mm256_cmpeq_epi64(known, keep), laneMask)));
        // The point taken out: the bytes up to it move up by one.
        const __m256i hasPoint = _mm256_xor_si256(_mm256_cmpeq_epi64(pointBit, zero), allOnes);
        const __m256i upToPoint =
            _mm256_and_si256(_mm256_sub_epi64(_mm256_slli_epi64(pointBit, 8), one64), hasPoint);
        const __m256i packed = _mm256_or_si256(_mm256_andnot_si256(upToPoint, x),
                                               _mm256_and_si256(_mm256_slli_epi64(x, 8), upToPoint));
        // The decimals: the bytes of the token after the point.
        const __m256i afterPoint = _mm256_and_si256(_mm256_andnot_si256(upToPoint, keep), hasPoint);
        const __m256i decimals = _mm256_sad_epu8(_mm256_and_si256(afterPoint, lowBits), zero);
        // The digits combined, byte 0 the most significant: pairs, fours,
        // then the two fours of each lane.
        const __m256i pairs = _mm256_maddubs_epi16(packed, tensAndOnes);
        const __m256i fours = _mm256_madd_epi16(pairs, hundredsAndOnes);
        const __m256i whole =
            _mm256_add_epi64(_mm256_mul_epu32(fours, tenThousand), _mm256_srli_epi64(fours, 32));
        // Exactly as a double (below 2^52), then the sign.
        const __m256d magnitude =
            _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(whole, exponentOf2To52)), twoTo52);
        __m256d m = magnitude;
        if (Signs) {
            const __m256i negative = _mm256_xor_si256(_mm256_cmpeq_epi64(minus, zero), allOnes);
            m = _mm256_xor_pd(magnitude, _mm256_castsi256_pd(_mm256_and_si256(negative, signBit)));
        }
        const __m256 scaleSlots = _mm256_permutevar8x32_ps(powersOfTen, decimals);
        const __m256d scale =
            _mm256_cvtps_pd(_mm256_castps256_ps128(_mm256_permutevar8x32_ps(scaleSlots, evenSlots)));
        const __m256d result = _mm256_div_pd(m, scale);
        if (lanes == 4)
            _mm256_storeu_pd(values + i, result);
        else
            _mm256_maskstore_pd(values + i, laneMask, result);
        const uint64_t refused = unsigned(~_mm256_movemask_pd(_mm256_castsi256_pd(taken))) & ((1u << lanes) - 1);
        others[i / 64] |= refused << (i % 64);
    }
    for (uint32_t word = 0; word < 2; ++word)
        for (uint64_t bits = others[word]; bits; bits &= bits - 1) {
            const uint32_t k = word * 64 + uint32_t(__builtin_ctzll(bits));
            values[k] = nnConvertToken(text + starts[k], text + ends[k], limit);
        }
    if (i < count)
        convertTokens<Signs>(text, starts + i, ends + i, count - i, values + i, limit);
}

} // namespace

const NNConvertTokens nnConvertTokensAvx2 = convertTokens<true>;
const NNConvertTokens nnConvertUnsignedTokensAvx2 = convertTokens<false>;
#else
const NNConvertTokens nnConvertUnsignedTokensAvx2 = nullptr;
const NNConvertTokens nnConvertTokensAvx2 = nullptr;
#endif
