/*
 * The interface between libjpeg-turbo and its SIMD code in a WebAssembly build, in place of jsimd_none.c: the
 * decompression side of the Arm NEON intrinsics code (YCbCr to RGB conversion, upsampling), compiled for WebAssembly
 * SIMD, and the accurate integer inverse DCT. Everything else (compression, the other inverse DCTs, Huffman coding)
 * answers 0 and stays in C.
 * Adapted from simd/arm/aarch64/jsimd.c; a WebAssembly module that uses SIMD runs only where the engine has it, so
 * there is nothing to detect at run time.
 *
 * Derived from libjpeg-turbo 2.1.5 (simd/arm/aarch64/jsimd.c): the licences of its LICENSE.md apply to this file
 * as to the code it comes from (the zlib License for its SIMD extensions).
 */

#define JPEG_INTERNALS
#include "../../jinclude.h"
#include "../../jpeglib.h"
#include "../../jsimd.h"
#include "../../jdct.h"
#include "../../jsimddct.h"
#include "../jsimd.h"

/* The SIMD code is written for these sizes only; both hold in this build, but they are the Arm dispatcher's
   conditions and cost nothing. */
#define SAMPLE_SIZES_FIT  (BITS_IN_JSAMPLE == 8 && sizeof(JDIMENSION) == 4)

/* Compression: all in C. */

GLOBAL(int) jsimd_can_rgb_ycc(void) { return 0; }
/* libjpeg-turbo asks a jsimd_can_ function while it sets up a stage and installs the paired worker
   only on a nonzero answer; on 0 it installs its own C routine. The workers still need
   definitions, because the library refers to them by name and would not link without them. */
GLOBAL(int) jsimd_can_rgb_gray(void) { return 0; }
GLOBAL(int) jsimd_c_can_null_convert(void) { return 0; }
/* The empty body writes nothing to output_buf, so the query above must go on answering 0 until
   there is real code here. The same holds for each empty worker below. */
GLOBAL(void) jsimd_rgb_ycc_convert(j_compress_ptr cinfo, JSAMPARRAY input_buf, JSAMPIMAGE output_buf,
                                   JDIMENSION output_row, int num_rows) {}
GLOBAL(void) jsimd_rgb_gray_convert(j_compress_ptr cinfo, JSAMPARRAY input_buf, JSAMPIMAGE output_buf,
                                    JDIMENSION output_row, int num_rows) {}
GLOBAL(void) jsimd_c_null_convert(j_compress_ptr cinfo, JSAMPARRAY input_buf, JSAMPIMAGE output_buf,
                                  JDIMENSION output_row, int num_rows) {}
GLOBAL(int) jsimd_can_h2v2_downsample(void) { return 0; }
GLOBAL(int) jsimd_can_h2v1_downsample(void) { return 0; }
GLOBAL(int) jsimd_can_h2v2_smooth_downsample(void) { return 0; }
GLOBAL(void) jsimd_h2v2_downsample(j_compress_ptr cinfo, jpeg_component_info *compptr, JSAMPARRAY input_data,
                                   JSAMPARRAY output_data) {}
GLOBAL(void) jsimd_h2v1_downsample(j_compress_ptr cinfo, jpeg_component_info *compptr, JSAMPARRAY input_data,
                                   JSAMPARRAY output_data) {}
GLOBAL(void) jsimd_h2v2_smooth_downsample(j_compress_ptr cinfo, jpeg_component_info *compptr,
                                          JSAMPARRAY input_data, JSAMPARRAY output_data) {}
