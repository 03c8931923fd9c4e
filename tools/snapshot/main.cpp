// tessaloon-snapshot: draws chosen frames of the demo off-screen with the demo's own
// start-up and frame code and writes them, alone or as a contact sheet, to a PNG, or
// the whole cycle to a looping GIF.
#include <GL/gl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/common/program_io.h"
#include "app/egl/egl_context.h"
#include "app/renderer_choice.h"
#include "app/scene.h"
#include "field/metaballs.h"
#include "render/shading_ramp.h"
#include "render/walk/surface_walk.h"
#include "tools/snapshot/animation_file.h"
#include "tools/snapshot/output_file.h"
#include "tools/snapshot/png_file.h"
#include "tools/snapshot/snapshot_options.h"

namespace {

const char* const kProgram = "tessaloon-snapshot";
const char* const kRampPath = "data/shader.txt";  // where the demo's start-up reads it

// Only texels 0 to 14 can show: nearest filtering picks texel floor(32 t), and the shading
// coordinate t never exceeds the light's z.
constexpr int kVisibleTexels = static_cast<int>(kShadingRampSize * kLightZ) + 1;
static_assert(kVisibleTexels == 15, "the warning's text names texels 0 to 14");

bool showsAnyShade(const ShadingRamp& ramp) {
    for (int i = 0; i < kVisibleTexels; ++i) {
        const RampTexel& texel = ramp.texels[i];
        if (texel.r != 0.0f || texel.g != 0.0f || texel.b != 0.0f) return true;
    }
    return false;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return 1;
}

// Reads the frame just drawn into readback: rows bottom first, as GL keeps them.
void readFrame(std::vector<unsigned char>& readback, int width, int height) {
    GLint savedPackAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &savedPackAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);  // rows of 3 x width bytes, however odd the width
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, readback.data());
    glPixelStorei(GL_PACK_ALIGNMENT, savedPackAlignment);
}

