// GIF encoding through giflib's sequential interface, into a growing byte buffer.
#include "tools/snapshot/animation_file.h"

#include <gif_lib.h>

#include <array>
#include <cstring>

namespace {

// Turns read-back RGB frames into GIF data held in memory. Each frame is flipped to top-down order
// and reduced to one grey byte a pixel in current_, then encoded as its difference from shown_,
// the picture built up so far; after a successful frame the two buffers swap roles. The first
// accepted frame opens the encoder, so the screen description, palette and loop block go out ahead
// of any image. Call addFrame for each frame in order, then finish, which closes the encoder; the
// bytes are complete only after that.
GifFileType* asGif(void* gif) { return static_cast<GifFileType*>(gif); }

// UserData is the address of bytes_ passed to EGifOpen, so the GifAnimation must stay where it is
// while the encoder is open. giflib takes a return value other than length as a failed write.
int appendToBuffer(GifFileType* gif, const GifByteType* data, int length) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(gif->UserData);
    bytes->insert(bytes->end(), data, data + length);
    return length;
}

// GifErrorString returns null for a code it does not know, and a std::string must not be built
// from null.
std::string encoderFailure(int code) {
    const char* text = GifErrorString(code);
    return std::string("GIF encoder: ") + (text != nullptr ? text : "unknown error");
}

// The application block that makes viewers play the frames again and again: a loop
// count of 0 means for ever.
bool putEndlessLoop(GifFileType* gif) {
    static const GifByteType kName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForEver[] = {1, 0, 0};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof kName, kName) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof kLoopForEver, kLoopForEver) == GIF_OK &&
           EGifPutExtensionTrailer(gif) == GIF_OK;
}

