#pragma once

// PNG pictures for the video tests, through libpng's simplified interface:
// a peer's snapshot read back, a still image written for the module to
// send. Pixels are 8-bit RGB, row after row.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3

  // R, G and B of the pixel at (x, y).
  const uint8_t* at(int x, int y) const { return pixels.data() + (y * width + x) * 3; }
};

// The picture in the file; empty (width 0) when it cannot be read.
inline RgbImage readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  RgbImage read;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    return read;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return read;
  }
  read.width = static_cast<int>(image.width);
  read.height = static_cast<int>(image.height);
  read.pixels = std::move(pixels);
  return read;
}

// A picture of one colour; whether it was written.
inline bool writeSolidPng(const std::string& path, int width, int height, uint8_t r, uint8_t g,
                          uint8_t b) {
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(width) * height * 3);
  for (int i = 0; i < width * height; ++i) {
    pixels.insert(pixels.end(), {r, g, b});
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

}  // namespace test_support
