/* jpeg-floor LIST OUTDIR WIDTH HEIGHT QUALITY: the floor of a batch of JPEG files in one
 * process, as libjpeg-turbo alone does it. Each file named in LIST (one path a line) is decoded
 * whole with the float DCT, as djpeg -dct float does, and a WIDTH x HEIGHT picture (the
 * decoded picture's top left, standing for the target) is encoded at QUALITY with the float
 * DCT, as cjpeg -dct float does, and written to OUTDIR under the source's name. No resampling:
 * what is left is what any resizer of these files must do at least. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

static int floor_one(const char* path, const char* outdir, int width, int height, int quality,
                     unsigned char** pixels, size_t* capacity) {
    FILE* in = fopen(path, "rb");
    if (in == NULL) {
        perror(path);
        return 1;
    }
    struct jpeg_decompress_struct d;
    struct jpeg_error_mgr de;
    d.err = jpeg_std_error(&de);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, in);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    d.dct_method = JDCT_FLOAT;
    jpeg_start_decompress(&d);
    const size_t stride = (size_t)d.output_width * 3;
    const size_t need = stride * d.output_height;
    if (need > *capacity) {
        free(*pixels);
        *pixels = malloc(need);
        *capacity = need;
    }
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = *pixels + stride * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    const int w = width < (int)d.output_width ? width : (int)d.output_width;
    const int h = height < (int)d.output_height ? height : (int)d.output_height;
    jpeg_destroy_decompress(&d);
    fclose(in);

    const char* name = strrchr(path, '/');
    name = name != NULL ? name + 1 : path;
    char* out_path = malloc(strlen(outdir) + strlen(name) + 2);
    sprintf(out_path, "%s/%s", outdir, name);
    FILE* out = fopen(out_path, "wb");
    if (out == NULL) {
        perror(out_path);
        free(out_path);
        return 1;
    }
    free(out_path);
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr ce;
    c.err = jpeg_std_error(&ce);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = *pixels + stride * c.next_scanline;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return fclose(out) != 0;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: jpeg-floor LIST OUTDIR WIDTH HEIGHT QUALITY\n");
        return 2;
    }
    FILE* list = fopen(argv[1], "r");
    if (list == NULL) {
        perror(argv[1]);
        return 2;
    }
    const int width = atoi(argv[3]), height = atoi(argv[4]), quality = atoi(argv[5]);
    unsigned char* pixels = NULL;
    size_t capacity = 0;
    char path[4096];
    int failed = 0;
    while (fgets(path, sizeof path, list) != NULL) {
        path[strcspn(path, "\n")] = '\0';
        if (path[0] != '\0') {
            failed |= floor_one(path, argv[2], width, height, quality, &pixels, &capacity);
        }
    }
    free(pixels);
    fclose(list);
    return failed;
}
