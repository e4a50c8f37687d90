#include "runtime/jpeg_decoding.h"

#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace rt {
namespace {

struct ErrorExit {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void onJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }
void onJpegMessage(j_common_ptr) {}

// A picture that ends before its last row is damaged, not shown half.
void onJpegWarning(j_common_ptr info, int level) {
  if (level < 0) std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
}

// Kept free of C++ objects with destructors because of the longjmp.
bool decode(const std::uint8_t* data, std::size_t size, JpegTarget& target) {
  jpeg_decompress_struct info;
  ErrorExit errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = onJpegError;
  errors.manager.output_message = onJpegMessage;
  errors.manager.emit_message = onJpegWarning;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr &&
       info.jpeg_color_space != JCS_RGB)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&info);
  std::size_t stride = 0;
  std::uint8_t* first = target.rows(static_cast<int>(info.output_width), static_cast<int>(info.output_height), &stride);
  if (first == nullptr) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = first + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

bool decodeJpeg(const Bytes& file, JpegTarget& target) {
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8 || file[2] != 0xFF) return false;
  return decode(file.data(), file.size(), target);
}

}  // namespace rt
