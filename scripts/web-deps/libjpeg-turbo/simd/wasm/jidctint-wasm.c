/*
 * The accurate integer inverse DCT in WebAssembly SIMD: libjpeg-turbo's x86 SSE2 version (simd/x86_64/
 * jidctint-sse2.asm) step for step, each SSE2 instruction by its WebAssembly twin (pmaddwd by i32x4.dot_i16x8_s,
 * packssdw and packsswb by the saturating narrows). It works on whole 8-sample rows where the Arm code, through
 * SIMDe, works on half vectors and was slower than the C code; and it gives the x86 SIMD code's pixels even where
 * corrupt data overflows the 16-bit steps, where the C and Arm codes each round and wrap their own way.
 *
 * Derived from libjpeg-turbo 2.1.5 (simd/x86_64/jidctint-sse2.asm): the licences of its LICENSE.md apply to this file
 * as to the code it comes from (the zlib License for its SIMD extensions).
 */

#define JPEG_INTERNALS
#include "../../jinclude.h"
#include "../../jpeglib.h"
#include "../../jdct.h"

#include <wasm_simd128.h>

#define CONST_BITS  13
#define PASS1_BITS  2
#define DESCALE_P1  (CONST_BITS - PASS1_BITS)
#define DESCALE_P2  (CONST_BITS + PASS1_BITS + 3)

#define F_0_298  2446   /* FIX(0.298631336) */
#define F_0_390  3196   /* FIX(0.390180644) */
#define F_0_541  4433   /* FIX(0.541196100) */
#define F_0_765  6270   /* FIX(0.765366865) */
#define F_0_899  7373   /* FIX(0.899976223) */
#define F_1_175  9633   /* FIX(1.175875602) */
#define F_1_501  12299  /* FIX(1.501321110) */
#define F_1_847  15137  /* FIX(1.847759065) */
#define F_1_961  16069  /* FIX(1.961570560) */
#define F_2_053  16819  /* FIX(2.053119869) */
#define F_2_562  20995  /* FIX(2.562915447) */
#define F_3_072  25172  /* FIX(3.072711026) */

#define PAIR(a, b)  wasm_i16x8_const(a, b, a, b, a, b, a, b)

#define LOW16(a, b)   wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11)    /* punpcklwd */
#define HIGH16(a, b)  wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15)  /* punpckhwd */
#define LOW32(a, b)   wasm_i32x4_shuffle(a, b, 0, 4, 1, 5)                  /* punpckldq */
#define HIGH32(a, b)  wasm_i32x4_shuffle(a, b, 2, 6, 3, 7)                  /* punpckhdq */
#define LOW64(a, b)   wasm_i64x2_shuffle(a, b, 0, 2)                        /* punpcklqdq */
#define HIGH64(a, b)  wasm_i64x2_shuffle(a, b, 1, 3)                        /* punpckhqdq */

/* (sum + 2^(n-1)) >> n for the low and high halves, narrowed to 16 bits with saturation. */
static inline v128_t descale(v128_t low, v128_t high, int n)
{
  v128_t round = wasm_i32x4_splat(1 << (n - 1));
  return wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(wasm_i32x4_add(low, round), n),
                                 wasm_i32x4_shr(wasm_i32x4_add(high, round), n));
}

