// sinc-table: the offline run behind src/resample/SincTable.h, and the exhaustive check of
// the kernel against its extended-precision definition. x86-64 only: the definition is
// evaluated with the x87 80-bit long double, as the program computed it before it had its
// own integer extended arithmetic.
//
//   sinc-table generate > src/resample/SincTable.h
//   sinc-table check [THREADS]
//
// generate: every argument t the kernel can reach (t = pi * x rounded to single, for every
// single x in (0, 3), the arguments x / 3 included) whose double quotient sin(t) / t lies
// within 2^-45 (relative) of a middle between two singles, with its quotient as defined:
// sin(t) rounded to extended, divided by t, rounded to extended and then to single. The
// quotient is taken from the x87 route (sinl), which the program followed until now, and
// checked against MPFR's correctly rounded sine; a disagreement is reported.
// check: for every single x in [0, 3], NormalizedSinc(x) and Lanczos3Kernel(x) of the
// program against the kernel as computed with long double until now (the double quotient
// where it decides, else the x87 sine and quotient), and pi * x rounded by Extended against
// the x87 product.
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "resample/Kernel.h"
#include "resample/Precision.h"

namespace {

static_assert(std::numeric_limits<long double>::digits == 64, "needs the x87 extended format");

constexpr std::uint32_t kThreeBits = 0x40400000;  // 3.0f

float FromBits(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// The kernel as the program computed it with long double, the reference here: pi * x, x / 3
// and the product in x87 extended, the quotient by the double route where that decides,
// else by the x87 sine and quotient.
constexpr long double kPi = 3.14159265358979323851L;

float X87SincOfSingle(float t) {
    return static_cast<float>(std::sin(static_cast<long double>(t)) / static_cast<long double>(t));
}

float X87Argument(float x) {
    return static_cast<float>(kPi * static_cast<long double>(x));
}

float X87RouteSincOfSingle(float t) {
    constexpr double kDoubleSincError = 0x1p-46;
    const double quotient = std::sin(static_cast<double>(t)) / static_cast<double>(t);
    const float rounded = static_cast<float>(quotient);
    const float inf = std::numeric_limits<float>::infinity();
    const double below = (static_cast<double>(rounded) + std::nextafter(rounded, -inf)) / 2;
    const double above = (static_cast<double>(rounded) + std::nextafter(rounded, inf)) / 2;
    const double margin = std::fabs(quotient) * kDoubleSincError;
    if (quotient - margin > below && quotient + margin < above) {
        return rounded;
    }
    return X87SincOfSingle(t);
}

float X87NormalizedSinc(float x) {
    if (x == 0.0f) {
        return 1.0f;
    }
    return X87RouteSincOfSingle(X87Argument(x));
}

float X87Lanczos3Kernel(float x) {
    const float a = std::fabs(x);
    if (a >= 3.0f) {
        return 0.0f;
    }
    const float p = X87NormalizedSinc(a);
    const float q = X87NormalizedSinc(static_cast<float>(static_cast<long double>(a) / 3));
    return static_cast<float>(static_cast<long double>(q) * static_cast<long double>(p));
}

// Whether the double quotient lies within `margin` (relative) of a middle between singles.
bool NearMiddle(float t, double margin) {
    const double quotient = std::sin(static_cast<double>(t)) / static_cast<double>(t);
    const float rounded = static_cast<float>(quotient);
    const float inf = std::numeric_limits<float>::infinity();
    const double below = (static_cast<double>(rounded) + std::nextafter(rounded, -inf)) / 2;
    const double above = (static_cast<double>(rounded) + std::nextafter(rounded, inf)) / 2;
    const double m = std::fabs(quotient) * margin;
    return !(quotient - m > below && quotient + m < above);
}

// sin(t) correctly rounded to extended, divided by t and rounded to extended, then to single.
float MpfrSincOfSingle(float t) {
    mpfr_t argument, sine, quotient;
    mpfr_inits2(64, argument, sine, quotient, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_flt(argument, t, MPFR_RNDN);  // exact
    mpfr_sin(sine, argument, MPFR_RNDN);
    mpfr_div(quotient, sine, argument, MPFR_RNDN);
    const float result = mpfr_get_flt(quotient, MPFR_RNDN);
    mpfr_clears(argument, sine, quotient, static_cast<mpfr_ptr>(nullptr));
    return result;
}

// Every reachable argument t, once, in ascending order: t grows with x.
template <typename Visit>
void ForEachArgument(Visit visit) {
    std::uint32_t previous = 0;
    for (std::uint32_t bits = 1; bits < kThreeBits; ++bits) {
        const float t = (brenvik::Extended::Pi() * brenvik::Extended(FromBits(bits))).ToSingle();
        const auto tBits = std::bit_cast<std::uint32_t>(t);
        if (tBits != previous) {
            visit(t);
            previous = tBits;
        }
    }
}

int Generate() {
    struct Entry {
        std::uint32_t argument;
        std::uint32_t quotient;
    };
    std::vector<Entry> entries;
    std::size_t arguments = 0;
    std::size_t disagreements = 0;
    ForEachArgument([&](float t) {
        ++arguments;
        if (!NearMiddle(t, 0x1p-45)) {
            return;
        }
        const float x87 = X87SincOfSingle(t);
        const float mpfr = MpfrSincOfSingle(t);
        if (std::bit_cast<std::uint32_t>(x87) != std::bit_cast<std::uint32_t>(mpfr)) {
            ++disagreements;
            std::fprintf(stderr, "t = %a: x87 %a, MPFR %a\n", t, x87, mpfr);
        }
        entries.push_back({std::bit_cast<std::uint32_t>(t), std::bit_cast<std::uint32_t>(x87)});
    });
    std::fprintf(stderr, "%zu arguments, %zu in the table, %zu where x87 and MPFR disagree\n",
                 arguments, entries.size(), disagreements);
    std::printf(
        "#pragma once\n\n"
        "// Written by tools/sinc-table (sinc-table generate): every argument t of the kernel's\n"
        "// sin(t) / t, with t = pi * x rounded to single for a single x in (0, 3), whose double\n"
        "// quotient lies within 2^-45 (relative) of a middle between two singles, where the\n"
        "// double route cannot decide. Each quotient is sin(t) rounded to extended, divided by\n"
        "// t, rounded to extended and then to single; the x87 route and MPFR's correctly\n"
        "// rounded sine agree on every one (%zu arguments searched).\n\n"
        "#include <array>\n#include <cstdint>\n\nnamespace brenvik {\n\n"
        "struct SincTableEntry {\n"
        "    std::uint32_t argument;  // the bits of t, a single; ascending\n"
        "    std::uint32_t quotient;  // the bits of the quotient, a single\n"
        "};\n\n"
        "inline constexpr std::array<SincTableEntry, %zu> kSincTable = {{\n",
        arguments, entries.size());
    for (const Entry& e : entries) {
        std::printf("    {0x%08" PRIx32 ", 0x%08" PRIx32 "},  // %a\n", e.argument, e.quotient,
                    FromBits(e.argument));
    }
    std::printf("}};\n\n}  // namespace brenvik\n");
    return disagreements == 0 ? 0 : 1;
}

// The singles x in [0, 3] in blocks, taken in turn by `threads` threads.
int Check(unsigned threads) {
    std::atomic<std::size_t> mismatches{0};
    std::atomic<std::uint32_t> nextBlock{0};
    constexpr std::uint32_t kBlock = 1 << 20;
    std::mutex output;
    const auto report = [&](const char* what, float x, float expected, float actual) {
        if (std::bit_cast<std::uint32_t>(expected) != std::bit_cast<std::uint32_t>(actual) &&
            ++mismatches <= 20) {
            const std::lock_guard<std::mutex> lock(output);
            std::fprintf(stderr, "%s(%a): %a, expected %a\n", what, x, actual, expected);
        }
    };
    const auto work = [&] {
        for (;;) {
            const std::uint32_t first = nextBlock.fetch_add(kBlock);
            if (first > kThreeBits) {
                return;
            }
            const std::uint32_t end = std::min<std::uint64_t>(first + std::uint64_t{kBlock},
                                                              std::uint64_t{kThreeBits} + 1);
            for (std::uint32_t bits = first; bits < end; ++bits) {
                const float x = FromBits(bits);
                if (bits != 0) {
                    report("pi * x", x, X87Argument(x),
                           (brenvik::Extended::Pi() * brenvik::Extended(x)).ToSingle());
                }
                report("NormalizedSinc", x, X87NormalizedSinc(x), brenvik::NormalizedSinc(x));
                report("Lanczos3Kernel", x, X87Lanczos3Kernel(x), brenvik::Lanczos3Kernel(x));
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned n = 0; n < threads; ++n) {
        pool.emplace_back(work);
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    std::fprintf(stderr, "%zu mismatches over every single x in [0, 3]\n", mismatches.load());
    return mismatches == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    int status = 2;
    if (argc == 2 && std::strcmp(argv[1], "generate") == 0) {
        status = Generate();
    } else if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "check") == 0) {
        status = Check(argc == 3 ? static_cast<unsigned>(std::atoi(argv[2])) : 1);
    } else {
        std::fprintf(stderr, "usage: sinc-table generate | check [THREADS]\n");
        return 2;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "%.0f s\n", seconds.count());
    return status;
}
