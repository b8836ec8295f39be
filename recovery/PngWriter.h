#pragma once
// Writes an 8-bit RGB picture to a PNG file one pixel row at a time, so a
// picture of any height costs one row of memory. Errors of the file or of
// the library end the writing with their words in error(); a file left
// unfinished is removed.
//
//   PngWriter png;
//   if (!png.Open(path, width, height)) ... png.error()
//   for (each row) png.WriteRow(rgb);     // width x 3 bytes
//   if (!png.Finish()) ... png.error()

#include <cstdint>
#include <cstdio>
#include <string>

#include <png.h>

namespace orvane {

class PngWriter {
public:
    PngWriter() = default;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter();

    bool Open(const std::string& path, uint32_t width, uint32_t height);
    bool WriteRow(const uint8_t* rgb);
    // True when every row was written and the file closed whole.
    bool Finish();
    const std::string& error() const { return error_; }

private:
    static void onError(png_structp png, png_const_charp message);
    static void onWarning(png_structp, png_const_charp) {}
    bool fail(const std::string& text);
    void release();

    std::FILE* file_ = nullptr;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::string path_;
    std::string error_;
    uint32_t height_ = 0;
    uint32_t rowsWritten_ = 0;
};

} // namespace orvane
