/*
 * Reads single pixels out of a captured frame and encodes the whole frame as a PNG through libpng.
 * Both use the same tightly packed buffer, four bytes a pixel with no gap between rows, so offsets
 * follow from the width alone. The writing keeps libpng's order of header, rows and end, and the
 * failures it detects leave as EngineError.
 */
#include "engine/viewer/Screenshot.h"

#include "engine/core/support/Errors.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <string>

namespace Engine {

Color Screenshot::At(int x, int y) const {
    ENGINE_ASSERT(x >= 0 && y >= 0 && x < width && y < height, "Screenshot::At outside the image");
    // Widened before multiplying, so a large image cannot overflow int. At width 640, pixel (2, 1)
    // starts at byte (640 + 2) * 4 = 2568.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return Color(rgba[i] / 255.0f, rgba[i + 1] / 255.0f, rgba[i + 2] / 255.0f, rgba[i + 3] / 255.0f);
}

void Screenshot::WritePng(const std::filesystem::path& path) const {
    const std::string name = path.string();
    if (empty())
        throw EngineError(name + ": no frame has been drawn yet, so there is no screenshot to write");
    // Opened before setjmp below, so the file is closed on the error path too.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(name.c_str(), "wb"), &std::fclose);
    if (!file)
        throw EngineError(name +
                          ": cannot open the screenshot file for writing; check that its folder exists");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw EngineError(name + ": out of memory while writing the screenshot");
    }
    // libpng reports an error by jumping back here with a nonzero result; nothing after the
    // failing call runs.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw EngineError(name + ": writing the screenshot failed (disk full?)");
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // stdio buffers the last bytes, so a full disk may show only at this flush.
    if (std::fflush(file.get()) != 0)
        throw EngineError(name + ": writing the screenshot failed (disk full?)");
}

} // namespace Engine
