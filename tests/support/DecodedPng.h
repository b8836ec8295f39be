/*
 * Decodes a PNG file with libpng's simplified API into tightly packed 8-bit RGB; Read reports a
 * failure through ok and error instead of throwing.
 */
#pragma once
// A PNG file read back through libpng, as 8-bit RGB, for tests of pictures.

#include <cstdint>
#include <string>
#include <vector>

#include <png.h>

namespace orvane::testing {

struct DecodedPng {
    bool ok = false;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;

    struct Rgb {
        uint8_t r, g, b;
        bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
        // Orders by r, then g, then b, so colours can key a std::map or std::set.
        bool operator<(const Rgb& o) const { return r != o.r ? r < o.r : g != o.g ? g < o.g : b < o.b; }
    };
    Rgb at(uint32_t x, uint32_t y) const
    {
        // Pixels are row-major at three bytes each: in a 4-wide image, (1, 2) starts at (2 * 4 +
        // 1) * 3 = 27.
        const size_t i = (size_t(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }

    static DecodedPng Read(const std::string& path)
    {
        DecodedPng out;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) {
            out.error = image.message;
            return out;
        }
        // The format is set only after the header is read, so libpng converts any input to RGB.
        // PNG_IMAGE_SIZE sizes the buffer for that format, and a row stride of 0 means packed
        // rows.
        image.format = PNG_FORMAT_RGB;
        out.rgb.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
            out.error = image.message;
            return out;
        }
        out.width = image.width;
        out.height = image.height;
        out.ok = true;
        return out;
    }
};

} // namespace orvane::testing
