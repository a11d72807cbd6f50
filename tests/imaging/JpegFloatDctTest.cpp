// The float DCT computed the same on every machine (JpegFloatDct.h), block by block against
// libjpeg-turbo's own x86-64 SSE routines, called through the library's modules. On other
// machines the library runs its C routines, which round differently: there these are skipped,
// and JpegFloatDctFilesTest holds whole files to the x86-64 library.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imaging/JpegFloatDct.h"
#include "imaging/JpegInternals.h"
#include "support/PictureTestTools.h"

extern "C" {
#include <jpegint.h>
}

namespace brenvik {
namespace {

using jpeg::kBlockSamples;
using testing::ReadFileBytes;
using testing::TestDataPath;

using Table = std::vector<std::uint16_t>;  // 64 quantizers, row by row

constexpr bool kLibraryRunsSse =
#if defined(__x86_64__)
    true;
#else
    false;
#endif

// Why libjpeg-turbo's float DCT is not its SSE routines here; empty where it is.
std::string WhyNoSseRoutines() {
    if (!kLibraryRunsSse) {
        return "libjpeg-turbo has its float DCT in SSE on x86-64 only";
    }
    for (const char* name : {"JSIMD_FORCENONE", "JSIMD_FORCEAVX2", "JSIMD_FORCESSE2"}) {
        if (std::getenv(name) != nullptr) {
            return std::string("libjpeg-turbo's SIMD routines are limited by ") + name;
        }
    }
    return {};
}

// --- The tables the blocks are transformed with ----------------------------------------------

// The tables jpeg_set_quality makes (luminance and chrominance) at qualities 25..100.
std::vector<Table> ProgramTables() {
    std::vector<Table> tables;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    for (int quality = 25; quality <= 100; ++quality) {
        jpeg_set_quality(&info, quality, TRUE);
        for (int t = 0; t < 2; ++t) {
            const UINT16* q = info.quant_tbl_ptrs[t]->quantval;
            tables.emplace_back(q, q + kBlockSamples);
        }
    }
    jpeg_destroy_compress(&info);
    return tables;
}

// Every table stored in the shared test data's JPEG files, once.
std::vector<Table> FileTables() {
    std::set<Table> tables;
    for (const std::string& file : testing::TestFilesWithExtensions({"jpg", "jpeg", "jpe"})) {
        const auto bytes = ReadFileBytes(TestDataPath(file));
        if (bytes.empty()) {
            continue;
        }
        try {
            jpeg::Decompressor decompressor(bytes.data(), bytes.size());
            decompressor.Call([&] { jpeg_read_header(&decompressor.Info(), TRUE); });
            for (JQUANT_TBL* table : decompressor.Info().quant_tbl_ptrs) {
                if (table != nullptr) {
                    tables.emplace(table->quantval, table->quantval + kBlockSamples);
                }
            }
        } catch (const EJPEG&) {
            // Files whose headers libjpeg refuses hold no table it would use.
        }
    }
    return {tables.begin(), tables.end()};
}

// Flat tables at the ends of the range: libjpeg writes quantizers up to 32767, and a file's
// 16-bit table may hold up to 65535.
std::vector<Table> ExtremeTables() {
    return {Table(kBlockSamples, 1), Table(kBlockSamples, 255), Table(kBlockSamples, 32767),
            Table(kBlockSamples, 65535)};
}

std::vector<Table> AllTables() {
    std::vector<Table> tables = ProgramTables();
    for (const auto& more : {FileTables(), ExtremeTables()}) {
        tables.insert(tables.end(), more.begin(), more.end());
    }
    return tables;
}

// The IDCT module's multipliers for a table, as libjpeg's start_pass computes them.
std::vector<float> MultipliersFor(const Table& table) {
    static constexpr double kScale[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                         1.0, 0.785694958, 0.541196100, 0.275899379};
    std::vector<float> multipliers(kBlockSamples);
    for (int i = 0; i < kBlockSamples; ++i) {
        multipliers[i] =
            static_cast<float>(static_cast<double>(table[i]) * kScale[i / 8] * kScale[i % 8]);
    }
    return multipliers;
}

// --- The library's own routines --------------------------------------------------------------

// libjpeg's IDCT for a one-component float decoding, taken from its module once started.
class LibraryIdct {
  public:
    LibraryIdct() {
        // Any datastream will do: the module is what is wanted, not the picture.
        unsigned char* data = nullptr;
        unsigned long size = 0;
        jpeg_compress_struct writer{};
        jpeg_error_mgr writerErrors{};
        writer.err = jpeg_std_error(&writerErrors);
        jpeg_create_compress(&writer);
        jpeg_mem_dest(&writer, &data, &size);
        writer.image_width = 8;
        writer.image_height = 8;
        writer.input_components = 1;
        writer.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&writer);
        jpeg_start_compress(&writer, TRUE);
        std::vector<JSAMPLE> row(8, 128);
        for (int y = 0; y < 8; ++y) {
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&writer, rows, 1);
        }
        jpeg_finish_compress(&writer);
        jpeg_destroy_compress(&writer);
        datastream_.assign(data, data + size);
        std::free(data);

