/*
 * Loads a PNG or JPEG file as a juce::Image, refusing pictures with more pixels than the caller's
 * limit before a pixel buffer is allocated. decodePictureWithinLimit first has declaredImageSize
 * read the size from the header bytes, then picks the decoder by the first byte. The chosen
 * decoder opens the file again by path and checks the limit once more, against the size its own
 * library reports. A file that fails a check or does not decode gives a null image.
 */
#include "online/PictureFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csetjmp>

#include <jpeglib.h>
#include <png.h>

namespace
{
// libjpeg's fatal errors jump back to the decoding call instead of ending the program.
struct JpegErrors
{
    // Must stay the first member: jpegFatal gets only a pointer to the manager and casts it to the
    // whole JpegErrors.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFatal(j_common_ptr info)
{
    // libjpeg does not allow error_exit to return; the jump lands in decodeJpegRows, where setjmp
    // then yields 1.
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void jpegSilent(j_common_ptr) {}
void jpegSilentLevel(j_common_ptr, int) {}

// Decodes into a malloc'd RGB buffer: between setjmp and a jump nothing may need a destructor.
// Returns the buffer (freed by the caller) or null; a stream cut short gives what was read.
unsigned char* decodeJpegRows(std::FILE* file, juce::int64 maxPixels, int& width, int& height)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    // Volatile because it is assigned after setjmp and read after a jump, when a plain local could
    // have lost its value. It is null until the calloc, so an earlier error frees nothing.
    unsigned char* volatile pixels = nullptr;
    info.err = jpeg_std_error(&errors.manager);
    // The handlers are replaced only after jpeg_std_error, which fills in the whole table.
    errors.manager.error_exit = jpegFatal;
    errors.manager.output_message = jpegSilent;
    errors.manager.emit_message = jpegSilentLevel;
    if (setjmp(errors.jump) != 0)
    {
        jpeg_destroy_decompress(&info);
        std::free(pixels);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (info.image_width < 1 || info.image_height < 1 || (juce::int64) info.image_width * (juce::int64) info.image_height > maxPixels)
    {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    // Has to be set between reading the header and starting, since stride counts on three bytes
    // per pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t stride = (size_t) info.output_width * 3;
    pixels = static_cast<unsigned char*>(std::calloc((size_t) info.output_height, stride));
    if (pixels == nullptr)
    {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    while (info.output_scanline < info.output_height)
    {
        // Rows are packed: width 100 gives stride 300, so row 2 starts at byte 600. decodeJpeg
        // walks the buffer by the same w * 3.
        JSAMPROW row = pixels + (size_t) info.output_scanline * stride;
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            break;
    }
    width = (int) info.output_width;
    height = (int) info.output_height;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

juce::Image decodeJpeg(const juce::File& file, juce::int64 maxPixels)
{
    std::FILE* f = std::fopen(file.getFullPathName().toRawUTF8(), "rb");
    if (f == nullptr)
        return {};
    int w = 0, h = 0;
    unsigned char* rgb = decodeJpegRows(f, maxPixels, w, h);
    std::fclose(f);
    if (rgb == nullptr)
        return {};
    juce::Image image(juce::Image::RGB, w, h, false);
    {
        juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
        {
            const unsigned char* src = rgb + (size_t) y * (size_t) w * 3;
            for (int x = 0; x < w; ++x, src += 3)
                data.setPixelColour(x, y, juce::Colour(src[0], src[1], src[2]));
        }
    }
    std::free(rgb);
    return image;
}

// libpng's simplified reader keeps its error handling to itself and fails cleanly.
juce::Image decodePng(const juce::File& file, juce::int64 maxPixels)
{
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, file.getFullPathName().toRawUTF8()) == 0)
        return {};
    if (png.width < 1 || png.height < 1 || (juce::int64) png.width * (juce::int64) png.height > maxPixels)
    {
        png_image_free(&png);
        return {};
    }
    // Pictures without transparency stay opaque RGB, as the framework's reader makes them.
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Overwrites the format found in the file, so alpha has to be taken before this. libpng then
    // converts to four bytes per pixel whatever the file holds.
    png.format = PNG_FORMAT_BGRA;
    const int w = (int) png.width, h = (int) png.height;
    juce::HeapBlock<juce::uint8> bgra((size_t) w * (size_t) h * 4);
    // A row stride of 0 means packed rows, which the w * 4 steps below rely on.
    if (png_image_finish_read(&png, nullptr, bgra.get(), 0, nullptr) == 0)
    {
        png_image_free(&png);
        return {};
    }
    juce::Image image(alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, false);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
    {
        const juce::uint8* src = bgra.get() + (size_t) y * (size_t) w * 4;
        for (int x = 0; x < w; ++x, src += 4)
            data.setPixelColour(x, y, juce::Colour(src[2], src[1], src[0], src[3]));
    }
    return image;
}
} // namespace

namespace ovlin::online
{
std::optional<juce::Point<int>> declaredImageSize(juce::InputStream& in)
{
    juce::uint8 head[24] = {};
    if (in.read(head, 24) != 24)
        return std::nullopt;
    static const juce::uint8 pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (std::memcmp(head, pngSignature, 8) == 0)
    {
        // PNG stores numbers high byte first: 00 00 01 40 gives 320. Values from 0x80000000 up
        // turn negative, and the caller refuses sizes below 1.
        auto big = [&](int at)
        { return (int) (((juce::uint32) head[at] << 24) | ((juce::uint32) head[at + 1] << 16) | ((juce::uint32) head[at + 2] << 8) | head[at + 3]); };
        // Eight signature bytes, then the first chunk's length and type, put the width at 16 and
        // the height at 20.
        return juce::Point<int>(big(16), big(20));
    }
    if (head[0] != 0xff || head[1] != 0xd8)
        return std::nullopt;
    // JPEG: walk the markers from the start up to the first start-of-frame.
    in.setPosition(2);
    for (int guard = 0; guard < 4096 && !in.isExhausted(); ++guard)
    {
        int marker = in.readByte() & 0xff;
        if (marker != 0xff)
            return std::nullopt;
        // Extra FF bytes may pad the space before a marker code.
        while (marker == 0xff && !in.isExhausted())
            marker = in.readByte() & 0xff;
        // These markers carry no length field; reading one would swallow the next marker.
        if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01)
            continue;
        const int length = ((in.readByte() & 0xff) << 8) | (in.readByte() & 0xff);
        if (length < 2)
            return std::nullopt;
        // C4, C8 and CC lie inside the range but are not frame headers.
        const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame)
        {
            in.readByte(); // precision
            const int h = ((in.readByte() & 0xff) << 8) | (in.readByte() & 0xff);
            const int w = ((in.readByte() & 0xff) << 8) | (in.readByte() & 0xff);
            return juce::Point<int>(w, h);
        }
        // The length counts its own two bytes, already read: 16 leaves 14 to skip.
        if (!in.setPosition(in.getPosition() + length - 2))
            return std::nullopt;
    }
    return std::nullopt;
}

juce::Image decodePictureWithinLimit(const juce::File& file, juce::int64 maxPixels)
{
    if (!file.existsAsFile())
        return {};
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return {};
    const auto size = declaredImageSize(in);
    // Multiplied in 64 bits: 65535 x 65535 is 4294836225, too large for an int.
    if (!size || size->x < 1 || size->y < 1 || (juce::int64) size->x * (juce::int64) size->y > maxPixels)
        return {};
    in.setPosition(0);
    juce::uint8 head[2] = {};
    in.read(head, 2);
    // declaredImageSize knows only the two kinds: 0x89 starts a PNG, FF D8 a JPEG.
    return head[0] == 0x89 ? decodePng(file, maxPixels) : decodeJpeg(file, maxPixels);
}
} // namespace ovlin::online