/* One pass over 8 columns (or rows) at once: in[k] holds the k-th coefficient of each. */
static inline void idct_8(const v128_t in[8], v128_t out[8], int descale_bits)
{
  /* Even part. tmp0 and tmp1 are the 16-bit sum and difference, widened and scaled by 2^CONST_BITS. */
  v128_t z23_low = LOW16(in[2], in[6]), z23_high = HIGH16(in[2], in[6]);
  v128_t tmp3_low = wasm_i32x4_dot_i16x8(z23_low, PAIR(F_0_541 + F_0_765, F_0_541));
  v128_t tmp3_high = wasm_i32x4_dot_i16x8(z23_high, PAIR(F_0_541 + F_0_765, F_0_541));
  v128_t tmp2_low = wasm_i32x4_dot_i16x8(z23_low, PAIR(F_0_541, F_0_541 - F_1_847));
  v128_t tmp2_high = wasm_i32x4_dot_i16x8(z23_high, PAIR(F_0_541, F_0_541 - F_1_847));

  v128_t sum04 = wasm_i16x8_add(in[0], in[4]), difference04 = wasm_i16x8_sub(in[0], in[4]);
  v128_t tmp0_low = wasm_i32x4_shl(wasm_i32x4_extend_low_i16x8(sum04), CONST_BITS);
  v128_t tmp0_high = wasm_i32x4_shl(wasm_i32x4_extend_high_i16x8(sum04), CONST_BITS);
  v128_t tmp1_low = wasm_i32x4_shl(wasm_i32x4_extend_low_i16x8(difference04), CONST_BITS);
  v128_t tmp1_high = wasm_i32x4_shl(wasm_i32x4_extend_high_i16x8(difference04), CONST_BITS);

  v128_t tmp10_low = wasm_i32x4_add(tmp0_low, tmp3_low), tmp10_high = wasm_i32x4_add(tmp0_high, tmp3_high);
  v128_t tmp13_low = wasm_i32x4_sub(tmp0_low, tmp3_low), tmp13_high = wasm_i32x4_sub(tmp0_high, tmp3_high);
  v128_t tmp11_low = wasm_i32x4_add(tmp1_low, tmp2_low), tmp11_high = wasm_i32x4_add(tmp1_high, tmp2_high);
  v128_t tmp12_low = wasm_i32x4_sub(tmp1_low, tmp2_low), tmp12_high = wasm_i32x4_sub(tmp1_high, tmp2_high);

  /* Odd part. */
  v128_t z3 = wasm_i16x8_add(in[3], in[7]), z4 = wasm_i16x8_add(in[1], in[5]);
  v128_t z34_low = LOW16(z3, z4), z34_high = HIGH16(z3, z4);
  v128_t z3_low = wasm_i32x4_dot_i16x8(z34_low, PAIR(F_1_175 - F_1_961, F_1_175));
  v128_t z3_high = wasm_i32x4_dot_i16x8(z34_high, PAIR(F_1_175 - F_1_961, F_1_175));
  v128_t z4_low = wasm_i32x4_dot_i16x8(z34_low, PAIR(F_1_175, F_1_175 - F_0_390));
  v128_t z4_high = wasm_i32x4_dot_i16x8(z34_high, PAIR(F_1_175, F_1_175 - F_0_390));

  v128_t i71_low = LOW16(in[7], in[1]), i71_high = HIGH16(in[7], in[1]);
  v128_t o0_low = wasm_i32x4_add(wasm_i32x4_dot_i16x8(i71_low, PAIR(F_0_298 - F_0_899, -F_0_899)), z3_low);
  v128_t o0_high = wasm_i32x4_add(wasm_i32x4_dot_i16x8(i71_high, PAIR(F_0_298 - F_0_899, -F_0_899)), z3_high);
  v128_t o3_low = wasm_i32x4_add(wasm_i32x4_dot_i16x8(i71_low, PAIR(-F_0_899, F_1_501 - F_0_899)), z4_low);
  v128_t o3_high = wasm_i32x4_add(wasm_i32x4_dot_i16x8(i71_high, PAIR(-F_0_899, F_1_501 - F_0_899)), z4_high);

  v128_t i53_low = LOW16(in[5], in[3]), i53_high = HIGH16(in[5], in[3]);
  v128_t o1_low = wasm_i32x4_add(wasm_i32x4_dot_i16x8(i53_low, PAIR(F_2_053 - F_2_562, -F_2_562)), z4_low);
  v128_t o1_high = wasm_i32x4_add(wasm_i32x4_dot_i16x8(i53_high, PAIR(F_2_053 - F_2_562, -F_2_562)), z4_high);
  v128_t o2_low = wasm_i32x4_add(wasm_i32x4_dot_i16x8(i53_low, PAIR(-F_2_562, F_3_072 - F_2_562)), z3_low);
  v128_t o2_high = wasm_i32x4_add(wasm_i32x4_dot_i16x8(i53_high, PAIR(-F_2_562, F_3_072 - F_2_562)), z3_high);

  /* Final output stage. */
  out[0] = descale(wasm_i32x4_add(tmp10_low, o3_low), wasm_i32x4_add(tmp10_high, o3_high), descale_bits);
  out[7] = descale(wasm_i32x4_sub(tmp10_low, o3_low), wasm_i32x4_sub(tmp10_high, o3_high), descale_bits);
  out[1] = descale(wasm_i32x4_add(tmp11_low, o2_low), wasm_i32x4_add(tmp11_high, o2_high), descale_bits);
  out[6] = descale(wasm_i32x4_sub(tmp11_low, o2_low), wasm_i32x4_sub(tmp11_high, o2_high), descale_bits);
  out[2] = descale(wasm_i32x4_add(tmp12_low, o1_low), wasm_i32x4_add(tmp12_high, o1_high), descale_bits);
  out[5] = descale(wasm_i32x4_sub(tmp12_low, o1_low), wasm_i32x4_sub(tmp12_high, o1_high), descale_bits);
  out[3] = descale(wasm_i32x4_add(tmp13_low, o0_low), wasm_i32x4_add(tmp13_high, o0_high), descale_bits);
  out[4] = descale(wasm_i32x4_sub(tmp13_low, o0_low), wasm_i32x4_sub(tmp13_high, o0_high), descale_bits);
}

