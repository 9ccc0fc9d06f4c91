/*
 * Turns an image file into an I420 picture of the size asked for. The whole file is read into
 * memory, its first bytes choose the decoder, and both decoders fill the same tightly packed RGBA
 * buffer. That buffer is converted at the image's own size first, and scaled only when the size
 * differs.
 */
#include "video/image_file.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <jpeglib.h>
#include <libyuv/convert.h>
#include <png.h>

namespace libwebrtc {

namespace {

// Larger images are refused before their pixels are allocated.
constexpr unsigned kMaxImageSide = VideoFrameImpl::kMaxSide;

struct Rgba {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> pixels;  // R, G, B, A per pixel
};

struct JpegError {
  // Must stay the first member: onJpegError casts libjpeg's pointer to the manager back to the
  // whole JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg's own error_exit ends the process, and a replacement must not return to the library, so
// this one jumps back to the setjmp in decodeJpegInto.
void onJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// The decoder's state lives in plain structs and the caller's buffer, so
// the jump back on an error skips no destructor.
bool decodeJpegInto(const uint8_t* data, size_t size, Rgba& image) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = onJpegError;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // Set between reading the header, which chooses a default colour space, and starting the
  // decompression, which uses this one.
  info.out_color_space = JCS_EXT_RGBA;
  if (info.image_width > kMaxImageSide || info.image_height > kMaxImageSide) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  image.width = info.output_width;
  image.height = info.output_height;
  // Widened to size_t before multiplying; 640 x 480 pixels take 1228800 bytes.
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
  // Each call advances output_scanline by the rows it wrote, so `row` is worked out anew: in an
  // image 640 wide, row 2 starts at byte 5120.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        image.pixels.data() + static_cast<size_t>(info.output_scanline) * image.width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool decodePng(const std::vector<uint8_t>& bytes, Rgba& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    return false;
  }
  if (png.width > kMaxImageSide || png.height > kMaxImageSide) {
    png_image_free(&png);
    return false;
  }
  // Chosen before the size is computed, since PNG_IMAGE_SIZE depends on it; libpng then converts
  // grey, palette and 16-bit images to this layout.
  png.format = PNG_FORMAT_RGBA;
  image.width = png.width;
  image.height = png.height;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means rows without padding, which the conversion to I420 counts on.
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  return true;
}

bool isPng(const std::vector<uint8_t>& bytes) {
  static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return bytes.size() >= sizeof kSignature &&
         std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

bool isJpeg(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

}  // namespace

scoped_refptr<VideoFrameImpl> loadImageFile(const std::string& path, int width, int height,
                                            std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return nullptr;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  Rgba image;
  bool decoded = false;
  if (isPng(bytes)) {
    decoded = decodePng(bytes, image);
  } else if (isJpeg(bytes)) {
    decoded = decodeJpegInto(bytes.data(), bytes.size(), image);
  } else {
    error = path + " is neither a JPEG nor a PNG file";
    return nullptr;
  }
  // A failed decode and a failed allocation both leave `picture` null and share one error. The
  // casts to int cannot overflow, as both decoders refuse sides above kMaxImageSide.
  auto picture =
      decoded ? VideoFrameImpl::make(static_cast<int>(image.width), static_cast<int>(image.height))
              : nullptr;
  if (!picture) {
    error = "cannot decode " + path;
    return nullptr;
  }
  // libyuv's ABGR is R, G, B, A in memory.
  libyuv::ABGRToI420(image.pixels.data(), static_cast<int>(image.width) * 4, picture->mutableY(),
                     picture->StrideY(), picture->mutableU(), picture->StrideU(),
                     picture->mutableV(), picture->StrideV(), picture->width(), picture->height());
  if (picture->width() == width && picture->height() == height) {
    return picture;
  }
  auto fitted = VideoFrameImpl::scaled(*picture, width, height);
  if (!fitted) {
    error = "cannot show " + path + " at " + std::to_string(width) + "x" + std::to_string(height);
  }
  return fitted;
}

}  // namespace libwebrtc