GLOBAL(int) jsimd_can_convsamp(void) { return 0; }
GLOBAL(int) jsimd_can_convsamp_float(void) { return 0; }
GLOBAL(void) jsimd_convsamp(JSAMPARRAY sample_data, JDIMENSION start_col, DCTELEM *workspace) {}
GLOBAL(void) jsimd_convsamp_float(JSAMPARRAY sample_data, JDIMENSION start_col, FAST_FLOAT *workspace) {}
GLOBAL(int) jsimd_can_fdct_islow(void) { return 0; }
GLOBAL(int) jsimd_can_fdct_ifast(void) { return 0; }
GLOBAL(int) jsimd_can_fdct_float(void) { return 0; }
GLOBAL(void) jsimd_fdct_islow(DCTELEM *data) {}
GLOBAL(void) jsimd_fdct_ifast(DCTELEM *data) {}
GLOBAL(void) jsimd_fdct_float(FAST_FLOAT *data) {}
GLOBAL(int) jsimd_can_quantize(void) { return 0; }
GLOBAL(int) jsimd_can_quantize_float(void) { return 0; }
GLOBAL(void) jsimd_quantize(JCOEFPTR coef_block, DCTELEM *divisors, DCTELEM *workspace) {}
GLOBAL(void) jsimd_quantize_float(JCOEFPTR coef_block, FAST_FLOAT *divisors, FAST_FLOAT *workspace) {}
GLOBAL(int) jsimd_can_huff_encode_one_block(void) { return 0; }
/* A working version returns the position in the output buffer after the bits it wrote. NULL only
   satisfies the return type, and is no usable position. */
GLOBAL(JOCTET *) jsimd_huff_encode_one_block(void *state, JOCTET *buffer, JCOEFPTR block, int last_dc_val,
                                             c_derived_tbl *dctbl, c_derived_tbl *actbl) { return NULL; }
GLOBAL(int) jsimd_can_encode_mcu_AC_first_prepare(void) { return 0; }
GLOBAL(void) jsimd_encode_mcu_AC_first_prepare(const JCOEF *block, const int *jpeg_natural_order_start, int Sl,
                                               int Al, UJCOEF *values, size_t *zerobits) {}
GLOBAL(int) jsimd_can_encode_mcu_AC_refine_prepare(void) { return 0; }
/* The result would tell the caller about the coefficients it prepared; the 0 here carries no such
   meaning, as the query above keeps the function from being chosen. */
GLOBAL(int) jsimd_encode_mcu_AC_refine_prepare(const JCOEF *block, const int *jpeg_natural_order_start, int Sl,
                                               int Al, UJCOEF *absvalues, size_t *bits) { return 0; }

/* Decompression: colour conversion. */

GLOBAL(int)
jsimd_can_ycc_rgb(void)
{
  /* Each term is a compile-time constant, so the answer is the same for every picture.
     RGB_PIXELSIZE describes plain JCS_RGB only; the pixel size of the JCS_EXT_ formats follows
     from the routine that jsimd_ycc_rgb_convert picks. */
  return SAMPLE_SIZES_FIT && (RGB_PIXELSIZE == 3 || RGB_PIXELSIZE == 4);
}

GLOBAL(int)
jsimd_can_ycc_rgb565(void)
{
  /* RGB565 packs a pixel into two bytes whatever RGB_PIXELSIZE is, so that size is not tested
     here. */
  return SAMPLE_SIZES_FIT;
}

/* Picks the routine for the byte order of the output on each call, then hands it all the rows at
   once, so the switch runs once per batch of rows and not once per row or pixel. */
GLOBAL(void)
jsimd_ycc_rgb_convert(j_decompress_ptr cinfo, JSAMPIMAGE input_buf, JDIMENSION input_row, JSAMPARRAY output_buf,
                      int num_rows)
{
  void (*neonfct) (JDIMENSION, JSAMPIMAGE, JDIMENSION, JSAMPARRAY, int);

  switch (cinfo->out_color_space) {
  case JCS_EXT_RGBX:
  /* X and A variants share a routine throughout: both take four bytes per pixel in the same order.
     The library's interface leaves the X byte undefined but promises 0xFF in the A byte, so code
     that meets the alpha rule serves both. */
  case JCS_EXT_RGBA:
    neonfct = jsimd_ycc_extrgbx_convert_neon;
    break;
  case JCS_EXT_BGR:
    neonfct = jsimd_ycc_extbgr_convert_neon;
    break;
  case JCS_EXT_BGRX:
  case JCS_EXT_BGRA:
    neonfct = jsimd_ycc_extbgrx_convert_neon;
    break;
  case JCS_EXT_XBGR:
  case JCS_EXT_ABGR:
    neonfct = jsimd_ycc_extxbgr_convert_neon;
    break;
  case JCS_EXT_XRGB:
  case JCS_EXT_ARGB:
    neonfct = jsimd_ycc_extxrgb_convert_neon;
    break;
  /* JCS_EXT_RGB and plain JCS_RGB land here, and so would any value not listed above. The routine
     writes three bytes per pixel, so a four-byte format needs a case of its own or its rows come
     out packed wrongly. */
  default:
    neonfct = jsimd_ycc_extrgb_convert_neon;
    break;
  }
  /* The width is in pixels, not bytes. input_row indexes the rows of the component planes, while
     the output starts at the first row pointer of output_buf. */
  neonfct(cinfo->output_width, input_buf, input_row, output_buf, num_rows);
}

