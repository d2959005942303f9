// The one image compare of the rendering tests: a frame rendered in memory
// against a small golden binary PPM under tests/data/expected/. Pixels are
// host-endian 0x00RRGGBB, as the headless front end holds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace image_test {

// Compares width x height pixels (rows stride_pixels apart) with
// tests/data/expected/<name>.ppm. On a mismatch or a missing golden the
// actual image goes to <build dir>/test-images/<name>.actual.ppm and the
// message names both files. With TYX_UPDATE_EXPECTED=1 in the environment
// the golden is written instead and the compare passes.
::testing::AssertionResult compare_with_expected(const char* name, const uint32_t* pixels, int width,
                                                 int height, int stride_pixels);
// The same with both paths given.
::testing::AssertionResult compare_with_image_file(const std::string& expected_path,
                                                   const std::string& actual_path, const uint32_t* pixels,
                                                   int width, int height, int stride_pixels);

// Reads a binary PPM (P6, maxval 255, nothing after the pixels) into packed
// 0x00RRGGBB pixels. Returns "" on success, otherwise why the file was refused.
std::string read_ppm_image(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height);

}  // namespace image_test