struct Rectangle {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The bounding box of the pixels that differ; empty (width 0) when none do.
Rectangle changedArea(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after, int width,
                      int height) {
    // The box starts inside out, so the first differing row scans its full width from both sides.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const unsigned char* a = before.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const unsigned char* b = after.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        if (std::memcmp(a, b, static_cast<std::size_t>(width)) == 0) continue;
        if (top == height) top = y;
        bottom = y;
        // Only columns outside the box so far are scanned. With width 10 and a box of columns 4 to
        // 6, a row that differs only at 2 moves left to 2; the scan from 9 down to 7 finds
        // nothing, and the width becomes 6 - 2 + 1 = 5.
        for (int x = 0; x < left; ++x)
            if (a[x] != b[x]) {
                left = x;
                break;
            }
        for (int x = width - 1; x > right; --x)
            if (a[x] != b[x]) {
                right = x;
                break;
            }
    }
    if (bottom < 0) return Rectangle{};
    return Rectangle{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

// shown_ takes its size from current_, which works because current_ is declared before it.
GifAnimation::GifAnimation(int width, int height)
    : width_(width), height_(height),
      current_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
      shown_(current_.size()), line_(static_cast<std::size_t>(width)) {}

// Closes an encoder that finish never reached. The close may still write to bytes_, which outlives
// this body.
GifAnimation::~GifAnimation() {
    if (gif_ != nullptr) EGifCloseFile(asGif(gif_), nullptr);
}

bool GifAnimation::begin(std::string& error) {
    int code = 0;
    GifFileType* gif = EGifOpen(&bytes_, appendToBuffer, &code);
    if (gif == nullptr) {
        error = encoderFailure(code);
        return false;
    }
    // Stored before the steps that can fail, so that the destructor closes the encoder after an
    // early return.
    gif_ = gif;
    EGifSetGifVersion(gif, true);  // delays, transparency and looping are GIF89a blocks

    std::array<GifColorType, 256> greys{};
    for (int level = 0; level < 256; ++level) {
        const auto value = static_cast<GifByteType>(level);
        greys[static_cast<std::size_t>(level)] = GifColorType{value, value, value};
    }
    ColorMapObject* palette = GifMakeMapObject(256, greys.data());
    if (palette == nullptr) {
        error = "GIF encoder: out of memory";
        return false;
    }
    const bool described = EGifPutScreenDesc(gif, width_, height_, 8, 0, palette) == GIF_OK;  // copies it
    GifFreeMapObject(palette);
    if (!described || !putEndlessLoop(gif)) {
        error = encoderFailure(gif->Error);
        return false;
    }
    return true;
}

bool GifAnimation::addFrame(const unsigned char* rgbBottomUp, std::string& error) {
    const std::size_t rowPixels = static_cast<std::size_t>(width_);
    for (int row = 0; row < height_; ++row) {
        // With height 4, row 0 of the target comes from source row 3, the last one GL delivers.
        const unsigned char* source = rgbBottomUp + static_cast<std::size_t>(height_ - 1 - row) * rowPixels * 3u;
        unsigned char* target = current_.data() + static_cast<std::size_t>(row) * rowPixels;
        for (std::size_t x = 0; x < rowPixels; ++x) {
            const unsigned char* pixel = source + x * 3u;
            if (pixel[1] != pixel[0] || pixel[2] != pixel[0]) {
                error = "frame " + std::to_string(frameCount_ + 1) + " has a pixel that is not grey at " +
                        std::to_string(x) + "," + std::to_string(row) + ": the grey palette cannot hold it";
                return false;
            }
            target[x] = pixel[0];
        }
    }
    // Runs after the grey check, so a first frame that is refused leaves bytes_ empty.
    if (frameCount_ == 0 && !begin(error)) return false;
    if (!putFrame(error)) return false;
    ++frameCount_;
    shown_.swap(current_);  // current_ is rewritten whole by the next frame
    return true;
}

bool GifAnimation::putFrame(std::string& error) {
    GifFileType* gif = asGif(gif_);
    // The first frame covers the picture, so it stands alone when the cycle starts over.
    Rectangle area = frameCount_ == 0 ? Rectangle{0, 0, width_, height_}
                                      : changedArea(shown_, current_, width_, height_);
    // That pixel counts as unchanged and no level is in use, so level 0 becomes the transparent
    // index and the viewer's picture stays as it was.
    if (area.width == 0) area = Rectangle{0, 0, 1, 1};  // a frame needs an image; this one repeats a pixel

    // Any level the changed pixels do not use can stand for "unchanged".
    std::array<bool, 256> used{};
    bool anyUnchanged = false;
    for (int y = area.top; y < area.top + area.height; ++y)
        for (int x = area.left; x < area.left + area.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                   static_cast<std::size_t>(x);
            // shown_ holds no picture before the first frame, so there every pixel counts as
            // changed. Levels of unchanged pixels are not marked, which leaves them free to serve
            // as the transparent index.
            if (frameCount_ > 0 && current_[at] == shown_[at]) anyUnchanged = true;
            else used[current_[at]] = true;
        }
    // If the changed pixels use levels 0, 1 and 3, level 2 is picked. If they use all 256, none is
    // transparent and unchanged pixels are written with their own level, which gives the same
    // picture.
    int transparent = NO_TRANSPARENT_COLOR;
    if (anyUnchanged)
        for (int level = 0; level < 256 && transparent == NO_TRANSPARENT_COLOR; ++level)
            if (!used[static_cast<std::size_t>(level)]) transparent = level;

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;  // each frame draws over what the last one left
    control.UserInputFlag = false;
    control.DelayTime = kAnimationFrameDelay;
    control.TransparentColor = transparent;
    GifByteType controlBytes[4];
    const std::size_t controlLength = EGifGCBToExtension(&control, controlBytes);

    // A graphics control block applies to the image that follows it, so it goes first. The null
    // colour map makes the image use the global palette.
    bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(controlLength), controlBytes) == GIF_OK &&
              EGifPutImageDesc(gif, area.left, area.top, area.width, area.height, false, nullptr) == GIF_OK;
    for (int y = area.top; ok && y < area.top + area.height; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        for (int x = 0; x < area.width; ++x) {
            const std::size_t at = rowStart + static_cast<std::size_t>(area.left + x);
            const bool unchanged = transparent != NO_TRANSPARENT_COLOR && current_[at] == shown_[at];
            // Indices go into line_ rather than current_, which must keep the true levels because
            // it becomes shown_ for the next comparison.
            line_[static_cast<std::size_t>(x)] =
                unchanged ? static_cast<unsigned char>(transparent) : current_[at];
        }
        ok = EGifPutLine(gif, line_.data(), area.width) == GIF_OK;
    }
    if (!ok) error = encoderFailure(gif->Error);
    return ok;
}

// Without a frame there may be no encoder to close, hence the check first. Closing writes the GIF
// trailer, and gif_ is cleared even on failure so that the destructor does not close it a second
// time.
bool GifAnimation::finish(std::string& error) {
    if (frameCount_ == 0) {
        error = "no frame to write";
        return false;
    }
    int code = 0;
    const bool closed = EGifCloseFile(asGif(gif_), &code) == GIF_OK;  // frees it either way
    gif_ = nullptr;
    if (!closed) error = encoderFailure(code);
    return closed;
}
