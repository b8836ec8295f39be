/*
 * Wraps libpng's write struct and the output FILE: Open writes the header, WriteRow passes one row
 * per call, and Finish writes the end and closes the file. Each of the three arms its own setjmp
 * before calling libpng, because onError jumps back to the latest one. Every failure goes through
 * fail, which frees the library state and the file and removes a regular output file.
 */
#include "PngWriter.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

// libpng reports a failure through this and then leaves the call by longjmp
// to the setjmp of the method that called it; no object with a destructor
// lives between the two.
void PngWriter::onError(png_structp png, png_const_charp message)
{
    auto* self = static_cast<PngWriter*>(png_get_error_ptr(png));
    self->error_ = std::string("PNG: ") + message;
    png_longjmp(png, 1);
}

PngWriter::~PngWriter()
{
    if (file_) {
        // An open file here means Finish never succeeded, so the partial picture is removed.
        fail("not finished");
        release();
    }
}

bool PngWriter::fail(const std::string& text)
{
    // After a longjmp, fail is called with an empty text while onError's text is already set, so
    // the first error is the one kept.
    if (error_.empty())
        error_ = text;
    release();
    struct stat st {};
    // Only a file of our own making is removed, never a device named as the output.
    if (!path_.empty() && ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(path_.c_str());
    // Cleared so a later fail cannot remove the file a second time.
    path_.clear();
    return false;
}

void PngWriter::release()
{
    if (png_)
        png_destroy_write_struct(&png_, &info_);
    png_ = nullptr;
    info_ = nullptr;
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

bool PngWriter::Open(const std::string& path, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || width > PNG_USER_WIDTH_MAX || height > PNG_USER_HEIGHT_MAX)
        return fail("a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels cannot be written");
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return fail(path + ": " + std::strerror(errno));
    path_ = path;
    height_ = height;
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &PngWriter::onError, &PngWriter::onWarning);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (!png_ || !info_)
        return fail("PNG: out of memory");
    if (setjmp(png_jmpbuf(png_)))
        return fail("");
    png_init_io(png_, file_);
    png_set_IHDR(png_, info_, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png_, info_);
    return true;
}

bool PngWriter::WriteRow(const uint8_t* rgb)
{
    if (!png_ || rowsWritten_ >= height_)
        return fail("more rows than the picture holds");
    if (setjmp(png_jmpbuf(png_)))
        return fail("");
    png_write_row(png_, rgb);
    ++rowsWritten_;
    return true;
}

bool PngWriter::Finish()
{
    if (!png_)
        return fail("nothing to finish");
    // With a height of 3 and two rows written, this fails with "2 of 3 rows written" and removes
    // the file.
    if (rowsWritten_ != height_)
        return fail(std::to_string(rowsWritten_) + " of " + std::to_string(height_) + " rows written");
    if (setjmp(png_jmpbuf(png_)))
        return fail("");
    png_write_end(png_, info_);
    // The library state is destroyed here and its pointers nulled so the file's own flush and
    // close can be checked, and so release cannot free that state again.
    png_destroy_write_struct(&png_, &info_);
    png_ = nullptr;
    info_ = nullptr;
    const bool flushed = std::fflush(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed)
        return fail(path_ + ": " + std::strerror(errno));
    path_.clear();
    return true;
}

} // namespace orvane
