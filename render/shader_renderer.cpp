// The shader renderer: the surface drawn by GLSL programs, for WebGL 2 (the page). The same
// triangles as the fixed-function renderer (render/fixed_renderer.cpp) in the same order, t0,
// t2, t1, each vertex with the same CPU-computed ramp coordinate (shaded in bulk as they are
// sent). Where it differs from its sibling, because it has no fixed-function pipeline, no
// polygon line mode and no line wider than one pixel:
// - the camera's matrices are computed (render/camera.h) and handed to the programs;
// - the ramp is a 32 x 1 nearest-filtered 2D texture of 8-bit levels sampled at (s, 0.5);
// - the outline is the back faces' edges as screen-space quads 10.1 px wide (times the
//   device pixel ratio), their ends extended by half the width, with the edge smoothed
//   over one pixel as the desktop's smoothed lines are;
// - a frame is two draw calls, every outline quad and then every filled triangle, where the
//   desktop sends a cube's filled triangles and then its outline, cube by cube. The passes
//   keep the desktop's state (back faces culled and depth LESS for the fill; blended and depth
//   LEQUAL for the outline), so the order only shows in the outline's one-pixel smoothed
//   fringe and at exactly equal depths; there, outlines first match the desktop's pictures a
//   little better than fills first (a smoothed edge over the background keeps the background
//   beneath it, as it does on the desktop wherever the surface behind comes in a later cube).
// Each shader is one source; its #version and precision lines are chosen when it starts.
#include <GLES3/gl3.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "render/camera.h"
#include "render/renderer.h"
#include "render/surface.h"
#include "render/toon_look.h"

namespace {

constexpr int kQuadVertices = 6;  // two triangles, no index buffer

// An outline quad's corner: both ends of its edge, which end it sits at (0 or 1) and its side
// of the edge (-1 or 1). The vertex shader places it in screen space.
struct OutlineVertex {
    float fromX, fromY, fromZ;
    float toX, toY, toZ;
    float end, side;
};

const char* const kFillVertexShader = R"(
uniform mat4 u_projection;
uniform mat4 u_modelView;
in vec3 a_position;
in float a_shade;
out float v_shade;
void main() {
    v_shade = a_shade;
    gl_Position = u_projection * u_modelView * vec4(a_position, 1.0);
}
)";

const char* const kFillFragmentShader = R"(
uniform sampler2D u_ramp;
in float v_shade;
out vec4 colour;
void main() {
    colour = vec4(texture(u_ramp, vec2(v_shade, 0.5)).rgb, 1.0);
}
)";

const char* const kOutlineVertexShader = R"(
uniform mat4 u_projection;
uniform mat4 u_modelView;
uniform vec2 u_halfViewport;  // pixels from the centre to the edge of the drawing buffer
uniform float u_halfWidth;    // pixels
in vec3 a_from;
in vec3 a_to;
in vec2 a_corner;             // x: the end (0 from, 1 to); y: the side (-1 or 1)
out float v_across;           // pixels from the centre line
void main() {
    vec4 from = u_projection * u_modelView * vec4(a_from, 1.0);
    vec4 to = u_projection * u_modelView * vec4(a_to, 1.0);
    vec2 d = (to.xy / to.w - from.xy / from.w) * u_halfViewport;
    float len = length(d);
    vec2 along = len > 0.0 ? d / len : vec2(1.0, 0.0);
    vec2 across = vec2(-along.y, along.x);
    // One pixel more each side than the width, for the smoothed edge to fade out in.
    float reach = u_halfWidth + 0.5;
    vec4 at = a_corner.x < 0.5 ? from : to;
    vec2 offset = across * (a_corner.y * reach);
    v_across = a_corner.y * reach;
    gl_Position = vec4(at.xy + offset / u_halfViewport * at.w, at.z, at.w);
}
)";

const char* const kOutlineFragmentShader = R"(
uniform float u_halfWidth;
in float v_across;
out vec4 colour;
void main() {
    colour = vec4(0.0, 0.0, 0.0, clamp(u_halfWidth + 0.5 - abs(v_across), 0.0, 1.0));
}
)";

