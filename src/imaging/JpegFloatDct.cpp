#include "imaging/JpegFloatDct.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jpegint.h>  // the module interface: jpeg_inverse_dct, jpeg_forward_dct
}

// The module structures and the order of jpeg_start_decompress's first steps are those of
// libjpeg-turbo 2.x; 3.0 reshaped the internal interface.
static_assert(JPEG_LIB_VERSION == 62 && LIBJPEG_TURBO_VERSION_NUMBER >= 2000000 &&
                  LIBJPEG_TURBO_VERSION_NUMBER < 3000000,
              "the float DCT replaces modules of libjpeg-turbo 2.x (API 62)");

namespace brenvik::jpeg {

namespace {

// Four lanes of single precision: the SSE routines work on four columns (or rows) at once,
// each lane on its own, so the lanes here give the same roundings. GCC and Clang compile
// these to SSE on x86-64 and NEON on arm64, without contraction (-ffp-contract=off).
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

// The routines' constants, written as in their source (each rounded once to single).
constexpr float k1_414 = 1.414213562373095048801689F;
constexpr float k1_847 = 1.847759065022573512256366F;
constexpr float k1_082 = 1.082392200292393968799446F;
constexpr float kMinus2_613 = -2.613125929752753055713286F;
constexpr float k0_382 = 0.382683432365089771728460F;
constexpr float k0_707 = 0.707106781186547524400844F;
constexpr float k0_541 = 0.541196100146196984399723F;
constexpr float k1_306 = 1.306562964876376527856643F;

// 1.5 * 2^26: a sum with it is rounded (to nearest, ties to even) to a multiple of 8, the
// IDCT's descaling, and its low 16 bits hold that multiple's count as a 16-bit integer. Beyond
// +-2^25 they hold other bits, which the SSE routine packs all the same.
constexpr float kRoundingMagic = 100663296.0F;

Float4 Splat(float v) {
    return Float4{v, v, v, v};
}

Float4 LoadFloats(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StoreFloats(float* p, Float4 v) {
    std::memcpy(p, &v, sizeof v);
}

Float4 LoadCoefficients(const JCOEF* p) {
    return Float4{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                  static_cast<float>(p[3])};
}

// The AA&N inverse butterfly of jidctflt-sse2.asm, in its order of operations.
void InverseButterfly(const Float4 (&in)[8], Float4 (&out)[8]) {
    // Even part
    const Float4 tmp10 = in[0] + in[4];
    const Float4 tmp11 = in[0] - in[4];
    const Float4 tmp13 = in[2] + in[6];
    const Float4 tmp12 = (in[2] - in[6]) * Splat(k1_414) - tmp13;
    const Float4 tmp0 = tmp10 + tmp13;
    const Float4 tmp3 = tmp10 - tmp13;
    const Float4 tmp1 = tmp11 + tmp12;
    const Float4 tmp2 = tmp11 - tmp12;
    // Odd part
    const Float4 z11 = in[1] + in[7];
    const Float4 z13 = in[5] + in[3];
    const Float4 z12 = in[1] - in[7];
    const Float4 z10 = in[5] - in[3];
    const Float4 tmp7 = z11 + z13;
    const Float4 odd11 = (z11 - z13) * Splat(k1_414);
    const Float4 z5 = (z10 + z12) * Splat(k1_847);
    const Float4 odd12 = z10 * Splat(kMinus2_613) + z5;
    const Float4 odd10 = z12 * Splat(k1_082) - z5;
    const Float4 tmp6 = odd12 - tmp7;
    const Float4 tmp5 = odd11 - tmp6;
    const Float4 tmp4 = odd10 + tmp5;
    out[0] = tmp0 + tmp7;
    out[7] = tmp0 - tmp7;
    out[1] = tmp1 + tmp6;
    out[6] = tmp1 - tmp6;
    out[2] = tmp2 + tmp5;
    out[5] = tmp2 - tmp5;
    out[4] = tmp3 + tmp4;
    out[3] = tmp3 - tmp4;
}

// The AA&N forward butterfly of jfdctflt-sse.asm, in place, in its order of operations.
void ForwardButterfly(Float4 (&d)[8]) {
    const Float4 tmp7 = d[0] - d[7];
    const Float4 tmp6 = d[1] - d[6];
    const Float4 tmp1 = d[1] + d[6];
    const Float4 tmp0 = d[0] + d[7];
    const Float4 tmp3 = d[3] + d[4];
    const Float4 tmp2 = d[2] + d[5];
    const Float4 tmp4 = d[3] - d[4];
    const Float4 tmp5 = d[2] - d[5];
    // Even part
    const Float4 tmp13 = tmp0 - tmp3;
    const Float4 tmp12 = tmp1 - tmp2;
    const Float4 tmp10 = tmp0 + tmp3;
    const Float4 tmp11 = tmp1 + tmp2;
    const Float4 z1 = (tmp12 + tmp13) * Splat(k0_707);
    d[4] = tmp10 - tmp11;
    d[6] = tmp13 - z1;
    d[0] = tmp10 + tmp11;
    d[2] = tmp13 + z1;
    // Odd part
    const Float4 odd10 = tmp4 + tmp5;
    const Float4 odd11 = tmp5 + tmp6;
    const Float4 odd12 = tmp6 + tmp7;
    const Float4 z3 = odd11 * Splat(k0_707);
    const Float4 z5 = (odd10 - odd12) * Splat(k0_382);
    const Float4 z2 = odd10 * Splat(k0_541) + z5;
    const Float4 z4 = odd12 * Splat(k1_306) + z5;
    const Float4 z13 = tmp7 - z3;
    const Float4 z11 = tmp7 + z3;
    d[3] = z13 - z2;
    d[7] = z11 - z4;
    d[5] = z13 + z2;
    d[1] = z11 + z4;
}

// Four lanes of a block's transposed quarter: element k of lane j is block[first + j][k].
void LoadTransposed(const float* block, int first, Float4 (&lanes)[8]) {
    for (int k = 0; k < kBlockSide; ++k) {
        for (int j = 0; j < 4; ++j) {
            lanes[k][j] = block[(first + j) * kBlockSide + k];
        }
    }
}

void StoreTransposed(float* block, int first, const Float4 (&lanes)[8]) {
    for (int k = 0; k < kBlockSide; ++k) {
        for (int j = 0; j < 4; ++j) {
            block[(first + j) * kBlockSide + k] = lanes[k][j];
        }
    }
}

// An IDCT output, as the SSE2 routine makes a sample of it: rounded to a multiple of 8 by the
// magic sum, the sum's low 16 bits taken as a signed count, saturated to a signed byte
// (packsswb) and moved to 0..255 by adding 128 modulo 256 (paddb).
Int4 SamplesOf(Float4 value) {
    const Int4 bits = std::bit_cast<Int4>(value + Splat(kRoundingMagic));
    const Int4 count = (bits << 16) >> 16;
    const Int4 saturated = count < -128 ? Int4{} - 128 : count > 127 ? Int4{} + 127 : count;
    return saturated + 128;
}

bool AcTermsAllZero(const JCOEF* coefficients, int firstColumn) {
    for (int row = 1; row < kBlockSide; ++row) {
        for (int j = 0; j < 4; ++j) {
            if (coefficients[row * kBlockSide + firstColumn + j] != 0) {
                return false;
            }
        }
    }
    return true;
}

// On x86-64 libjpeg-turbo computes the float DCT with the very SSE routines these reproduce,
// about three times as fast (processor time per block, the best of three runs: an inverse DCT
// 58 ns there against 180 ns here, a forward one 70 ns against 197 ns), so the library's stay
// in use - unless its own switches, read once as it starts, move it to its C routines:
// JSIMD_FORCENONE=1 turns all SIMD off, JSIMD_FORCEAVX2=1 keeps AVX2 alone (neither float
// routine), JSIMD_FORCESSE2=1 keeps SSE2 alone (the forward DCT's SSE part goes).
bool LibraryComputesTheseRoutines() {
#if defined(__x86_64__)
    static const bool sse = [] {
        for (const char* name : {"JSIMD_FORCENONE", "JSIMD_FORCEAVX2", "JSIMD_FORCESSE2"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && std::strcmp(value, "1") == 0) {
                return false;
            }
        }
        return true;
    }();
    return sse;
#else
    return false;
#endif
}

void InverseDctStartPass(j_decompress_ptr info) {
    auto* state = static_cast<FloatDctState*>(info->client_data);
    state->libraryIdctStartPass(info);
    if (info->dct_method != JDCT_FLOAT) {
        return;
    }
    for (int ci = 0; ci < info->num_components; ++ci) {
        if (info->comp_info[ci].DCT_scaled_size == kBlockSide) {
            info->idct->inverse_DCT[ci] = [](j_decompress_ptr, jpeg_component_info* component,
                                             JCOEFPTR coefficients, JSAMPARRAY output,
                                             JDIMENSION column) {
                InverseDctFloat(static_cast<const float*>(component->dct_table), coefficients,
                                output, column);
            };
        }
    }
}

void ForwardDct(j_compress_ptr info, jpeg_component_info* component, JSAMPARRAY samples,
                JBLOCKROW blocks, JDIMENSION startRow, JDIMENSION startColumn,
                JDIMENSION blockCount) {
    const auto* state = static_cast<const FloatDctState*>(info->client_data);
    const FloatDivisors& divisors = state->divisors[component->quant_tbl_no];
    for (JDIMENSION b = 0; b < blockCount; ++b, startColumn += kBlockSide) {
        ForwardDctFloat(divisors, samples + startRow, startColumn, blocks[b]);
    }
}

}  // namespace

void InverseDctFloat(const float* multipliers, const JCOEF* coefficients, JSAMPARRAY output,
                     JDIMENSION column) {
    alignas(16) float workspace[kBlockSamples];
    // Pass 1: columns, four at a time, dequantized; a quarter whose AC terms are all zero is
    // its DC term throughout, as the butterfly would make it.
    for (int first = 0; first < kBlockSide; first += 4) {
        Float4 in[8];
        if (AcTermsAllZero(coefficients, first)) {
            const Float4 dc =
                LoadCoefficients(coefficients + first) * LoadFloats(multipliers + first);
            for (int row = 0; row < kBlockSide; ++row) {
                StoreFloats(workspace + row * kBlockSide + first, dc);
            }
            continue;
        }
        for (int row = 0; row < kBlockSide; ++row) {
            const int at = row * kBlockSide + first;
            in[row] = LoadCoefficients(coefficients + at) * LoadFloats(multipliers + at);
        }
        Float4 out[8];
        InverseButterfly(in, out);
        for (int row = 0; row < kBlockSide; ++row) {
            StoreFloats(workspace + row * kBlockSide + first, out[row]);
        }
    }
    // Pass 2: rows, four at a time, to samples.
    for (int first = 0; first < kBlockSide; first += 4) {
        Float4 in[8];
        LoadTransposed(workspace, first, in);
        Float4 out[8];
        InverseButterfly(in, out);
        for (int k = 0; k < kBlockSide; ++k) {
            const Int4 samples = SamplesOf(out[k]);
            for (int j = 0; j < 4; ++j) {
                output[first + j][column + static_cast<JDIMENSION>(k)] =
                    static_cast<JSAMPLE>(samples[j]);
            }
        }
    }
}

FloatDivisors DivisorsFor(const JQUANT_TBL& table) {
    // jcdctmgr.c's scale factors: cos(k * pi / 16) * sqrt(2), 1 for k = 0.
    static constexpr double kScale[kBlockSide] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                                  1.0, 0.785694958, 0.541196100, 0.275899379};
    FloatDivisors divisors;
    for (int row = 0; row < kBlockSide; ++row) {
        for (int col = 0; col < kBlockSide; ++col) {
            const int i = row * kBlockSide + col;
            divisors.values[i] = static_cast<float>(
                1.0 / (static_cast<double>(table.quantval[i]) * kScale[row] * kScale[col] * 8.0));
        }
    }
    return divisors;
}

void ForwardDctFloat(const FloatDivisors& divisors, JSAMPARRAY rows, JDIMENSION column,
                     JCOEF* coefficients) {
    alignas(16) float workspace[kBlockSamples];
    for (int row = 0; row < kBlockSide; ++row) {
        for (int col = 0; col < kBlockSide; ++col) {
            workspace[row * kBlockSide + col] = static_cast<float>(
                rows[row][column + static_cast<JDIMENSION>(col)] - CENTERJSAMPLE);
        }
    }
    // Pass 1: rows, four at a time; pass 2: columns, four at a time.
    for (int first = 0; first < kBlockSide; first += 4) {
        Float4 lanes[8];
        LoadTransposed(workspace, first, lanes);
        ForwardButterfly(lanes);
        StoreTransposed(workspace, first, lanes);
    }
    for (int first = 0; first < kBlockSide; first += 4) {
        Float4 lanes[8];
        for (int row = 0; row < kBlockSide; ++row) {
            lanes[row] = LoadFloats(workspace + row * kBlockSide + first);
        }
        ForwardButterfly(lanes);
        for (int row = 0; row < kBlockSide; ++row) {
            StoreFloats(workspace + row * kBlockSide + first, lanes[row]);
        }
    }
    // Quantization as jquantf-sse2.asm: the product rounded to nearest, ties to even
    // (cvtps2dq), then saturated to 16 bits (packssdw). The products stay far inside
    // +-2^22 - at most 8192 * 1.93 / 8 for samples of 8 bits and a table of ones - where adding
    // and taking away 1.5 * 2^23 is that rounding.
    constexpr float kIntegerMagic = 12582912.0F;
    for (int i = 0; i < kBlockSamples; ++i) {
        const float product = workspace[i] * divisors.values[i];
        const float rounded = (product + kIntegerMagic) - kIntegerMagic;
        coefficients[i] = static_cast<JCOEF>(std::clamp(static_cast<int>(rounded), -32768, 32767));
    }
}

void StartDecompressWithFloatDct(jpeg_decompress_struct& info, FloatDctState& state) {
    if (info.global_state == DSTATE_READY && !info.buffered_image &&
        !LibraryComputesTheseRoutines()) {
        // jpeg_start_decompress's own first step, with the IDCT module wrapped before any pass
        // (a two-pass colour quantization runs its first pass inside jpeg_start_decompress).
        jinit_master_decompress(&info);
        state.libraryIdctStartPass = info.idct->start_pass;
        info.client_data = &state;
        info.idct->start_pass = InverseDctStartPass;
        info.global_state = DSTATE_PRELOAD;
    }
    jpeg_start_decompress(&info);
}

void UseFloatDct(jpeg_compress_struct& info, FloatDctState& state) {
    if (info.dct_method != JDCT_FLOAT || LibraryComputesTheseRoutines()) {
        return;
    }
    for (int i = 0; i < NUM_QUANT_TBLS; ++i) {
        if (info.quant_tbl_ptrs[i] != nullptr) {
            state.divisors[i] = DivisorsFor(*info.quant_tbl_ptrs[i]);
        }
    }
    info.client_data = &state;
    info.fdct->forward_DCT = ForwardDct;
}

}  // namespace brenvik::jpeg