// Copies a frame read back into its tile of the sheet; GL's rows run bottom-up.
void copyFrameToTile(const std::vector<unsigned char>& readback, int width, int height, RgbImage& sheet, int left,
                     int top) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3u;
    const std::size_t sheetRowBytes = static_cast<std::size_t>(sheet.width) * 3u;
    for (int row = 0; row < height; ++row) {
        const unsigned char* source = readback.data() + static_cast<std::size_t>(height - 1 - row) * rowBytes;
        unsigned char* target = sheet.pixels.data() + static_cast<std::size_t>(top + row) * sheetRowBytes +
                                static_cast<std::size_t>(left) * 3u;
        std::memcpy(target, source, rowBytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before the ramp, the output or the GL driver's files can take a closed one's number.
    if (!keepStandardDescriptorsOpen()) return 1;
    SnapshotOptions options;
    std::string error;
    if (!parseSnapshotOptions(argc, argv, options, error)) {
        fail(error);
        return kSnapshotUsageCode;
    }
    if (options.help || options.version) {
        const std::string answer =
            options.help ? snapshotUsage() : std::string(kProgram) + " " + TESSALOON_VERSION + "\n";
        std::fputs(answer.c_str(), stdout);
        return finishStandardOutput(kProgram) ? 0 : 1;
    }

    // The demo shrugs off a missing ramp and draws with black bands; a picture made
    // that way would only mislead, so the tool insists on the file.
    // Something there that is not a file (a directory, a FIFO) is read as the demo reads it,
    // as no ramp at all, and without waiting.
    // A ramp named with --ramp must be a file that can be read, as the demo insists too.
    ShadingRamp ramp;
    const std::string rampPath = options.scene.rampPath.empty() ? std::string(kRampPath) : options.scene.rampPath;
    // The program's own path as it always read; a path from outside quoted.
    const std::string rampNamed = options.scene.rampPath.empty() ? rampPath : quotedValue(rampPath);
    if (!options.scene.rampPath.empty()) {
        // A ramp named that cannot be read is a bad value, as the demo takes it.
        if (!readNamedShadingRampFile(rampPath.c_str(), ramp, error)) {
            fail("cannot read the ramp " + quotedValue(rampPath) + ": " + error);
            return kSnapshotUsageCode;
        }
    } else {
        std::FILE* rampFile = openShadingRampFile(kRampPath);
        const int openError = errno;
        struct stat rampStatus {};
        if (rampFile == nullptr && (stat(kRampPath, &rampStatus) != 0 || S_ISREG(rampStatus.st_mode))) {
            return fail(std::string("cannot read ") + kRampPath + ": " + std::strerror(openError) +
                        " (run from the directory holding data/)");
        }
        ramp = readShadingRamp(rampFile);
        if (rampFile != nullptr) std::fclose(rampFile);
    }
    // A ramp that is there can still give the same black picture (empty, unreadable, in
    // another text encoding, not a file): drawn as asked, but not without a word.
    if (!showsAnyShade(ramp)) {
        std::fprintf(stderr, "tessaloon-snapshot: warning: %s gives 0 for every texel the surface shows "
                             "(0 to 14), so the surface is drawn black\n", rampNamed.c_str());
    }

    // Opened before the drawing (a stream tried with a write of nothing), so a target that
    // cannot be written is known at once.
    const bool animated = !options.animation.empty();
    OutputFile output;
    if (!output.open(animated ? options.animation : options.output, error)) return fail(error);

    EglContext gl;
    if (!gl.open(options.width, options.height, options.shaders ? kShaderContext : kFixedFunctionContext)) {
        return fail("no off-screen OpenGL context: " + gl.error());
    }
    // Where the context cannot draw with the renderer asked for, the picture is the other's.
    const RendererKind asked = options.shaders ? RendererKind::kShaders : RendererKind::kFixedFunction;
    const RendererKind renderer = rendererToDrawWith(asked, gl.made(), kProgram);
    GLFlavour flavour;
    flavour.getProcAddress = EglContext::getProcAddress();
    flavour.program = kProgram;

    // The window's creation hands the view its first size before start-up sets the GL state.
    SceneView view(renderer);
    view.resize(options.width, options.height);
    SceneSettings settings = options.scene;
    settings.fieldThreads = options.fieldThreads;
    std::unique_ptr<Scene> scene = Scene::start(view, renderer, ramp, flavour, settings);
    if (scene == nullptr) return 1;  // it has said why

    if (animated)
        for (int frame = 1; frame <= kAnimationFrames; ++frame) options.frames.push_back(frame);
    const int frameCount = static_cast<int>(options.frames.size());
    const SheetLayout layout = animated ? SheetLayout{} : layoutSheet(frameCount, options.width, options.height);
    RgbImage sheet(layout.width, layout.height, kSheetGutterLevel);
    GifAnimation animation(animated ? options.width : 0, animated ? options.height : 0);
    std::vector<unsigned char> readback(static_cast<std::size_t>(options.width) *
                                        static_cast<std::size_t>(options.height) * 3u);

    // Frame N is the one drawn after N - 1 earlier frames, each of which took the steps its
    // tick takes at the speed (one at the normal speed); only the field's state carries from
    // one frame to the next.
    AnimationSpeed speed;
    setAnimationSpeed(speed, settings.speed);
    long long fieldSteps = 0;  // taken
    long long stepsDue = 0;    // by the frame drawn last
    int ticks = 0;
    for (int index = 0; index < frameCount; ++index) {
        const int frame = options.frames[static_cast<std::size_t>(index)];
        stepsDue += animationStepsAtSpeed(speed, frame - ticks);
        ticks = frame;
        for (; fieldSteps < stepsDue - 1; ++fieldSteps) updateMetaballField(scene->field());
        scene->drawFrame(fieldSteps < stepsDue ? 1 : 0);
        fieldSteps = stepsDue;
        readFrame(readback, options.width, options.height);
        if (animated) {
            if (!animation.addFrame(readback.data(), error)) break;
        } else {
            copyFrameToTile(readback, options.width, options.height, sheet,
                            sheetTileLeft(layout, index, options.width), sheetTileTop(layout, index, options.height));
        }
    }
    const GLenum glError = glGetError();
    scene.reset();
    gl.close();

    if (glError != GL_NO_ERROR) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04x", glError);
        return fail(std::string("OpenGL error ") + code + " while drawing");
    }
    if (!error.empty()) return fail(error);
    if (animated) {
        if (!animation.finish(error)) return fail(error);
        output.write(animation.bytes().data(), animation.bytes().size());
    } else if (!writePng(sheet, output, error)) {
        return fail(error);
    }
    if (!output.commit(error)) return fail(error);
    return finishStandardOutput(kProgram) ? 0 : 1;
}