GLOBAL(void)
jsimd_ycc_rgb565_convert(j_decompress_ptr cinfo, JSAMPIMAGE input_buf, JDIMENSION input_row,
                         JSAMPARRAY output_buf, int num_rows)
{
  jsimd_ycc_rgb565_convert_neon(cinfo->output_width, input_buf, input_row, output_buf, num_rows);
}

/* Decompression: upsampling, plain, fancy (triangular) and merged with the colour conversion. */

GLOBAL(int) jsimd_can_h2v2_upsample(void) { return SAMPLE_SIZES_FIT; }
/* In these names h and v give how many output pixels one input sample spans across and down: h2v2
   turns each sample into a 2x2 square, h2v1 into two pixels side by side, h1v2 into two stacked
   ones. */
GLOBAL(int) jsimd_can_h2v1_upsample(void) { return SAMPLE_SIZES_FIT; }
/* Other whole-number ratios, such as 3 to 1, therefore go through the library's general C loop. */
GLOBAL(int) jsimd_can_int_upsample(void) { return 0; }
GLOBAL(int) jsimd_can_h2v2_fancy_upsample(void) { return SAMPLE_SIZES_FIT; }
GLOBAL(int) jsimd_can_h2v1_fancy_upsample(void) { return SAMPLE_SIZES_FIT; }
GLOBAL(int) jsimd_can_h1v2_fancy_upsample(void) { return SAMPLE_SIZES_FIT; }
/* Merged upsampling replaces two stages, upsampling and colour conversion, with one. The chroma
   terms are worked out once for the pixels that share them: four in h2v2, two in h2v1. */
GLOBAL(int) jsimd_can_h2v2_merged_upsample(void) { return SAMPLE_SIZES_FIT; }
GLOBAL(int) jsimd_can_h2v1_merged_upsample(void) { return SAMPLE_SIZES_FIT; }

GLOBAL(void)
jsimd_h2v2_upsample(j_decompress_ptr cinfo, jpeg_component_info *compptr, JSAMPARRAY input_data,
                    JSAMPARRAY *output_data_ptr)
{
  /* max_v_samp_factor is the number of output rows to fill: with 2, one input row becomes two. The
     plain upsamplers count in output pixels, so they take output_width. */
  jsimd_h2v2_upsample_neon(cinfo->max_v_samp_factor, cinfo->output_width, input_data, output_data_ptr);
}

GLOBAL(void)
jsimd_h2v1_upsample(j_decompress_ptr cinfo, jpeg_component_info *compptr, JSAMPARRAY input_data,
                    JSAMPARRAY *output_data_ptr)
{
  jsimd_h2v1_upsample_neon(cinfo->max_v_samp_factor, cinfo->output_width, input_data, output_data_ptr);
}

GLOBAL(void)
jsimd_int_upsample(j_decompress_ptr cinfo, jpeg_component_info *compptr, JSAMPARRAY input_data,
                   JSAMPARRAY *output_data_ptr) {}

GLOBAL(void)
jsimd_h2v2_fancy_upsample(j_decompress_ptr cinfo, jpeg_component_info *compptr, JSAMPARRAY input_data,
                          JSAMPARRAY *output_data_ptr)
{
  /* The fancy upsamplers take the number of input samples, not output_width, because the first and
     last samples of a row lack a neighbour on one side and are treated apart. A picture 641 pixels
     wide has 321 chroma samples here. This one also blends vertically, so it reads the input rows
     above and below, which the library's context rows provide. */
  jsimd_h2v2_fancy_upsample_neon(cinfo->max_v_samp_factor, compptr->downsampled_width, input_data,
                                 output_data_ptr);
}

