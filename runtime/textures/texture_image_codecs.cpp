// texture_image_codecs.cpp - the PNG (libpng) and JPEG (libjpeg-turbo)
// readers behind the replacement image decode: the header's size, and the
// pixels as RGBA8 into a vector sized only after the header was read again
// and found to be the size the caller checked.
//
// Design notes
//  (1) Both libraries report a fatal error by calling back into us; the
//      callback longjmps to the reader's setjmp. Every reader keeps all its
//      state in a plain job record it is handed, and the frames between the
//      setjmp and the libraries' calls are plain C frames: nothing with a
//      destructor is skipped. The output vector is sized (and may throw
//      std::bad_alloc, caught in the reserve hook) before any library call
//      that can longjmp follows it.
//  (2) Bytes are read from memory only: libpng through a read callback that
//      fails on a short read, libjpeg through jpeg_mem_src.
//  (3) Warnings are dropped: a decode either fails with its message at the
//      caller or succeeds. A JPEG may have at most 1,000 scans (the
//      progress monitor stops the decode), so a small progressive file
//      cannot keep a worker busy for minutes.
//  (4) PNG: palette, low bit depths and tRNS expand, 16-bit samples keep
//      their high byte, grey becomes RGB and images without alpha get
//      A = 255; the rows are then exactly width * 4 bytes.
//  (5) Nothing is allocated from a length the file declares. libpng sizes
//      an ancillary chunk's buffer from its declared length (up to 2^31-1
//      bytes, zero-filled) before reading it, and its chunk limit only
//      warns; so every ancillary chunk but tRNS (text, profiles, scales,
//      suggested palettes, private chunks), which none of the transforms of
//      (4) needs, is skipped unread in small pieces, and what libpng
//      still stores of a chunk is capped at PNG_CHUNK_MAX_BYTES. The pixel
//      pass also caps the width and height at those of the header the
//      caller checked; the header pass keeps libpng's own limits, so an
//      image too large is refused by the caller's dimension check with its
//      own message. JPEG markers other than the frame, tables and scans are
//      skipped as they are read (none is saved), each at most 64 KiB, and
//      libjpeg's own buffers grow with the pixel count the caller checked; a
//      WebP is read in place from the caller's bytes, its chunk sizes
//      checked against them.
#include "textures/texture_image_codecs.h"

#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

enum : int { JPEG_MAX_SCANS = 1000 };
constexpr png_alloc_size_t PNG_CHUNK_MAX_BYTES = 4u << 20;   // see (5)

//---- PNG ------------------------------------------------------------------------------------------
struct PngJob {
    const uint8_t* data;
    size_t len, pos;
    png_structp png;
    png_infop info;
    int width, height;
    uint8_t* out;          // null for the header only
    int want_w, want_h;    // with out: the size the caller checked
};

void png_read_mem(png_structp png, png_bytep dst, size_t n)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (n > job->len - job->pos) png_error(png, "read past the end of the image");
    std::memcpy(dst, job->data + job->pos, n);
    job->pos += n;
}
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

void png_transforms(PngJob* job)
{
    png_structp png = job->png;
    png_infop info = job->info;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    const png_byte type = png_get_color_type(png, info);
    if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
}

// See (1): false when libpng gave up (its error longjmps here).
bool png_run(PngJob* job)
{
    if (setjmp(png_jmpbuf(job->png)) != 0) return false;
    png_set_read_fn(job->png, job, png_read_mem);
    // See (5): a count below 0 names every ancillary chunk libpng knows but
    // tRNS, and makes skipping the rule for unknown chunks as well.
    png_set_keep_unknown_chunks(job->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(job->png, PNG_CHUNK_MAX_BYTES);
    if (job->out != nullptr)
        png_set_user_limits(job->png, static_cast<png_uint_32>(job->want_w), static_cast<png_uint_32>(job->want_h));
    png_read_info(job->png, job->info);
    job->width = static_cast<int>(png_get_image_width(job->png, job->info));
    job->height = static_cast<int>(png_get_image_height(job->png, job->info));
    if (job->out == nullptr) return true;
    png_transforms(job);
    const int passes = png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);
    if (png_get_rowbytes(job->png, job->info) != static_cast<size_t>(job->width) * 4u) return false;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < job->height; ++y)
            png_read_row(job->png, job->out + static_cast<size_t>(y) * static_cast<size_t>(job->width) * 4u, nullptr);
    png_read_end(job->png, nullptr);
    return true;
}

