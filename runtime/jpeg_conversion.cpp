#include "runtime/jpeg_conversion.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <jpeglib.h>
}

#include "runtime/files.h"

namespace rt {
namespace {

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t le16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

const std::uint8_t* rowOf(const BgrPixels& p, int y) {
  return p.pixels + p.stride * static_cast<std::size_t>(p.topDown ? y : p.height - 1 - y);
}

// An uncompressed 24- or 32-bit BMP file image, read in place.
bool parseBmp(const Bytes& file, BgrPixels& out) {
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return false;
  const std::uint32_t offset = le32(file, 10), headerSize = le32(file, 14);
  if (headerSize < 40) return false;
  const std::int32_t width = static_cast<std::int32_t>(le32(file, 18));
  const std::int32_t rawHeight = static_cast<std::int32_t>(le32(file, 22));
  const int bits = le16(file, 28);
  const std::uint32_t compression = le32(file, 30);
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || width > 65500) return false;
  if (!(bits == 24 && compression == 0) && !(bits == 32 && (compression == 0 || compression == 3))) return false;
  const bool topDown = rawHeight < 0;
  const int height = topDown ? -rawHeight : rawHeight;
  if (height > 65500) return false;
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  if (offset > file.size() || (file.size() - offset) / stride < static_cast<std::size_t>(height)) return false;
  out.width = width;
  out.height = height;
  out.bytesPerPixel = bits / 8;
  out.topDown = topDown;
  out.stride = stride;
  out.pixels = file.data() + offset;
  return true;
}

struct ErrorExit {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void onJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }
void onJpegMessage(j_common_ptr) {}

// Encodes into a malloc'ed block (freed by the caller); false when libjpeg fails.
// Kept free of C++ objects with destructors because of the longjmp.
bool encode(const BgrPixels& picture, bool grayscale, int quality, bool optimise, int smoothing,
            unsigned char** out, unsigned long* outSize) {
  jpeg_compress_struct info;
  ErrorExit errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = onJpegError;
  errors.manager.output_message = onJpegMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, outSize);
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  // libjpeg-turbo takes the BMP's byte order as it is: no conversion pass.
  info.input_components = picture.bytesPerPixel;
  info.in_color_space = picture.bytesPerPixel == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  if (grayscale) jpeg_set_colorspace(&info, JCS_GRAYSCALE);
  jpeg_set_quality(&info, quality, TRUE);
  info.optimize_coding = optimise ? TRUE : FALSE;
  info.smoothing_factor = smoothing;
  jpeg_start_compress(&info, TRUE);
  JSAMPROW rows[16];
  while (info.next_scanline < info.image_height) {
    JDIMENSION count = 0;
    for (; count < 16 && info.next_scanline + count < info.image_height; ++count)
      rows[count] = const_cast<JSAMPROW>(rowOf(picture, static_cast<int>(info.next_scanline + count)));
    jpeg_write_scanlines(&info, rows, count);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

Bytes encodeJpeg(const BgrPixels& picture, bool grayscale, int quality, bool optimise, int smoothing) {
  if (quality < 1 || quality > 100 || smoothing < 0 || smoothing > 100) return {};
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels ||
      (picture.bytesPerPixel != 3 && picture.bytesPerPixel != 4))
    return {};
  unsigned char* block = nullptr;
  unsigned long size = 0;
  const bool encoded = encode(picture, grayscale, quality, optimise, smoothing, &block, &size);
  Bytes jpeg;
  if (encoded && block) jpeg.assign(block, block + size);
  // After a failure libjpeg may already have freed the block it last reported
  // (it moves to a larger one as it grows): it is left alone then.
  if (encoded) std::free(block);
  return jpeg;
}

int convertToJpeg(const Text& source, const Text& destination, bool grayscale, int quality, bool optimise,
                  int smoothing) {
  if (source.empty() || destination.empty() || quality < 1 || quality > 100 || smoothing < 0 || smoothing > 100)
    return kJpegBadArgument;
  const Bytes file = readFile(source);
  if (file.empty()) return kJpegSourceMissing;
  BgrPixels picture;
  if (!parseBmp(file, picture)) return kJpegSourceUnrecognised;
  const Bytes jpeg = encodeJpeg(picture, grayscale, quality, optimise, smoothing);
  if (jpeg.empty()) return kJpegNotWritten;
  return writeFile(destination, jpeg) ? kJpegWritten : kJpegNotWritten;
}

}  // namespace rt