GLOBAL(void)
jsimd_h2v1_fancy_upsample(j_decompress_ptr cinfo, jpeg_component_info *compptr, JSAMPARRAY input_data,
                          JSAMPARRAY *output_data_ptr)
{
  /* Each output pixel is three parts the nearer sample and one part the farther: between samples
     of 100 and 60, the pixel next to the 100 is (3 * 100 + 60) / 4 = 90. Only the current row is
     read. */
  jsimd_h2v1_fancy_upsample_neon(cinfo->max_v_samp_factor, compptr->downsampled_width, input_data,
                                 output_data_ptr);
}

GLOBAL(void)
jsimd_h1v2_fancy_upsample(j_decompress_ptr cinfo, jpeg_component_info *compptr, JSAMPARRAY input_data,
                          JSAMPARRAY *output_data_ptr)
{
  /* The blend is vertical only, so the row width does not change, but the neighbouring input rows
     must be present as for h2v2. */
  jsimd_h1v2_fancy_upsample_neon(cinfo->max_v_samp_factor, compptr->downsampled_width, input_data,
                                 output_data_ptr);
}

/* Makes two output rows per call from two luma rows and the one chroma row they share.
   in_row_group_ctr counts such groups: 3 means luma rows 6 and 7 with chroma row 3. */
GLOBAL(void)
jsimd_h2v2_merged_upsample(j_decompress_ptr cinfo, JSAMPIMAGE input_buf, JDIMENSION in_row_group_ctr,
                           JSAMPARRAY output_buf)
{
  /* Unlike the plain converters, these routines take no row count: the sampling ratio fixes it. */
  void (*neonfct) (JDIMENSION, JSAMPIMAGE, JDIMENSION, JSAMPARRAY);

  /* The cases must match those of jsimd_ycc_rgb_convert and jsimd_h2v1_merged_upsample. The
     library chooses between merged and separate upsampling by the picture and the settings, so a
     format missing from one switch would change its byte order with that choice. */
  switch (cinfo->out_color_space) {
  case JCS_EXT_RGBX:
  case JCS_EXT_RGBA:
    neonfct = jsimd_h2v2_extrgbx_merged_upsample_neon;
    break;
  case JCS_EXT_BGR:
    neonfct = jsimd_h2v2_extbgr_merged_upsample_neon;
    break;
  case JCS_EXT_BGRX:
  case JCS_EXT_BGRA:
    neonfct = jsimd_h2v2_extbgrx_merged_upsample_neon;
    break;
  case JCS_EXT_XBGR:
  case JCS_EXT_ABGR:
    neonfct = jsimd_h2v2_extxbgr_merged_upsample_neon;
    break;
  case JCS_EXT_XRGB:
  case JCS_EXT_ARGB:
    neonfct = jsimd_h2v2_extxrgb_merged_upsample_neon;
    break;
  default:
    neonfct = jsimd_h2v2_extrgb_merged_upsample_neon;
    break;
  }
  neonfct(cinfo->output_width, input_buf, in_row_group_ctr, output_buf);
}

/* Makes one output row per call: luma and chroma have the same number of rows, so in_row_group_ctr
   indexes both directly. */
GLOBAL(void)
jsimd_h2v1_merged_upsample(j_decompress_ptr cinfo, JSAMPIMAGE input_buf, JDIMENSION in_row_group_ctr,
                           JSAMPARRAY output_buf)
{
  void (*neonfct) (JDIMENSION, JSAMPIMAGE, JDIMENSION, JSAMPARRAY);

  switch (cinfo->out_color_space) {
  case JCS_EXT_RGBX:
  case JCS_EXT_RGBA:
    neonfct = jsimd_h2v1_extrgbx_merged_upsample_neon;
    break;
  case JCS_EXT_BGR:
    neonfct = jsimd_h2v1_extbgr_merged_upsample_neon;
    break;
  case JCS_EXT_BGRX:
  case JCS_EXT_BGRA:
    neonfct = jsimd_h2v1_extbgrx_merged_upsample_neon;
    break;
  case JCS_EXT_XBGR:
  case JCS_EXT_ABGR:
    neonfct = jsimd_h2v1_extxbgr_merged_upsample_neon;
    break;
  case JCS_EXT_XRGB:
  case JCS_EXT_ARGB:
    neonfct = jsimd_h2v1_extxrgb_merged_upsample_neon;
    break;
  default:
    neonfct = jsimd_h2v1_extrgb_merged_upsample_neon;
    break;
  }
  neonfct(cinfo->output_width, input_buf, in_row_group_ctr, output_buf);
}