        info_.err = jpeg_std_error(&errors_);
        jpeg_create_decompress(&info_);
        jpeg_mem_src(&info_, datastream_.data(), static_cast<unsigned long>(datastream_.size()));
        jpeg_read_header(&info_, TRUE);
        info_.dct_method = JDCT_FLOAT;
        jpeg_start_decompress(&info_);
        method_ = info_.idct->inverse_DCT[0];
    }
    ~LibraryIdct() { jpeg_destroy_decompress(&info_); }

    // The 64 samples of a block, row by row.
    std::vector<std::uint8_t> Run(const std::vector<float>& multipliers, const JCOEF* block) {
        jpeg_component_info* component = &info_.comp_info[0];
        std::memcpy(component->dct_table, multipliers.data(), kBlockSamples * sizeof(float));
        std::vector<std::uint8_t> samples(kBlockSamples);
        JSAMPROW rows[8];
        for (int y = 0; y < 8; ++y) {
            rows[y] = samples.data() + 8 * y;
        }
        method_(&info_, component, const_cast<JCOEF*>(block), rows, 0);
        return samples;
    }

  private:
    std::vector<std::uint8_t> datastream_;
    jpeg_decompress_struct info_{};
    jpeg_error_mgr errors_{};
    inverse_DCT_method_ptr method_ = nullptr;
};

std::vector<std::uint8_t> OurIdct(const std::vector<float>& multipliers, const JCOEF* block) {
    std::vector<std::uint8_t> samples(kBlockSamples);
    JSAMPROW rows[8];
    for (int y = 0; y < 8; ++y) {
        rows[y] = samples.data() + 8 * y;
    }
    jpeg::InverseDctFloat(multipliers.data(), block, rows, 0);
    return samples;
}

// libjpeg's forward DCT and quantization for a one-component float encoding with one table,
// taken from its module once started.
class LibraryFdct {
  public:
    explicit LibraryFdct(const Table& table) {
        info_.err = jpeg_std_error(&errors_);
        jpeg_create_compress(&info_);
        jpeg_mem_dest(&info_, &data_, &size_);
        info_.image_width = 8;
        info_.image_height = 8;
        info_.input_components = 1;
        info_.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&info_);
        const std::vector<unsigned int> quantizers(table.begin(), table.end());
        jpeg_add_quant_table(&info_, 0, quantizers.data(), 100, FALSE);
        info_.dct_method = JDCT_FLOAT;
        jpeg_start_compress(&info_, TRUE);
        method_ = info_.fdct->forward_DCT;
    }
    ~LibraryFdct() {
        jpeg_destroy_compress(&info_);
        std::free(data_);
    }

    // The table as libjpeg stored it (quantizers beyond 32767 are cut to it).
    const JQUANT_TBL& StoredTable() const { return *info_.quant_tbl_ptrs[0]; }

    std::vector<JCOEF> Run(const std::vector<std::uint8_t>& samples) {
        JSAMPROW rows[8];
        for (int y = 0; y < 8; ++y) {
            rows[y] = const_cast<JSAMPLE*>(samples.data() + 8 * y);
        }
        alignas(16) JBLOCK block;  // the SSE routine stores aligned
        method_(&info_, &info_.comp_info[0], rows, &block, 0, 0, 1);
        return {block, block + kBlockSamples};
    }

  private:
    jpeg_compress_struct info_{};
    jpeg_error_mgr errors_{};
    unsigned char* data_ = nullptr;
    unsigned long size_ = 0;
    void (*method_)(j_compress_ptr, jpeg_component_info*, JSAMPARRAY, JBLOCKROW, JDIMENSION,
                    JDIMENSION, JDIMENSION) = nullptr;
};

std::vector<JCOEF> OurFdct(const jpeg::FloatDivisors& divisors,
                           const std::vector<std::uint8_t>& samples) {
    JSAMPROW rows[8];
    for (int y = 0; y < 8; ++y) {
        rows[y] = const_cast<JSAMPLE*>(samples.data() + 8 * y);
    }
    std::vector<JCOEF> block(kBlockSamples);
    jpeg::ForwardDctFloat(divisors, rows, 0, block.data());
    return block;
}

// --- Blocks ----------------------------------------------------------------------------------