/* 8x8 16-bit transpose: row[r] lane c becomes column[c] lane r. */
static inline void transpose_8(const v128_t row[8], v128_t column[8])
{
  v128_t t0 = LOW16(row[0], row[1]), t1 = HIGH16(row[0], row[1]);
  v128_t t2 = LOW16(row[2], row[3]), t3 = HIGH16(row[2], row[3]);
  v128_t t4 = LOW16(row[4], row[5]), t5 = HIGH16(row[4], row[5]);
  v128_t t6 = LOW16(row[6], row[7]), t7 = HIGH16(row[6], row[7]);
  v128_t u0 = LOW32(t0, t2), u1 = HIGH32(t0, t2), u2 = LOW32(t1, t3), u3 = HIGH32(t1, t3);
  v128_t u4 = LOW32(t4, t6), u5 = HIGH32(t4, t6), u6 = LOW32(t5, t7), u7 = HIGH32(t5, t7);
  column[0] = LOW64(u0, u4);
  column[1] = HIGH64(u0, u4);
  column[2] = LOW64(u1, u5);
  column[3] = HIGH64(u1, u5);
  column[4] = LOW64(u2, u6);
  column[5] = HIGH64(u2, u6);
  column[6] = LOW64(u3, u7);
  column[7] = HIGH64(u3, u7);
}

