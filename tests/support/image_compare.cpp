// Golden-image compare for the rendering tests, and the strict PPM reader it
// needs. The writer is the front end's own (write_ppm_image).
#include "tests/support/image_compare.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/frontend.h"

namespace image_test {

namespace {

// Bounds each side before the two are multiplied, so the product stays at or below 65536 * 65536 =
// 2^32, which a 64-bit size_t holds.
constexpr int PPM_MAX_SIDE = 65536;
// 16,777,216 pixels: 4096x4096 just fits, 4097x4096 is refused. At 3 bytes a pixel it also sets
// the file size limit read_ppm_image passes to read_file.
constexpr size_t PPM_MAX_PIXELS = size_t{1} << 24;
constexpr size_t PPM_MAX_HEADER = 4096;  // room for comments in a hand-made file
constexpr uint32_t PPM_MAX_NUMBER = 1000000;

bool is_ppm_space(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The whitespace (and comments, "#" to the line end) before a header number;
// at least one whitespace byte must be there.
bool skip_separator(const std::vector<uint8_t>& bytes, size_t& at) {
    // A comment stops before its newline, which the next round counts as whitespace. So "P6#note",
    // newline, "8" passes, while "P68" leaves seen_space false and is refused.
    bool seen_space = false;
    while (at < bytes.size()) {
        if (is_ppm_space(bytes[at])) {
            seen_space = true;
            at++;
        } else if (bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\n') at++;
        } else {
            break;
        }
    }
    return seen_space;
}

// A decimal header number; false when there is none or it is too large.
bool read_number(const std::vector<uint8_t>& bytes, size_t& at, uint32_t& value) {
    value = 0;
    const size_t start = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
        // The limit is checked after each digit, so value is at most 1000000 before it is
        // multiplied and can reach no more than 10000009, far from overflowing 32 bits. "320" goes
        // 3, 32, 320.
        value = value * 10 + (uint32_t)(bytes[at] - '0');
        if (value > PPM_MAX_NUMBER) return false;
        at++;
    }
    // No digit moved the position, so there was no number; without this an empty field would pass
    // as 0.
    return at > start;
}

// The whole file, refused when it is larger than limit bytes.
bool read_file(const std::string& path, size_t limit, std::vector<uint8_t>& bytes, std::string& why) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Checked before the chunk is appended, so bytes never grows past limit; a file of exactly
        // limit bytes is accepted.
        if (bytes.size() + got > limit) {
            std::fclose(f);
            why = "file too large";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart,
    // and it has to be asked before the stream is closed.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) why = "read error";
    return !failed;
}

// Makes the directory that holds path (one level), if it is not there yet.
void make_parent_directory(const std::string& path) {
    // With no slash, or only the leading one, the parent is the current directory or the root and
    // there is nothing to make.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    mkdir(path.substr(0, slash).c_str(), 0777);  // an existing directory is fine
}

// Only the exact value "1" turns updating on; unset, empty, "0" or "yes" all leave the compare in
// force, so goldens are not rewritten by accident.
bool update_requested() {
    const char* value = std::getenv("TYX_UPDATE_EXPECTED");
    return value && std::strcmp(value, "1") == 0;
}

// The name is pasted into two paths, so a slash is refused to keep both files in their
// directories, and a leading dot to rule out "." and "..". Dots further on are fine: "copper.2"
// passes.
bool name_is_plain(const char* name) {
    if (!name || !*name || *name == '.') return false;
    for (const char* p = name; *p; p++) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.'))
            return false;
    }
    return true;
}

// digits is a minimum width padded with zeros: hex(0xFF00, 6) gives "0x00FF00". The longest result
// for 8 digits is 10 characters and the NUL, within the 16 bytes.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, (unsigned)value);
    return text;
}

}  // namespace

std::string read_ppm_image(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height) {
    // The outputs are emptied first and filled only after the last check, so a refused file leaves
    // no pixels and a size of 0x0.
    pixels.clear();
    width = height = 0;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!read_file(path, PPM_MAX_HEADER + PPM_MAX_PIXELS * 3, bytes, why)) return why;

    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return "not a binary PPM (no P6)";
    size_t at = 2;
    uint32_t w = 0, h = 0, maxval = 0;
    if (!skip_separator(bytes, at) || !read_number(bytes, at, w)) return "bad width";
    if (!skip_separator(bytes, at) || !read_number(bytes, at, h)) return "bad height";
    if (!skip_separator(bytes, at) || !read_number(bytes, at, maxval)) return "bad maxval";
    // Exactly one whitespace byte ends the header. skip_separator would be wrong here: the first
    // pixel bytes may themselves be 0x20, 0x0A or '#', and it would swallow them.
    if (at >= bytes.size() || !is_ppm_space(bytes[at])) return "no whitespace after the maxval";
    at++;
    if (maxval != 255) return "maxval " + std::to_string(maxval) + ", not 255";
    if (w == 0 || h == 0 || w > PPM_MAX_SIDE || h > PPM_MAX_SIDE || (size_t)w * h > PPM_MAX_PIXELS)
        return "size " + std::to_string(w) + "x" + std::to_string(h) + " out of range";

    const size_t data_bytes = (size_t)w * h * 3;
    // Cannot wrap: the separator byte was found inside the file, so at is now at most
    // bytes.size().
    const size_t left = bytes.size() - at;
    if (left < data_bytes)
        return "short file: " + std::to_string(left) + " of " + std::to_string(data_bytes) + " pixel bytes";
    if (left > data_bytes) return std::to_string(left - data_bytes) + " bytes after the pixels";

    // Allocated only once the header's size has been matched against the bytes really there. Three
    // bytes 12 34 56 (hex) become 0x00123456.
    pixels.resize((size_t)w * h);
    for (size_t i = 0; i < pixels.size(); i++, at += 3)
        pixels[i] = (uint32_t)bytes[at] << 16 | (uint32_t)bytes[at + 1] << 8 | bytes[at + 2];
    width = (int)w;
    height = (int)h;
    return "";
}