using Coefficients = std::vector<JCOEF>;

// Coefficient blocks of every kind the IDCT meets and some it should never meet: random ones
// small and over the whole 16-bit range (far beyond what the rounding's magic sum can hold),
// a DC term alone, columns whose AC terms are all zero, and the extremes.
std::vector<Coefficients> CoefficientBlocks(std::mt19937& random) {
    std::vector<Coefficients> blocks;
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::uniform_int_distribution<int> small(-64, 64);
    std::uniform_int_distribution<int> coin(0, 3);
    for (int i = 0; i < 24; ++i) {
        Coefficients wide(kBlockSamples);
        Coefficients usual(kBlockSamples);
        Coefficients sparse(kBlockSamples);
        for (int k = 0; k < kBlockSamples; ++k) {
            wide[k] = static_cast<JCOEF>(any(random));
            usual[k] = static_cast<JCOEF>(small(random) * (k < 16 ? 4 : 1));
            // Left or right four columns without AC terms, in turn.
            const bool quietColumns = (k % 8 < 4) == (i % 2 == 0);
            sparse[k] = k >= 8 && quietColumns
                            ? 0
                            : static_cast<JCOEF>(coin(random) == 0 ? small(random) : 0);
        }
        blocks.push_back(wide);
        blocks.push_back(usual);
        blocks.push_back(sparse);
    }
    for (const int dc : {-32768, -1024, -1, 0, 1, 7, 1023, 32767}) {
        Coefficients block(kBlockSamples);
        block[0] = static_cast<JCOEF>(dc);
        blocks.push_back(block);
    }
    for (const int value : {-32768, -1, 1, 32767}) {
        blocks.emplace_back(kBlockSamples, static_cast<JCOEF>(value));
        Coefficients alternating(kBlockSamples);
        for (int k = 0; k < kBlockSamples; ++k) {
            alternating[k] = static_cast<JCOEF>(k % 2 == 0 ? value : -value - (value < 0));
        }
        blocks.push_back(alternating);
    }
    return blocks;
}

using Samples = std::vector<std::uint8_t>;

// Sample blocks: random ones, flat ones at the ends and the middle, the largest swings
// (checkerboards, stripes) and a lone extreme in a flat field.
std::vector<Samples> SampleBlocks(std::mt19937& random) {
    std::vector<Samples> blocks;
    std::uniform_int_distribution<int> any(0, 255);
    for (int i = 0; i < 16; ++i) {
        Samples block(kBlockSamples);
        for (auto& sample : block) {
            sample = static_cast<std::uint8_t>(any(random));
        }
        blocks.push_back(block);
    }
    for (const int value : {0, 127, 128, 255}) {
        blocks.emplace_back(kBlockSamples, static_cast<std::uint8_t>(value));
    }
    Samples checkerboard(kBlockSamples);
    Samples stripes(kBlockSamples);
    Samples lone(kBlockSamples, 0);
    for (int k = 0; k < kBlockSamples; ++k) {
        checkerboard[k] = (k / 8 + k % 8) % 2 == 0 ? 255 : 0;
        stripes[k] = (k % 8) < 4 ? 255 : 0;
    }
    lone[27] = 255;
    blocks.insert(blocks.end(), {checkerboard, stripes, lone});
    return blocks;
}

TEST(JpegFloatDct, InverseDctMatchesTheLibrarysSseRoutineForEveryTable) {
    if (const std::string why = WhyNoSseRoutines(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    std::mt19937 random(2210);
    LibraryIdct library;
    for (const Table& table : AllTables()) {
        const std::vector<float> multipliers = MultipliersFor(table);
        for (const Coefficients& block : CoefficientBlocks(random)) {
            ASSERT_EQ(OurIdct(multipliers, block.data()), library.Run(multipliers, block.data()))
                << "table starting " << table[0] << ", " << table[1] << "; block starting "
                << block[0] << ", " << block[1] << ", " << block[8];
        }
    }
}

TEST(JpegFloatDct, ForwardDctMatchesTheLibrarysSseRoutinesForEveryTable) {
    if (const std::string why = WhyNoSseRoutines(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    std::mt19937 random(2211);
    for (const Table& table : AllTables()) {
        LibraryFdct library(table);
        const jpeg::FloatDivisors divisors = jpeg::DivisorsFor(library.StoredTable());
        for (const Samples& block : SampleBlocks(random)) {
            ASSERT_EQ(OurFdct(divisors, block), library.Run(block))
                << "table starting " << table[0] << ", " << table[1] << "; block starting "
                << int{block[0]} << ", " << int{block[1]};
        }
    }
}

}  // namespace
}  // namespace brenvik
