// jpeg_convert SOURCE.bmp DEST.jpg: the screenshot conversion of a send
// (colour, quality 100, optimised Huffman tables, no smoothing) as a command,
// so that it can be timed beside cjpeg.
#include <cstdio>

#include "runtime/jpeg_conversion.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: jpeg_convert SOURCE.bmp DEST.jpg\n");
    return 2;
  }
  return rt::convertToJpeg(argv[1], argv[2], false, 100, true, 0) == rt::kJpegWritten ? 0 : 1;
}
