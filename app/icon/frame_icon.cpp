// Draws a frame of the demo off-screen with the shader renderer and frames its surface as an
// icon (frame_icon.h): one drawing measures the surface, a second draws it at the size that
// fills the icon, and that is averaged down.
#include "app/icon/frame_icon.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/egl/egl_context.h"
#include "app/scene.h"
#include "field/metaballs.h"
#include "render/toon_look.h"

namespace {

constexpr int kSupersampling = 4;
// The measuring drawing: the surface with an outline a hundredth as wide as the demo's.
constexpr int kMeasureView = 512;
constexpr double kMeasureOutline = 0.01;
// The largest view the second drawing may need (the largest icon's, with room to spare).
constexpr int kViewLimit = 4096;

// A square view as GL reads it back: rows bottom first, RGBA.
struct View {
    int side = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const {
        return rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x)) * 4u;
    }
};

// The surface and its outline: the background is cleared with an alpha of 0, the surface drawn
// with 1, and the outline's soft edge blends its cover in; a pixel is the picture's when
// covered at least half.
bool drawn(const std::uint8_t* pixel) { return pixel[3] >= 128; }

struct Box {
    int left = 0, bottom = 0, right = -1, top = -1;  // inclusive, in the view's GL coordinates
    bool empty() const { return right < left; }
    int width() const { return right - left + 1; }
    int height() const { return top - bottom + 1; }
};

Box drawnBox(const View& view) {
    Box box;
    box.left = view.side;
    box.bottom = view.side;
    for (int y = 0; y < view.side; ++y) {
        for (int x = 0; x < view.side; ++x) {
            if (!drawn(view.at(x, y))) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.bottom = std::min(box.bottom, y);
            box.top = std::max(box.top, y);
        }
    }
    return box;
}

// The frame drawn as the demo draws it, in a side x side view whose outline is pixelRatio
// times the demo's width.
bool drawView(int frame, int side, double pixelRatio, const ShadingRamp& ramp, View& view, std::string& error) {
    EglContext gl;
    if (!gl.open(side, side, kShaderContext) || gl.renderer() != RendererKind::kShaders) {
        error = "no off-screen OpenGL 3.3 context for the shader renderer" +
                (gl.error().empty() ? std::string() : ": " + gl.error());
        return false;
    }
    GLFlavour flavour;
    flavour.getProcAddress = EglContext::getProcAddress();
    SceneView sceneView(RendererKind::kShaders);
    sceneView.resize(side, side, pixelRatio);
    std::unique_ptr<Scene> scene = Scene::start(sceneView, RendererKind::kShaders, ramp, flavour);
    if (scene == nullptr) {
        error = "the scene could not start";
        return false;
    }
    // As the demo's frame-th: frame - 1 steps before it, and its own in drawing it.
    for (int step = 1; step < frame; ++step) updateMetaballField(scene->field());
    scene->drawFrame();
    view.side = side;
    view.rgba.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4u, 0);
    glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, view.rgba.data());
    const GLenum glError = glGetError();
    scene.reset();
    gl.close();
    if (glError != GL_NO_ERROR) {
        error = "OpenGL error " + std::to_string(glError) + " while drawing";
        return false;
    }
    return true;
}

}  // namespace

bool drawFrameIcon(int frame, int size, const ShadingRamp& ramp, RgbaPicture& picture, std::string& error) {
    if (size < kFrameIconSmallest || size > kFrameIconLargest) {
        error = "an icon is " + std::to_string(kFrameIconSmallest) + " to " + std::to_string(kFrameIconLargest) +
                " pixels a side, not " + std::to_string(size);
        return false;
    }
    View measure;
    if (!drawView(frame, kMeasureView, kMeasureOutline, ramp, measure, error)) return false;
    const Box measured = drawnBox(measure);
    if (measured.empty() || measured.left == 0 || measured.bottom == 0 || measured.right == kMeasureView - 1 ||
        measured.top == kMeasureView - 1) {
        error = "the surface of frame " + std::to_string(frame) + " does not lie wholly inside the view";
        return false;
    }

    // The view in which the surface, outline included, is as wide as the supersampled icon
    // less its margins: the surface grows with the view, the outline with the pixel ratio.
    const int target = kSupersampling * size;
    const double outline = kSupersampling * size / 16.0;
    const double content = kSupersampling * (size - 2.0 * size / 32.0);
    const double surfacePerView = std::max(measured.width(), measured.height()) / double(kMeasureView);
    const int side = static_cast<int>(std::lround((content - outline) / surfacePerView));
    if (side > kViewLimit) {
        error = "the view for a " + std::to_string(size) + "-pixel icon would be too large";
        return false;
    }
    View view;
    if (!drawView(frame, side, outline / double(kOutlineWidth), ramp, view, error)) return false;
    const Box box = drawnBox(view);
    if (box.empty()) {
        error = "nothing drawn of frame " + std::to_string(frame);
        return false;
    }

    // The target-sized square around the surface's middle, in blocks of k x k view pixels:
    // each icon pixel is as opaque as the share of its block drawn, in the mean colour of that
    // share. Rows top first: the square's top row is the view's highest.
    const int left = (box.left + box.right + 1 - target) / 2;
    const int bottom = (box.bottom + box.top + 1 - target) / 2;
    picture.width = size;
    picture.height = size;
    picture.rgba.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4u, 0);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            int count = 0;
            int sums[3] = {0, 0, 0};
            for (int dy = 0; dy < kSupersampling; ++dy) {
                for (int dx = 0; dx < kSupersampling; ++dx) {
                    const int x = left + column * kSupersampling + dx;
                    const int y = bottom + target - 1 - (row * kSupersampling + dy);
                    if (x < 0 || y < 0 || x >= side || y >= side || !drawn(view.at(x, y))) continue;
                    ++count;
                    for (int c = 0; c < 3; ++c) sums[c] += view.at(x, y)[c];
                }
            }
            std::uint8_t* out = picture.rgba.data() + (static_cast<std::size_t>(row) * static_cast<std::size_t>(size) +
                                                       static_cast<std::size_t>(column)) * 4u;
            if (count == 0) continue;
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((sums[c] + count / 2) / count);
            constexpr int kBlock = kSupersampling * kSupersampling;
            out[3] = static_cast<std::uint8_t>((count * 255 + kBlock / 2) / kBlock);
        }
    }
    return true;
}