bool png_with_job(PngJob* job)
{
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (job->png == nullptr) return false;
    job->info = png_create_info_struct(job->png);
    const bool ok = job->info != nullptr && png_run(job);
    png_destroy_read_struct(&job->png, job->info != nullptr ? &job->info : nullptr, nullptr);
    return ok;
}

//---- JPEG -----------------------------------------------------------------------------------------
struct JpegJob {
    jpeg_error_mgr err;   // first: the library's error record points at the job
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    jpeg_decompress_struct cinfo;
    const uint8_t* data;
    size_t len;
    int width, height;
    uint8_t* out;   // null for the header only
};

void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegJob*>(c->err)->jump, 1); }
void jpeg_quiet(j_common_ptr) {}
void jpeg_scan_guard(j_common_ptr c)   // see (3)
{
    if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > JPEG_MAX_SCANS)
        jpeg_fail(c);
}

// See (1): false when libjpeg gave up (its error longjmps here).
bool jpeg_run(JpegJob* job)
{
    if (setjmp(job->jump) != 0) return false;
    jpeg_create_decompress(&job->cinfo);
    job->cinfo.progress = &job->progress;
    jpeg_mem_src(&job->cinfo, job->data, static_cast<unsigned long>(job->len));
    if (jpeg_read_header(&job->cinfo, TRUE) != JPEG_HEADER_OK) return false;
    job->width = static_cast<int>(job->cinfo.image_width);
    job->height = static_cast<int>(job->cinfo.image_height);
    if (job->out == nullptr) return true;
    job->cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&job->cinfo);
    if (static_cast<int>(job->cinfo.output_width) != job->width ||
        static_cast<int>(job->cinfo.output_height) != job->height || job->cinfo.output_components != 4)
        return false;
    while (job->cinfo.output_scanline < job->cinfo.output_height) {
        JSAMPROW row = job->out + static_cast<size_t>(job->cinfo.output_scanline) * static_cast<size_t>(job->width) * 4u;
        if (jpeg_read_scanlines(&job->cinfo, &row, 1) != 1) return false;
    }
    jpeg_finish_decompress(&job->cinfo);
    return true;
}

bool jpeg_with_job(JpegJob* job)
{
    job->cinfo.err = jpeg_std_error(&job->err);
    job->err.error_exit = jpeg_fail;
    job->err.output_message = jpeg_quiet;
    job->progress.progress_monitor = jpeg_scan_guard;
    const bool ok = jpeg_run(job);
    jpeg_destroy_decompress(&job->cinfo);
    return ok;
}

// One reader for either format; out null reads the header only, else the
// pixels of an image of want_w x want_h go to out.
bool codec_read(uint32_t format, const uint8_t* data, size_t len, uint8_t* out, int want_w, int want_h, int* w,
                int* h)
{
    *w = 0;
    *h = 0;
    bool ok = false;
    if (format == TEXTURE_IMAGE_PNG) {
        PngJob job{data, len, 0, nullptr, nullptr, 0, 0, out, want_w, want_h};
        ok = png_with_job(&job);
        *w = job.width;
        *h = job.height;
    } else if (format == TEXTURE_IMAGE_JPEG) {
        JpegJob job;
        std::memset(&job, 0, sizeof job);   // a plain record: see (1)
        job.data = data;
        job.len = len;
        job.out = out;
        ok = jpeg_with_job(&job);
        *w = job.width;
        *h = job.height;
    }
    return ok;
}

}  // namespace

bool texture_codec_info(uint32_t format, const uint8_t* data, size_t len, int* w, int* h)
{
    return codec_read(format, data, len, nullptr, 0, 0, w, h);
}

int texture_codec_load(uint32_t format, const uint8_t* data, size_t len, int want_w, int want_h, int* w, int* h,
                       std::vector<uint8_t>* out)
{
    if (!codec_read(format, data, len, nullptr, 0, 0, w, h)) return TEXTURE_LIB_MALFORMED;
    if (*w != want_w || *h != want_h) return TEXTURE_LIB_OK;   // the caller reports the change
    const size_t bytes = static_cast<size_t>(want_w) * static_cast<size_t>(want_h) * 4u;
    if (!texture_decode_hooks()->reserve(out, bytes)) return TEXTURE_LIB_NO_MEMORY;
    int dw = 0, dh = 0;
    if (!codec_read(format, data, len, out->data(), want_w, want_h, &dw, &dh) || dw != want_w || dh != want_h)
        return TEXTURE_LIB_MALFORMED;
    return TEXTURE_LIB_OK;
}
