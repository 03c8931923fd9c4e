// The animation cycle as one endlessly looping GIF, built in memory frame by frame.
//
// The picture is grey only (background, ramp levels, black and the outlines' smoothed
// rims), so a palette of the 256 grey levels, index = level, holds every frame exactly.
// After the first full frame each frame is stored as the smallest rectangle that holds
// every pixel that changed, with the pixels that did not change marked transparent.
#pragma once

#include <string>
#include <vector>

// The motion repeats every 360 frames: frames 1 to 360 are one cycle, and frame 361,
// the one the demo draws after frame 360, is frame 1 again.
constexpr int kAnimationFrames = 360;

// GIF delays are counted in hundredths of a second, so 60 frames a second (1.67) is not
// to be had. Browsers and most viewers take a delay of 0 or 1 as 10 (a tenth of a
// second), so mixing 1 and 2 to average 1.67 would play far too slowly there. Every
// frame waits 2: 50 frames a second, a 7.2-second cycle against the window's 6.
constexpr int kAnimationFrameDelay = 2;

class GifAnimation {
public:
    GifAnimation(int width, int height);

    // Adds the frame just read back from GL: RGB rows bottom first, 3 bytes a pixel,
    // width x height. False, with error set to one line, when a pixel is not grey
    // (the palette could not hold it exactly) or the encoder fails.
    bool addFrame(const unsigned char* rgbBottomUp, std::string& error);

    // Ends the file; the encoded bytes are then in bytes(). False with error set when
    // no frame was added or the encoder fails.
    bool finish(std::string& error);

    const std::vector<unsigned char>& bytes() const { return bytes_; }

    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;
    ~GifAnimation();

private:
    bool begin(std::string& error);
    bool putFrame(std::string& error);

    int width_;
    int height_;
    int frameCount_ = 0;
    void* gif_ = nullptr;                 // giflib's GifFileType, kept out of this header
    std::vector<unsigned char> bytes_;    // the file so far
    std::vector<unsigned char> current_;  // grey levels of the new frame, rows top first
    std::vector<unsigned char> shown_;    // what a viewer shows after the frames so far
    std::vector<unsigned char> line_;     // one row of palette indices for the encoder
};