struct Pass {
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    GLint projection = -1;
    GLint modelView = -1;
};

struct ShaderSurface {
    bool started = false;
    // The #version and precision lines every shader source is compiled after.
    const char* preamble = "";
    Pass fill;
    GLuint shadeBuffer = 0;  // the fill pass's second buffer: one ramp coordinate a vertex
    Pass outline;
    GLuint rampTexture = 0;
    GLint halfViewport = -1;
    GLint halfWidth = -1;
    CameraMatrices camera{};
    int width = 1;
    int height = 1;
    double pixelRatio = 1.0;
    float outlineHalfWidthPx = kOutlineWidth / 2.0f;
    // Grown to the largest frame seen and reused: no allocation in a frame like the last.
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<float> shades;
    std::vector<OutlineVertex> outlineVertices;
};

ShaderSurface gSurface;

const char* preambleOf(GLApi api) {
    return api == GLApi::kWebGL2 ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
}

// True when the shader's or program's status is GL_TRUE; otherwise one line naming what
// failed, with GL's log of why.
bool succeeded(GLuint object, GLenum status, void (*getStatus)(GLuint, GLenum, GLint*),
               void (*getLog)(GLuint, GLsizei, GLsizei*, GLchar*), const char* what) {
    GLint good = GL_FALSE;
    getStatus(object, status, &good);
    if (good == GL_TRUE) return true;
    char log[512] = {};
    getLog(object, sizeof log, nullptr, log);
    std::fprintf(stderr, "tessaloon: cannot %s: %s\n", what, log);
    return false;
}

