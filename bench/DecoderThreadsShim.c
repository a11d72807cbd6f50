/* A preload for benchmarks: makes the HEVC and AV1 decoders use DECODER_THREADS threads per
 * picture whatever the program asks (0: dav1d's own choice, one per core; libde265 gets at
 * least 1), to hold the read-ahead's choice of one thread per picture against the others:
 *   LD_PRELOAD=build/bench/libdecoder-threads.so DECODER_THREADS=0 brenvik ... */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>

#include <dav1d/dav1d.h>
#include <libde265/de265.h>

static int wanted(void) {
    const char* text = getenv("DECODER_THREADS");
    return text != NULL ? atoi(text) : 0;
}

int dav1d_open(Dav1dContext** context, const Dav1dSettings* settings) {
    int (*open)(Dav1dContext**, const Dav1dSettings*) =
        (int (*)(Dav1dContext**, const Dav1dSettings*))dlsym(RTLD_NEXT, "dav1d_open");
    Dav1dSettings changed = *settings;
    changed.n_threads = wanted();
    return open(context, &changed);
}

de265_error de265_start_worker_threads(de265_decoder_context* context, int threads) {
    de265_error (*start)(de265_decoder_context*, int) =
        (de265_error(*)(de265_decoder_context*, int))dlsym(RTLD_NEXT, "de265_start_worker_threads");
    (void)threads;
    return start(context, wanted() > 0 ? wanted() : 1);
}
