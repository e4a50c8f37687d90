#include "runtime/jpeg_conversion.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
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

// libjpeg's output into pieces of a fixed size: with optimised tables the
// whole output comes while the encoder still holds the picture's
// coefficients, and pieces are never copied to grow (a growing array would
// hold its old and its new buffer at once). Joined once the encoder is gone.
struct ByteDestination {
  jpeg_destination_mgr manager;
  std::vector<Bytes>* pieces;
  bool outOfMemory;
};

constexpr std::size_t kOutputPiece = 256 * 1024;

void nextPiece(j_compress_ptr info) {
  auto* d = reinterpret_cast<ByteDestination*>(info->dest);
  try {
    d->pieces->emplace_back(kOutputPiece);
  } catch (...) {
    d->outOfMemory = true;
  }
  if (d->outOfMemory) ERREXIT(info, JERR_OUT_OF_MEMORY);
  d->manager.next_output_byte = d->pieces->back().data();
  d->manager.free_in_buffer = kOutputPiece;
}

void startOutput(j_compress_ptr info) { nextPiece(info); }

boolean moreOutput(j_compress_ptr info) {
  nextPiece(info);  // the full piece is kept as it is
  return TRUE;
}

void endOutput(j_compress_ptr info) {
  auto* d = reinterpret_cast<ByteDestination*>(info->dest);
  d->pieces->back().resize(kOutputPiece - d->manager.free_in_buffer);  // shrinks: cannot fail
}

// The pieces as one array, each freed once copied; empty when memory runs out.
Bytes joined(std::vector<Bytes>& pieces) {
  std::size_t total = 0;
  for (const Bytes& piece : pieces) total += piece.size();
  Bytes whole;
  try {
    whole.reserve(total);
  } catch (...) {
    return {};
  }
  for (Bytes& piece : pieces) {
    whole.insert(whole.end(), piece.begin(), piece.end());
    Bytes().swap(piece);
  }
  return whole;
}

// Encodes into out; false when libjpeg fails. Kept free of C++ objects with
// destructors because of the longjmp (out lives with the caller).
bool encode(int width, int height, int bytesPerPixel, JpegRowSource& source, bool grayscale, int quality,
            bool optimise, int smoothing, std::vector<Bytes>* out) {
  jpeg_compress_struct info;
  ErrorExit errors;
  ByteDestination destination;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = onJpegError;
  errors.manager.output_message = onJpegMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  destination.manager.init_destination = startOutput;
  destination.manager.empty_output_buffer = moreOutput;
  destination.manager.term_destination = endOutput;
  destination.pieces = out;
  destination.outOfMemory = false;
  info.dest = &destination.manager;
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  // libjpeg-turbo takes the BMP's byte order as it is: no conversion pass.
  info.input_components = bytesPerPixel;
  info.in_color_space = bytesPerPixel == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  if (grayscale) jpeg_set_colorspace(&info, JCS_GRAYSCALE);
  jpeg_set_quality(&info, quality, TRUE);
  info.optimize_coding = optimise ? TRUE : FALSE;
  info.smoothing_factor = smoothing;
  jpeg_start_compress(&info, TRUE);
  const std::uint8_t* rows[16];
  while (info.next_scanline < info.image_height) {
    const int count = static_cast<int>(info.image_height - info.next_scanline < 16 ? info.image_height - info.next_scanline : 16);
    if (!source.rows(static_cast<int>(info.next_scanline), count, rows)) {
      jpeg_destroy_compress(&info);
      return false;
    }
    jpeg_write_scanlines(&info, const_cast<JSAMPARRAY>(rows), static_cast<JDIMENSION>(count));
  }
  source.allRowsTaken();
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// The rows of a picture that lies whole in memory.
class PictureRows : public JpegRowSource {
 public:
  explicit PictureRows(const BgrPixels& picture) : picture_(picture) {}
  bool rows(int first, int count, const std::uint8_t** out) override {
    for (int i = 0; i < count; ++i) out[i] = rowOf(picture_, first + i);
    return true;
  }

 private:
  const BgrPixels& picture_;
};

}  // namespace

Bytes encodeJpeg(int width, int height, int bytesPerPixel, JpegRowSource& source, bool grayscale, int quality,
                 bool optimise, int smoothing) {
  if (quality < 1 || quality > 100 || smoothing < 0 || smoothing > 100) return {};
  if (width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) return {};
  std::vector<Bytes> pieces;
  if (!encode(width, height, bytesPerPixel, source, grayscale, quality, optimise, smoothing, &pieces)) return {};
  return joined(pieces);
}

Bytes encodeJpeg(const BgrPixels& picture, bool grayscale, int quality, bool optimise, int smoothing) {
  if (!picture.pixels) return {};
  PictureRows rows(picture);
  return encodeJpeg(picture.width, picture.height, picture.bytesPerPixel, rows, grayscale, quality, optimise,
                    smoothing);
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
