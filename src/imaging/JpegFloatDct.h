#pragma once

// The floating-point DCT of libjpeg (JDCT_FLOAT, both directions), computed the same way on
// every machine: exactly as libjpeg-turbo 2.1.5's x86-64 SSE and SSE2 routines compute it, in
// IEEE single precision with the operations in their order (the build never contracts them).
// Debian's libjpeg-turbo computes the float DCT with those routines on x86-64 and with its C
// versions elsewhere (compiled with fused multiply-add on arm64, rounded and clamped
// differently at the end), so the same file decoded or encoded there gave other bytes.
//
// The routines take libjpeg's place through its module interface (jpegint.h): the inverse
// DCT is swapped in each time the IDCT module's start_pass has chosen its method, the forward
// DCT in place of the FDCT module's forward_DCT. Everything else - entropy coding,
// upsampling, colour conversion, quantization of colours - stays libjpeg's own, whose integer
// arithmetic is the same everywhere. On x86-64 the library's own SSE routines stay in use (see
// JpegFloatDct.cpp), held to these by the tests.

#include <cstdint>
#include <cstdio>  // jpeglib.h uses FILE without including <stdio.h>

#include <jpeglib.h>

namespace brenvik::jpeg {

inline constexpr int kBlockSide = 8;
inline constexpr int kBlockSamples = kBlockSide * kBlockSide;

// Dequantizes one block of coefficients (row-major) by multipliers - the IDCT module's float
// table, compptr->dct_table - and writes its 8 x 8 samples to output[0..7][column..column+7].
void InverseDctFloat(const float* multipliers, const JCOEF* coefficients, JSAMPARRAY output,
                     JDIMENSION column);

// The reciprocals the forward DCT multiplies by for a quantization table, as libjpeg's FDCT
// module computes them in double precision (the same on every machine).
struct FloatDivisors {
    float values[kBlockSamples];
};
FloatDivisors DivisorsFor(const JQUANT_TBL& table);

// Converts the 8 x 8 samples at rows[0..7][column..] to a block of quantized coefficients.
void ForwardDctFloat(const FloatDivisors& divisors, JSAMPARRAY rows, JDIMENSION column,
                     JCOEF* coefficients);

// What the swapped-in routines keep for one libjpeg object; it must outlive the object's
// decoding or encoding and is reached through the object's client_data.
struct FloatDctState {
    void (*libraryIdctStartPass)(j_decompress_ptr) = nullptr;
    FloatDivisors divisors[NUM_QUANT_TBLS] = {};
};

// jpeg_start_decompress with the inverse DCT above for every component decoded with
// JDCT_FLOAT at full size, where the library would compute it otherwise. Sets
// info.client_data to state.
void StartDecompressWithFloatDct(jpeg_decompress_struct& info, FloatDctState& state);

// After jpeg_start_compress with JDCT_FLOAT: the forward DCT above for every component, where
// the library would compute it otherwise. Sets info.client_data to state.
void UseFloatDct(jpeg_compress_struct& info, FloatDctState& state);

}  // namespace brenvik::jpeg
