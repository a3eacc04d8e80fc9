// JPEG through libjpeg-turbo. Its errors longjmp back here, so this function
// keeps no object with a destructor alive across the setjmp.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "kit/gfx/ImageCodec.h"

namespace kit::gfx {
namespace {

// `pub` must stay the first member: libjpeg hands back a pointer to it, and ErrorExit casts that
// to the whole struct.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so this jumps to the setjmp in DecodeInto,
// which cleans up and reports false.
void ErrorExit(j_common_ptr info) {
  longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
void Quiet(j_common_ptr) {}

bool DecodeInto(const uint8_t* data, size_t size, PixelMemory* volatile* result,
                int64_t maxPixels) {
  jpeg_decompress_struct info;
  ErrorManager err;
  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = Quiet;
  // Volatile because it changes after setjmp: without it the value would be indeterminate after a
  // longjmp, and the delete there could miss or mangle the block.
  PixelMemory* volatile mem = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    delete mem;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      !SizeAllowed(info.image_width, info.image_height, maxPixels)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // libjpeg does not convert CMYK or YCCK to BGRA, so these come out as CMYK and are converted
  // below. Both layouts take 4 bytes a pixel, so the rows fit the same memory.
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  // Every scanline is written below (a damaged stream still gives all of them).
  mem = new PixelMemory(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                        false, PixelMemory::Home::kOwnMapping);
  if (!mem->ok() || info.output_components != 4) {
    jpeg_destroy_decompress(&info);
    delete mem;
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(mem->row(static_cast<int>(info.output_scanline)));
    jpeg_read_scanlines(&info, &row, 1);
  }
  if (cmyk) {
    // Adobe writes inverted CMYK; others plain.
    bool inverted = info.saw_Adobe_marker;
    for (int y = 0; y < mem->height; ++y) {
      uint8_t* p = reinterpret_cast<uint8_t*>(mem->row(y));
      for (int x = 0; x < mem->width; ++x, p += 4) {
        uint32_t c = p[0], m = p[1], yy = p[2], k = p[3];
        if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
        // Here 255 means no ink, so ink and black simply multiply: c = 200 with k = 128 gives red
        // 100.
        uint32_t r = MulDiv255(c, k), g = MulDiv255(m, k), b = MulDiv255(yy, k);
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        p[3] = 255;
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  *result = mem;
  return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* out, int64_t maxPixels) {
  if (size < 4) return false;
  // On success the caller owns this block, and the shared_ptr takes it over; on failure DecodeInto
  // has already deleted it.
  PixelMemory* volatile raw = nullptr;
  if (!DecodeInto(data, size, &raw, maxPixels)) return false;
  out->memory = std::shared_ptr<PixelMemory>(raw);
  out->opaque = true;
  return true;
}

}  // namespace kit::gfx