GLuint compiledShader(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    const char* const sources[2] = {gSurface.preamble, source};
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    if (!succeeded(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, "compile a shader")) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint linkedProgram(const char* vertexSource, const char* fragmentSource) {
    const GLuint vertex = compiledShader(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragment = compiledShader(GL_FRAGMENT_SHADER, fragmentSource);
    if (vertex == 0 || fragment == 0) {
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (!succeeded(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, "link a shader program")) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

void attribute(GLuint program, const char* name, GLint size, std::size_t stride, std::size_t offset) {
    const GLint location = glGetAttribLocation(program, name);
    if (location < 0) return;
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttribPointer(static_cast<GLuint>(location), size, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                          reinterpret_cast<const void*>(offset));
}

bool makePass(Pass& pass, const char* vertexSource, const char* fragmentSource) {
    pass.program = linkedProgram(vertexSource, fragmentSource);
    if (pass.program == 0) return false;
    pass.projection = glGetUniformLocation(pass.program, "u_projection");
    pass.modelView = glGetUniformLocation(pass.program, "u_modelView");
    glGenVertexArrays(1, &pass.vertexArray);
    glGenBuffers(1, &pass.buffer);
    glBindVertexArray(pass.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, pass.buffer);
    return true;
}

void deletePass(Pass& pass) {
    glDeleteBuffers(1, &pass.buffer);
    glDeleteVertexArrays(1, &pass.vertexArray);
    glDeleteProgram(pass.program);
    pass = Pass{};
}

// 8-bit levels of the parsed ramp, clamped to [0, 1] and rounded as GL converts the desktop's
// float texels; a NaN gives 0.
void uploadRamp(const ShadingRamp& ramp) {
    unsigned char texels[kShadingRampSize * 4];
    auto level = [](float v) {
        const double clamped = v > 0.0f ? (v < 1.0f ? double(v) : 1.0) : 0.0;
        return static_cast<unsigned char>(std::lround(clamped * 255.0));
    };
    for (int i = 0; i < kShadingRampSize; ++i) {
        texels[4 * i + 0] = level(ramp.texels[i].r);
        texels[4 * i + 1] = level(ramp.texels[i].g);
        texels[4 * i + 2] = level(ramp.texels[i].b);
        texels[4 * i + 3] = 255;
    }
    glGenTextures(1, &gSurface.rampTexture);
    glBindTexture(GL_TEXTURE_2D, gSurface.rampTexture);
    // Nearest filtering makes the bands hard-edged; s repeats, as the desktop's default wrap.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kShadingRampSize, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
}

// The fixed state of the desktop frame, which the fill pass draws with.
void setFrameState() {
    glClearColor(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, kBackgroundAlpha);
    glClearDepthf(1.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
}

// The desktop's outline pass: blended black, depth-tested less-or-equal. Culling is off
// because the quads' winding says nothing; the back faces are chosen when they are built.
void beginOutlinePass() {
    glDisable(GL_CULL_FACE);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void endOutlinePass() {
    glDisable(GL_BLEND);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
}

// Column-major 4 x 4 times a point, in double.
void transformed(const float (&m)[16], const double (&v)[4], double (&out)[4]) {
    for (int r = 0; r < 4; ++r) {
        out[r] = double(m[r]) * v[0] + double(m[r + 4]) * v[1] + double(m[r + 8]) * v[2] + double(m[r + 12]) * v[3];
    }
}

// The consumer of the walk: the filled triangles' corners and normals (shaded in bulk after
// the walk), and for every triangle facing away in window space its three edges as outline quads.
struct ShaderSurfaceSink {
    const CameraMatrices& camera;
    std::vector<Vector3>& positions;
    std::vector<Vector3>& normals;
    std::vector<OutlineVertex>& outline;

    void operator()(const CrossedCube& cube) {
        for (const int* t = cube.triangles; *t != -1; t += 3) {
            const EdgeVertex* const corners[3] = {&cube.edges[t[0]], &cube.edges[t[2]], &cube.edges[t[1]]};
            double ndc[3][2];
            for (int c = 0; c < 3; ++c) {
                const Vector3& p = corners[c]->position;
                positions.push_back(p);
                normals.push_back(corners[c]->normal);
                const double point[4] = {p.x, p.y, p.z, 1.0};
                double eye[4];
                double clip[4];
                transformed(camera.modelView, point, eye);
                transformed(camera.projection, eye, clip);
                ndc[c][0] = clip[0] / clip[3];
                ndc[c][1] = clip[1] / clip[3];
            }
            // Twice the signed area in normalised device coordinates, whose sign the window's
            // keeps: counter-clockwise (positive) faces the viewer.
            const double area = (ndc[1][0] - ndc[0][0]) * (ndc[2][1] - ndc[0][1]) -
                                (ndc[2][0] - ndc[0][0]) * (ndc[1][1] - ndc[0][1]);
            if (area >= 0.0) continue;
            for (int e = 0; e < 3; ++e) addEdge(corners[e]->position, corners[(e + 1) % 3]->position);
        }
    }

    void addEdge(const Vector3& from, const Vector3& to) {
        const float corners[kQuadVertices][2] = {{0, -1}, {1, -1}, {1, 1}, {0, -1}, {1, 1}, {0, 1}};
        for (const auto& corner : corners) {
            outline.push_back(OutlineVertex{from.x, from.y, from.z, to.x, to.y, to.z, corner[0], corner[1]});
        }
    }
};

template <class Vertex>
void upload(GLuint buffer, const std::vector<Vertex>& vertices) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                 GL_STREAM_DRAW);
}

void useCamera(const Pass& pass) {
    glUseProgram(pass.program);
    glUniformMatrix4fv(pass.projection, 1, GL_FALSE, gSurface.camera.projection);
    glUniformMatrix4fv(pass.modelView, 1, GL_FALSE, gSurface.camera.modelView);
}

void applySize() {
    gSurface.camera = desktopCameraMatrices(gSurface.width, gSurface.height);
    gSurface.outlineHalfWidthPx = static_cast<float>(double(kOutlineWidth) * gSurface.pixelRatio / 2.0);
    glViewport(0, 0, gSurface.width, gSurface.height);
}

void stopShaders() {
    deletePass(gSurface.fill);
    deletePass(gSurface.outline);
    glDeleteBuffers(1, &gSurface.shadeBuffer);
    gSurface.shadeBuffer = 0;
    glDeleteTextures(1, &gSurface.rampTexture);
    gSurface.rampTexture = 0;
    gSurface.started = false;
}

// Programs, buffers and the 32 x 1 ramp texture, on the current context, which must have a
// depth buffer.
bool startShaders(const ShadingRamp& ramp, const GLFlavour& flavour) {
    gSurface.preamble = preambleOf(flavour.api);
    if (!makePass(gSurface.fill, kFillVertexShader, kFillFragmentShader)) return false;
    attribute(gSurface.fill.program, "a_position", 3, sizeof(Vector3), 0);
    glGenBuffers(1, &gSurface.shadeBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, gSurface.shadeBuffer);
    attribute(gSurface.fill.program, "a_shade", 1, sizeof(float), 0);
    glUseProgram(gSurface.fill.program);
    glUniform1i(glGetUniformLocation(gSurface.fill.program, "u_ramp"), 0);

    if (!makePass(gSurface.outline, kOutlineVertexShader, kOutlineFragmentShader)) {
        stopShaders();
        return false;
    }
    attribute(gSurface.outline.program, "a_from", 3, sizeof(OutlineVertex), offsetof(OutlineVertex, fromX));
    attribute(gSurface.outline.program, "a_to", 3, sizeof(OutlineVertex), offsetof(OutlineVertex, toX));
    attribute(gSurface.outline.program, "a_corner", 2, sizeof(OutlineVertex), offsetof(OutlineVertex, end));
    gSurface.halfViewport = glGetUniformLocation(gSurface.outline.program, "u_halfViewport");
    gSurface.halfWidth = glGetUniformLocation(gSurface.outline.program, "u_halfWidth");
    glBindVertexArray(0);

    uploadRamp(ramp);
    // A frame of the animation has a few thousand triangles; room for that from the start.
    gSurface.positions.reserve(3 * 8192);
    gSurface.normals.reserve(3 * 8192);
    gSurface.shades.reserve(3 * 8192);
    gSurface.outlineVertices.reserve(3 * kQuadVertices * 4096);
    gSurface.started = true;
    applySize();
    return true;
}

// The drawing buffer's size in device pixels and its pixels per CSS pixel, which scales the
// outline's width; kept until start when it comes before.
void resizeShaders(int width, int height, double pixelRatio) {
    gSurface.width = width > 0 ? width : 1;
    gSurface.height = height > 0 ? height : 1;
    gSurface.pixelRatio = pixelRatio;
    if (gSurface.started) applySize();
}

void beginShaderFrame() {
    setFrameState();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The outline pass, then the filled pass.
void drawShaderSurface(const CubeGrid& grid, const SurfaceClassification& below) {
    gSurface.positions.clear();
    gSurface.normals.clear();
    gSurface.outlineVertices.clear();
    ShaderSurfaceSink sink{gSurface.camera, gSurface.positions, gSurface.normals, gSurface.outlineVertices};
    EdgeVertex edges[kCubeEdgeCount] = {};
    extractSurface(grid, below, edges, sink);
    const int vertexCount = static_cast<int>(gSurface.positions.size());
    gSurface.shades.resize(gSurface.positions.size());
    shadingCoordinates(gSurface.camera.modelView, gSurface.normals.data(), vertexCount, gSurface.shades.data());

    beginOutlinePass();
    useCamera(gSurface.outline);
    glUniform2f(gSurface.halfViewport, static_cast<float>(gSurface.width) / 2.0f,
                static_cast<float>(gSurface.height) / 2.0f);
    glUniform1f(gSurface.halfWidth, gSurface.outlineHalfWidthPx);
    glBindVertexArray(gSurface.outline.vertexArray);
    upload(gSurface.outline.buffer, gSurface.outlineVertices);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(gSurface.outlineVertices.size()));
    endOutlinePass();

    useCamera(gSurface.fill);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gSurface.rampTexture);
    glBindVertexArray(gSurface.fill.vertexArray);
    upload(gSurface.fill.buffer, gSurface.positions);
    upload(gSurface.shadeBuffer, gSurface.shades);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertexCount));
    glBindVertexArray(0);
}

constexpr Renderer kShaderRenderer = {"shaders", startShaders, resizeShaders, beginShaderFrame, drawShaderSurface,
                                      stopShaders};

}  // namespace

const Renderer& shaderRenderer() { return kShaderRenderer; }