::testing::AssertionResult compare_with_image_file(const std::string& expected_path,
                                                   const std::string& actual_path, const uint32_t* pixels,
                                                   int width, int height, int stride_pixels) {
    // Comes before the update branch, so an unusable image is never written as a golden.
    if (!pixels || width <= 0 || height <= 0 || stride_pixels < width)
        return ::testing::AssertionFailure()
               << "no image to compare (" << width << "x" << height << ", stride " << stride_pixels << ")";
    // Returns without reading the old golden or touching actual_path.
    if (update_requested()) {
        make_parent_directory(expected_path);
        if (!write_ppm_image(expected_path.c_str(), pixels, width, height, stride_pixels))
            return ::testing::AssertionFailure() << "could not write the expected image " << expected_path;
        return ::testing::AssertionSuccess() << "wrote the expected image " << expected_path;
    }

    std::string problem;
    std::vector<uint32_t> expected;
    int expected_width, expected_height;
    const std::string why = read_ppm_image(expected_path, expected, expected_width, expected_height);
    if (!why.empty()) {
        problem = "expected image " + expected_path + " unusable (" + why +
                  "; TYX_UPDATE_EXPECTED=1 writes it from the actual image)";
    } else if (expected_width != width || expected_height != height) {
        problem = "expected image " + expected_path + " is " + std::to_string(expected_width) + "x" +
                  std::to_string(expected_height) + ", the actual image " + std::to_string(width) + "x" +
                  std::to_string(height);
    } else {
        size_t differing = 0;
        int first_x = 0, first_y = 0;
        for (int y = 0; y < height; y++) {
            // The actual rows lie stride_pixels apart, the golden's are packed at width, so each
            // needs its own row start.
            const uint32_t* row = pixels + (size_t)y * (size_t)stride_pixels;
            const uint32_t* golden = expected.data() + (size_t)y * (size_t)width;
            for (int x = 0; x < width; x++) {
                // All 32 bits are compared. Golden pixels have a zero top byte, so an actual pixel
                // with anything there differs even when its colour matches; that is why the
                // message prints the actual value with 8 digits and the expected one with 6.
                if (row[x] == golden[x]) continue;
                // Still zero only at the first mismatch, which is the leftmost one in the topmost
                // differing row.
                if (!differing) {
                    first_x = x;
                    first_y = y;
                }
                differing++;
            }
        }
        if (!differing) {
            unlink(actual_path.c_str());  // a stale one from an earlier failure would mislead
            return ::testing::AssertionSuccess();
        }
        // Index into the packed golden; the actual pixel is found by the stride instead. For (3,
        // 2) with width 320 and stride 400 these are 643 and 803.
        const size_t first = (size_t)first_y * (size_t)width + (size_t)first_x;
        problem = std::to_string(differing) + " pixels differ from expected image " + expected_path +
                  ", the first at (" + std::to_string(first_x) + ", " + std::to_string(first_y) +
                  "): expected " + hex(expected[first], 6) + ", actual " +
                  hex(pixels[(size_t)first_y * (size_t)stride_pixels + (size_t)first_x], 8);
    }

    // Every kind of failure above gets here, a missing golden included, so the rendered image can
    // be looked at. A failed write only lengthens the message; the result is a failure either way.
    make_parent_directory(actual_path);
    if (write_ppm_image(actual_path.c_str(), pixels, width, height, stride_pixels))
        problem += "; actual image written to " + actual_path;
    else
        problem += "; could not write the actual image to " + actual_path;
    return ::testing::AssertionFailure() << problem;
}

::testing::AssertionResult compare_with_expected(const char* name, const uint32_t* pixels, int width,
                                                 int height, int stride_pixels) {
    // Tested before any path is built; name may be null here, which the message allows for.
    if (!name_is_plain(name))
        return ::testing::AssertionFailure()
               << "image name \"" << (name ? name : "(null)") << "\" is not a plain file name";
    const std::string expected_path = std::string(TYX_SOURCE_DIR) + "/tests/data/expected/" + name + ".ppm";
    const std::string actual_path = std::string(TYX_BINARY_DIR) + "/test-images/" + name + ".actual.ppm";
    return compare_with_image_file(expected_path, actual_path, pixels, width, height, stride_pixels);
}

}  // namespace image_test