/* Decompression: inverse DCTs. The accurate integer one is the x86 SSE2 code's, in WebAssembly (jidctint-wasm.c):
   the Arm code's, through SIMDe, was slower than the C code. The others stay in C. */

void jsimd_idct_islow_wasm(void *dct_table, JCOEFPTR coef_block, JSAMPARRAY output_buf, JDIMENSION output_col);

GLOBAL(int)
jsimd_can_idct_islow(void)
{
  /* jsimd_idct_islow_wasm loads eight coefficients and eight multipliers as 16-byte vectors and
     multiplies them lane by lane. With another block size or wider elements, the lanes would no
     longer line up with the values. */
  return SAMPLE_SIZES_FIT && DCTSIZE == 8 && sizeof(JCOEF) == 2 && sizeof(ISLOW_MULT_TYPE) == 2;
}

GLOBAL(void)
jsimd_idct_islow(j_decompress_ptr cinfo, jpeg_component_info *compptr, JCOEFPTR coef_block,
                 JSAMPARRAY output_buf, JDIMENSION output_col)
{
  /* dct_table holds this component's dequantization multipliers, which the inverse DCT applies
     itself, so coef_block arrives still quantized. cinfo is not passed on: the C code takes its
     range-limit table from there, while the SIMD code clamps with saturating narrows. The result
     is eight bytes at output_col in each of eight rows. */
  jsimd_idct_islow_wasm(compptr->dct_table, coef_block, output_buf, output_col);
}

GLOBAL(int) jsimd_can_idct_ifast(void) { return 0; }
GLOBAL(int) jsimd_can_idct_float(void) { return 0; }
/* Scaled decoding uses these sizes: a component whose blocks come out 4x4 instead of 8x8 takes the
   C routine and does not pass through jsimd_idct_islow. */
GLOBAL(int) jsimd_can_idct_2x2(void) { return 0; }
GLOBAL(int) jsimd_can_idct_4x4(void) { return 0; }
GLOBAL(int) jsimd_can_idct_6x6(void) { return 0; }
GLOBAL(int) jsimd_can_idct_12x12(void) { return 0; }
GLOBAL(void) jsimd_idct_ifast(j_decompress_ptr cinfo, jpeg_component_info *compptr, JCOEFPTR coef_block,
                              JSAMPARRAY output_buf, JDIMENSION output_col) {}
GLOBAL(void) jsimd_idct_float(j_decompress_ptr cinfo, jpeg_component_info *compptr, JCOEFPTR coef_block,
                              JSAMPARRAY output_buf, JDIMENSION output_col) {}
GLOBAL(void) jsimd_idct_2x2(j_decompress_ptr cinfo, jpeg_component_info *compptr, JCOEFPTR coef_block,
                            JSAMPARRAY output_buf, JDIMENSION output_col) {}
GLOBAL(void) jsimd_idct_4x4(j_decompress_ptr cinfo, jpeg_component_info *compptr, JCOEFPTR coef_block,
                            JSAMPARRAY output_buf, JDIMENSION output_col) {}
GLOBAL(void) jsimd_idct_6x6(j_decompress_ptr cinfo, jpeg_component_info *compptr, JCOEFPTR coef_block,
                            JSAMPARRAY output_buf, JDIMENSION output_col) {}
GLOBAL(void) jsimd_idct_12x12(j_decompress_ptr cinfo, jpeg_component_info *compptr, JCOEFPTR coef_block,
                              JSAMPARRAY output_buf, JDIMENSION output_col) {}
