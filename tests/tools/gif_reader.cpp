// GIF decoding through giflib's whole-file reader, with the frames composited by their
// disposal modes and transparent colours.
#include "gif_reader.h"

#include <gif_lib.h>

#include <cstring>

namespace {

std::string gifFailure(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "unknown GIF error";
}

// Looks for the NETSCAPE2.0 block among the extensions before an image.
int loopCountOf(const SavedImage& image) {
    // The sub-block after the name carries the count, so a block is examined only when another
    // follows it; with fewer than two blocks the loop never runs.
    for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = image.ExtensionBlocks[i];
        const ExtensionBlock& data = image.ExtensionBlocks[i + 1];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && data.Function == CONTINUE_EXT_FUNC_CODE &&
            data.ByteCount == 3 && data.Bytes[0] == 1)
            return data.Bytes[1] | (data.Bytes[2] << 8);
    }
    return -1;
}

// Replays frames onto one persistent picture. For each frame the caller runs dispose() and then
// draw(), because draw() overwrites the saved picture, area and disposal mode that dispose() needs
// from the frame before. The GIF is held by reference and must outlive the canvas.
class Canvas {
public:
    Canvas(const GifFileType& gif) : gif_(gif) {
        picture_.width = gif.SWidth;
        picture_.height = gif.SHeight;
        picture_.rgb.assign(static_cast<std::size_t>(gif.SWidth) * static_cast<std::size_t>(gif.SHeight) * 3u, 0);
    }

    // Draws image index over the canvas; the picture is then what shows. False when the
    // image lies outside the canvas or names a colour its palette does not have.
    bool draw(int index, const GraphicsControlBlock& control, std::string& error) {
        const SavedImage& image = gif_.SavedImages[index];
        const GifImageDesc& at = image.ImageDesc;
        // An image's own colour table takes precedence over the file's shared one.
        const ColorMapObject* palette = at.ColorMap != nullptr ? at.ColorMap : gif_.SColorMap;
        if (palette == nullptr || at.Left < 0 || at.Top < 0 || at.Left + at.Width > picture_.width ||
            at.Top + at.Height > picture_.height) {
            error = "frame " + std::to_string(index + 1) + " has no palette or lies outside the picture";
            return false;
        }
        // Taken before any pixel changes, so that DISPOSE_PREVIOUS can bring back exactly what
        // this frame covered.
        saved_ = picture_;
        for (int y = 0; y < at.Height; ++y)
            for (int x = 0; x < at.Width; ++x) {
                const int colour = image.RasterBits[static_cast<std::size_t>(y) * static_cast<std::size_t>(at.Width) +
                                                    static_cast<std::size_t>(x)];
                // Tested before the palette bound, so a transparent index may lie beyond the
                // palette. Skipped pixels keep what earlier frames left there.
                if (colour == control.TransparentColor) continue;
                if (colour >= palette->ColorCount) {
                    error = "frame " + std::to_string(index + 1) + " uses colour " + std::to_string(colour) +
                            " beyond its palette";
                    // Pixels drawn before the bad one stay in the picture, so the canvas is not
                    // usable after a failure.
                    return false;
                }
                unsigned char* pixel = pixelAt(at.Left + x, at.Top + y);
                pixel[0] = palette->Colors[colour].Red;
                pixel[1] = palette->Colors[colour].Green;
                pixel[2] = palette->Colors[colour].Blue;
            }
        lastArea_ = at;
        lastDisposal_ = control.DisposalMode;
        return true;
    }

    // What the last frame's disposal leaves before the next frame is drawn.
    void dispose() {
        // Other modes leave the frame in place. That includes the initial unspecified mode, which
        // makes the call before the very first frame do nothing.
        if (lastDisposal_ == DISPOSE_PREVIOUS) {
            picture_ = saved_;
        } else if (lastDisposal_ == DISPOSE_BACKGROUND) {
            // Viewers clear to transparent; shown over nothing, that is black here.
            for (int y = 0; y < lastArea_.Height; ++y)
                for (int x = 0; x < lastArea_.Width; ++x) std::memset(pixelAt(lastArea_.Left + x, lastArea_.Top + y), 0, 3);
        }
    }

    const DecodedImage& picture() const { return picture_; }

private:
    unsigned char* pixelAt(int x, int y) {
        // Rows are top first and tightly packed: in a picture 23 wide, x 2, y 1 starts at byte (1
        // * 23 + 2) * 3 = 75.
        return picture_.rgb.data() +
               (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture_.width) + static_cast<std::size_t>(x)) * 3u;
    }

    const GifFileType& gif_;
    DecodedImage picture_;
    DecodedImage saved_;
    GifImageDesc lastArea_{};
    int lastDisposal_ = DISPOSAL_UNSPECIFIED;
};

bool composite(GifFileType& gif, DecodedAnimation& animation, std::string& error) {
    animation.width = gif.SWidth;
    animation.height = gif.SHeight;
    // Guards the access to the first image below.
    if (gif.ImageCount < 1) {
        error = "no frame";
        return false;
    }
    animation.loopCount = loopCountOf(gif.SavedImages[0]);
    Canvas canvas(gif);
    // The second pass continues on the same canvas, so its first frame is drawn over what the last
    // one's disposal leaves, not over a blank picture. With two frames, the order is 0, 1, then 0
    // again for the restart.
    for (int pass = 0; pass < 2; ++pass) {
        for (int index = 0; index < gif.ImageCount; ++index) {
            GraphicsControlBlock control{};
            // Zero is a valid colour index, so the zeroed block alone would make colour 0
            // transparent. A frame without a control block keeps this value, with delay 0 and no
            // disposal.
            control.TransparentColor = NO_TRANSPARENT_COLOR;
            if (DGifSavedExtensionToGCB(&gif, index, &control) != GIF_OK) control.TransparentColor = NO_TRANSPARENT_COLOR;
            canvas.dispose();
            if (!canvas.draw(index, control, error)) return false;
            if (pass == 1) {  // only the start of the second pass is wanted
                animation.restart = canvas.picture();
                return true;
            }
            animation.frames.push_back(canvas.picture());
            animation.delays.push_back(control.DelayTime);
        }
    }
    return true;
}

}  // namespace

bool readGifAnimation(const std::string& path, DecodedAnimation& animation, std::string& error) {
    // Results of an earlier call are dropped even if opening fails. A later failure can leave the
    // frames composited so far.
    animation = DecodedAnimation{};
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (gif == nullptr) {
        error = gifFailure(code);
        return false;
    }
    bool ok = DGifSlurp(gif) == GIF_OK;
    if (!ok) error = gifFailure(gif->Error);
    // Compositing runs only on a completely read file, and a read error keeps its own message.
    ok = ok && composite(*gif, animation, error);
    // Reached on success and failure alike; the pictures are copies, so they outlast the GIF's
    // memory.
    DGifCloseFile(gif, nullptr);
    return ok;
}
