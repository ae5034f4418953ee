#include "protocol/scrambler.h"

#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace kolmara {
namespace {

// Only bits 8..15 of the key are ever used and they depend only on the low
// 16 bits of every operand, so 32-bit unsigned wrap-around is as good as
// arithmetic modulo 65536.
constexpr std::uint32_t M = kScrambleMultiplier;
constexpr std::uint32_t I = kScrambleIncrement;

constexpr std::uint8_t KeyByte(std::uint32_t k) { return static_cast<std::uint8_t>(k >> 8); }
constexpr std::uint16_t Low16(std::uint32_t v) { return static_cast<std::uint16_t>(v); }

constexpr std::uint32_t Power(std::uint32_t base, unsigned exponent) {
  std::uint32_t r = 1;
  for (unsigned e = 0; e < exponent; ++e) r = Low16(r * base);
  return r;
}

// M is odd, so it has an inverse modulo 65536; Newton's step doubles the
// number of correct low bits, and M alone is right in its low 3.
constexpr std::uint32_t Inverse(std::uint32_t a) {
  std::uint32_t x = a;
  for (int step = 0; step < 4; ++step) x = Low16(x * (2 - a * x));
  return x;
}
static_assert(Low16(M * Inverse(M)) == 1);

#if defined(__SSE2__) || defined(_M_X64)
constexpr std::size_t kBlock = 16;

// The key of byte p+1 is M*key[p] + u[p], with u[p] = M*c[p] + I. Over a
// block of 16 bytes starting with key K:
//   key[q] = M^q * (K + E[q]),  E[q] = v[0] + ... + v[q-1],
//   v[j] = M^-(j+1) * u[j] = M^-j * c[j] + M^-(j+1) * I.
// So each block is a plain prefix sum of v (shifts and adds, the same
// constants for every block) and one multiply per lane, and the only chain
// from block to block is K' = M^16 * (K + E[16]): one add and one multiply
// per 16 bytes. Few instructions per byte keep the speed-up when another
// program shares the core; a latency-bound plain loop does not feel that.
// No compiler's vectoriser is relied on: the instructions are SSE2, which
// every x86-64 processor has; elsewhere the byte loop does all of a run.

// The per-lane constants of a block: v[j] = mul[j] * c[j] + add[j], and the
// key of byte q is pow[q] * (K + E[q]).
struct BlockConstants {
  std::uint16_t mul[kBlock], add[kBlock], pow[kBlock];
};
constexpr BlockConstants MakeBlockConstants() {
  BlockConstants b{};
  for (unsigned j = 0; j < kBlock; ++j) {
    b.mul[j] = Low16(Power(Inverse(M), j));
    b.add[j] = Low16(Power(Inverse(M), j + 1) * I);
    b.pow[j] = Low16(Power(M, j));
  }
  return b;
}
constexpr BlockConstants kBlockConstants = MakeBlockConstants();

template <int Lanes>
__m128i ShiftLanes(__m128i v) {
  return _mm_slli_si128(v, 2 * Lanes);
}

// Inclusive prefix sum of eight 16-bit lanes.
__m128i PrefixSum(__m128i v) {
  v = _mm_add_epi16(v, ShiftLanes<1>(v));
  v = _mm_add_epi16(v, ShiftLanes<2>(v));
  return _mm_add_epi16(v, ShiftLanes<4>(v));
}

// Lane 7 in every lane.
__m128i LastLane(__m128i v) { return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF); }

__m128i Broadcast(std::uint32_t k) { return _mm_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(k))); }

__m128i Lanes(const std::uint16_t* eight) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(eight)); }

// Unscrambles the whole blocks of a run; returns the number of bytes done and
// leaves the key of the next byte in `key`. Each block is read before it is
// written, so `in` and `out` may be the same buffer.
std::size_t UnscrambleBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t length, std::uint32_t* key) {
  const BlockConstants& b = kBlockConstants;
  const __m128i mulLo = Lanes(b.mul), mulHi = Lanes(b.mul + 8);
  const __m128i addLo = Lanes(b.add), addHi = Lanes(b.add + 8);
  const __m128i powLo = Lanes(b.pow), powHi = Lanes(b.pow + 8);
  const __m128i zero = _mm_setzero_si128();
  const __m128i m16 = Broadcast(Power(M, kBlock));

  // The key stays in every lane of a vector, so nothing moves between the
  // vector and the general registers in the loop.
  __m128i K = Broadcast(*key);
  std::size_t i = 0;
  for (; length - i >= kBlock; i += kBlock) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i cLo = _mm_unpacklo_epi8(bytes, zero), cHi = _mm_unpackhi_epi8(bytes, zero);
    const __m128i vLo = _mm_add_epi16(_mm_mullo_epi16(cLo, mulLo), addLo);
    const __m128i vHi = _mm_add_epi16(_mm_mullo_epi16(cHi, mulHi), addHi);
    // Inclusive sums, the high half's with the low half's total carried in;
    // E is the inclusive sum less the lane's own v.
    const __m128i sumLo = PrefixSum(vLo);
    const __m128i sumHi = _mm_add_epi16(PrefixSum(vHi), LastLane(sumLo));
    const __m128i keyLo = _mm_mullo_epi16(_mm_add_epi16(K, _mm_sub_epi16(sumLo, vLo)), powLo);
    const __m128i keyHi = _mm_mullo_epi16(_mm_add_epi16(K, _mm_sub_epi16(sumHi, vHi)), powHi);
    const __m128i plainLo = _mm_xor_si128(cLo, _mm_srli_epi16(keyLo, 8));
    const __m128i plainHi = _mm_xor_si128(cHi, _mm_srli_epi16(keyHi, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(plainLo, plainHi));
    K = _mm_mullo_epi16(_mm_add_epi16(K, LastLane(sumHi)), m16);
  }
  *key = static_cast<std::uint16_t>(_mm_cvtsi128_si32(K));
  return i;
}
#endif

}  // namespace

void ScrambleBytes(const std::uint8_t* input, std::uint8_t* output, std::size_t length) {
  // Each key needs the wire byte just produced, so this chain cannot be folded.
  std::uint32_t k = kScrambleSeed;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = input[i] ^ KeyByte(k);
    output[i] = c;
    k = (k + c) * M + I;
  }
}

void UnscrambleBytesReference(const std::uint8_t* input, std::uint8_t* output, std::size_t length) {
  std::uint32_t k = kScrambleSeed;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = input[i];
    output[i] = c ^ KeyByte(k);
    k = (k + c) * M + I;
  }
}

void UnscrambleBytes(const std::uint8_t* input, std::uint8_t* output, std::size_t length) {
  std::uint32_t k = kScrambleSeed;
  std::size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  i = UnscrambleBlocks(input, output, length, &k);
#endif
  // What is left of the last block (and a whole header) goes byte by byte.
  for (; i < length; ++i) {
    const std::uint8_t c = input[i];
    output[i] = c ^ KeyByte(k);
    k = (k + c) * M + I;
  }
}

}  // namespace kolmara
