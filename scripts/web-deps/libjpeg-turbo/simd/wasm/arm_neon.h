/*
 * libjpeg-turbo's Arm intrinsics, read as WebAssembly SIMD through SIMDe. Emscripten's own arm_neon.h (3.1.6, as
 * Debian packages it) includes SIMDe's neon/ headers, which the package leaves out, so Debian's SIMDe is used.
 *
 * SIMDe gives a few of the intrinsics the colour conversion leans on as loops over lanes through memory, which made
 * it several times slower than plain C: the four-way interleaving stores (vst4), the rounding doubling multiply-high
 * (vqrdmulhq; WebAssembly's q15mulr_sat is the same sum rounded the same way) and even the 64-bit splat (vdup_n).
 * They are redefined here with the compiler's vector operations, which become WebAssembly shuffles and arithmetic;
 * each gives Arm's result to the bit.
 */
#ifndef CLIPMILL_WASM_ARM_NEON_H
#define CLIPMILL_WASM_ARM_NEON_H

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <arm/neon.h>
#include <wasm_simd128.h>

typedef uint8_t clipmill_u8x16 __attribute__((vector_size(16)));

/* Four-way interleaving stores: element i of each of the four vectors, then element i + 1, ... */
static inline void clipmill_vst4_u8(uint8_t *out, uint8x8x4_t v)
{
  clipmill_u8x16 v01 = __builtin_shufflevector(v.val[0], v.val[1], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                               14, 15);
  clipmill_u8x16 v23 = __builtin_shufflevector(v.val[2], v.val[3], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                               14, 15);
  clipmill_u8x16 low = __builtin_shufflevector(v01, v23, 0, 8, 16, 24, 1, 9, 17, 25, 2, 10, 18, 26, 3, 11, 19, 27);
  clipmill_u8x16 high = __builtin_shufflevector(v01, v23, 4, 12, 20, 28, 5, 13, 21, 29, 6, 14, 22, 30, 7, 15, 23,
                                                31);
  __builtin_memcpy(out, &low, 16);
  __builtin_memcpy(out + 16, &high, 16);
}
static inline void clipmill_vst4q_u8(uint8_t *out, uint8x16x4_t v)
{
  /* Bytes of vectors 0 and 1 paired, and of 2 and 3, then the pairs interleaved. */
  clipmill_u8x16 p01[2] = {
    __builtin_shufflevector(v.val[0], v.val[1], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23),
    __builtin_shufflevector(v.val[0], v.val[1], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31) };
  clipmill_u8x16 p23[2] = {
    __builtin_shufflevector(v.val[2], v.val[3], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23),
    __builtin_shufflevector(v.val[2], v.val[3], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31) };
  for (int half = 0; half < 2; half++) {
    clipmill_u8x16 low = __builtin_shufflevector(p01[half], p23[half], 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21,
                                                 6, 7, 22, 23);
    clipmill_u8x16 high = __builtin_shufflevector(p01[half], p23[half], 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28,
                                                  29, 14, 15, 30, 31);
    __builtin_memcpy(out + 32 * half, &low, 16);
    __builtin_memcpy(out + 32 * half + 16, &high, 16);
  }
}
#undef vst4_u8
#undef vst4q_u8
#define vst4_u8(out, v) clipmill_vst4_u8((out), (v))
#define vst4q_u8(out, v) clipmill_vst4q_u8((out), (v))

/* (2 a b + 2^15) >> 16 saturated is (a b + 2^14) >> 15 saturated. */
#undef vqrdmulhq_lane_s16
#define vqrdmulhq_lane_s16(a, v, lane) \
  ((int16x8_t)wasm_i16x8_q15mulr_sat((v128_t)(a), \
     (v128_t)__builtin_shufflevector((v), (v), lane, lane, lane, lane, lane, lane, lane, lane)))

static inline uint8x8_t clipmill_vdup_n_u8(uint8_t x) { return (uint8x8_t){ x, x, x, x, x, x, x, x }; }
#undef vdup_n_u8
#define vdup_n_u8(x) clipmill_vdup_n_u8(x)

#endif