void jsimd_idct_islow_wasm(void *dct_table, JCOEFPTR coef_block, JSAMPARRAY output_buf, JDIMENSION output_col)
{
  const ISLOW_MULT_TYPE *quantptr = dct_table;
  v128_t row[8], column[8], sample[8];

  /* Pass 1: columns. When every AC coefficient is 0, SSE2 takes the dequantized DC terms, shifted in 16 bits. */
  v128_t ac = wasm_v128_load(coef_block + 1 * DCTSIZE);
  for (int r = 2; r < DCTSIZE; r++)
    ac = wasm_v128_or(ac, wasm_v128_load(coef_block + r * DCTSIZE));
  if (!wasm_v128_any_true(ac)) {
    v128_t dc = wasm_i16x8_shl(wasm_i16x8_mul(wasm_v128_load(coef_block), wasm_v128_load(quantptr)), PASS1_BITS);
    if (!wasm_v128_any_true(wasm_v128_and(dc, wasm_i16x8_const(0, -1, -1, -1, -1, -1, -1, -1)))) {
      /* A flat block, common in flat pictures and in chroma: pass 2 would give each sample the same value. */
      int sample = (((int)wasm_i16x8_extract_lane(dc, 0) << CONST_BITS) + (1 << (DESCALE_P2 - 1))) >> DESCALE_P2;
      sample = (sample < -128 ? -128 : sample > 127 ? 127 : sample) + CENTERJSAMPLE;
      v128_t samples = wasm_i8x16_splat((int8_t)sample);
      for (int r = 0; r < DCTSIZE; r++)
        wasm_v128_store64_lane(output_buf[r] + output_col, samples, 0);
      return;
    }
    column[0] = wasm_i16x8_shuffle(dc, dc, 0, 0, 0, 0, 0, 0, 0, 0);
    column[1] = wasm_i16x8_shuffle(dc, dc, 1, 1, 1, 1, 1, 1, 1, 1);
    column[2] = wasm_i16x8_shuffle(dc, dc, 2, 2, 2, 2, 2, 2, 2, 2);
    column[3] = wasm_i16x8_shuffle(dc, dc, 3, 3, 3, 3, 3, 3, 3, 3);
    column[4] = wasm_i16x8_shuffle(dc, dc, 4, 4, 4, 4, 4, 4, 4, 4);
    column[5] = wasm_i16x8_shuffle(dc, dc, 5, 5, 5, 5, 5, 5, 5, 5);
    column[6] = wasm_i16x8_shuffle(dc, dc, 6, 6, 6, 6, 6, 6, 6, 6);
    column[7] = wasm_i16x8_shuffle(dc, dc, 7, 7, 7, 7, 7, 7, 7, 7);
  } else {
    v128_t in[8];
    for (int r = 0; r < DCTSIZE; r++)
      in[r] = wasm_i16x8_mul(wasm_v128_load(coef_block + r * DCTSIZE), wasm_v128_load(quantptr + r * DCTSIZE));
    idct_8(in, row, DESCALE_P1);
    transpose_8(row, column);
  }

  /* Pass 2: rows; sample[c] lane r is the sample of row r, column c. */
  idct_8(column, sample, DESCALE_P2);

  /* Saturated to 8 bits, re-centred (the wrapping + 128 of paddb), then transposed into rows. */
  v128_t center = wasm_u8x16_splat(CENTERJSAMPLE);
  v128_t s01 = wasm_i8x16_add(wasm_i8x16_narrow_i16x8(sample[0], sample[1]), center);
  v128_t s23 = wasm_i8x16_add(wasm_i8x16_narrow_i16x8(sample[2], sample[3]), center);
  v128_t s45 = wasm_i8x16_add(wasm_i8x16_narrow_i16x8(sample[4], sample[5]), center);
  v128_t s67 = wasm_i8x16_add(wasm_i8x16_narrow_i16x8(sample[6], sample[7]), center);
#define PAIRS_OF_BYTES(v)  wasm_i8x16_shuffle(v, v, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15)
  v128_t p01 = PAIRS_OF_BYTES(s01), p23 = PAIRS_OF_BYTES(s23), p45 = PAIRS_OF_BYTES(s45), p67 = PAIRS_OF_BYTES(s67);
  v128_t q0123_low = LOW16(p01, p23), q0123_high = HIGH16(p01, p23);
  v128_t q4567_low = LOW16(p45, p67), q4567_high = HIGH16(p45, p67);
  v128_t rows01 = LOW32(q0123_low, q4567_low), rows23 = HIGH32(q0123_low, q4567_low);
  v128_t rows45 = LOW32(q0123_high, q4567_high), rows67 = HIGH32(q0123_high, q4567_high);
  wasm_v128_store64_lane(output_buf[0] + output_col, rows01, 0);
  wasm_v128_store64_lane(output_buf[1] + output_col, rows01, 1);
  wasm_v128_store64_lane(output_buf[2] + output_col, rows23, 0);
  wasm_v128_store64_lane(output_buf[3] + output_col, rows23, 1);
  wasm_v128_store64_lane(output_buf[4] + output_col, rows45, 0);
  wasm_v128_store64_lane(output_buf[5] + output_col, rows45, 1);
  wasm_v128_store64_lane(output_buf[6] + output_col, rows67, 0);
  wasm_v128_store64_lane(output_buf[7] + output_col, rows67, 1);
}
