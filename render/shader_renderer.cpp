// The shader renderer: the surface drawn by GLSL programs, for WebGL 2 (the page) and desktop
// OpenGL 3.3 (the window and the snapshot tool). The same triangles as the fixed-function
// renderer (render/fixed_renderer.cpp) in the same order, t0, t2, t1, each vertex with the same
// CPU-computed ramp coordinate (shaded in bulk as they are sent). Where it differs from its
// sibling, because it has no fixed-function pipeline, no polygon line mode and no line wider
// than one pixel:
// - the camera's matrices are computed (render/camera.h) and handed to the programs;
// - the ramp is a 32 x 1 nearest-filtered 2D texture of 8-bit levels sampled at (s, 0.5);
// - each sent vertex is uploaded once, its position and ramp coordinate as one texel of a float
//   texture that both passes read by gl_VertexID; the outline is made on the GPU from it:
//   twelve corners a triangle (indexed as two triangles a quad), whose vertex shader makes the
//   triangle's three edges screen-space quads 10.1 px wide (times the device pixel ratio),
//   smoothed over one pixel as the desktop's smoothed lines are, when the triangle faces away,
//   and nothing (points beyond the far plane) when it faces the viewer. An edge two back faces
//   share is drawn twice, as the desktop draws it. (One draw of them all rather than an
//   instance a triangle: llvmpipe sets up every instance as a draw of its own.);
// - a frame is one upload and two draw calls, every filled triangle and then every outline
//   quad, where the desktop sends a cube's filled triangles and then its outline, cube by cube.
//   The passes keep the desktop's state (back faces culled and depth LESS for the fill; blended
//   and depth LEQUAL for the outline), so the order only shows in the outline's one-pixel
//   smoothed fringe and at exactly equal depths; with the fill first, the outline behind the
//   surface fails the depth test before it is shaded or blended.
// Each shader is one source; its #version and precision lines are chosen when it starts. The
// entry points newer than GL 1.1 come through render/shader_gl.h.
// The walk first: <windows.h>, which shader_gl.h brings on Windows, defines near and far away.
#include "render/surface.h"

#include "render/shader_gl.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "render/camera.h"
#include "render/renderer.h"
#include "render/toon_look.h"

namespace {

// The sent vertices' texture: rows of this many texels, as many rows as a frame needs.
constexpr int kVertexRowTexels = 1024;
constexpr int kFirstVertexRows = 32;  // a frame of the animation sends about 10,000
// A triangle's outline: three edges, each a quad of four corners drawn as two triangles.
constexpr int kOutlineTriangleCorners = 12;
constexpr int kOutlineTriangleIndices = 18;
constexpr int kFirstOutlineTriangles = 8192;
constexpr GLint kRampUnit = 0;
constexpr GLint kVertexUnit = 1;

// The shared start of both vertex shaders: sent vertex i, its position in xyz and its ramp
// coordinate in w.
const char* const kSentVertexSource = R"(
uniform highp sampler2D u_vertices;
vec4 sentVertex(int i) {
    int row = textureSize(u_vertices, 0).x;
    return texelFetch(u_vertices, ivec2(i % row, i / row), 0);
}
)";

const char* const kFillVertexShader = R"(
uniform mat4 u_camera;  // the projection times the model-view matrix
out float v_shade;
void main() {
    vec4 sent = sentVertex(gl_VertexID);
    v_shade = sent.w;
    gl_Position = u_camera * vec4(sent.xyz, 1.0);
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

// Corner v of triangle t's twelve: edge e = v / 4 (0: corner 0 to 1, 1: 1 to 2, 2: 2 to 0,
// the corners in the order sent), and within its quad the end (0 from, 1 to) and the side.
const char* const kOutlineVertexShader = R"(
uniform mat4 u_camera;        // the projection times the model-view matrix
uniform vec2 u_halfViewport;  // pixels from the centre to the edge of the drawing buffer
uniform float u_halfWidth;    // pixels
out float v_across;           // pixels from the centre line
const vec2 kQuad[4] = vec2[4](vec2(0.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
void main() {
    int triangle = gl_VertexID / 12;
    int vertex = gl_VertexID - 12 * triangle;
    int edge = vertex / 4;
    vec2 corner = kQuad[vertex - 4 * edge];
    vec4 c0 = u_camera * vec4(sentVertex(3 * triangle).xyz, 1.0);
    vec4 c1 = u_camera * vec4(sentVertex(3 * triangle + 1).xyz, 1.0);
    vec4 c2 = u_camera * vec4(sentVertex(3 * triangle + 2).xyz, 1.0);
    vec2 n0 = c0.xy / c0.w;
    vec2 n1 = c1.xy / c1.w;
    vec2 n2 = c2.xy / c2.w;
    // Twice the signed area in normalised device coordinates, whose sign the window's keeps:
    // counter-clockwise (positive) faces the viewer, and has no outline.
    float area = (n1.x - n0.x) * (n2.y - n0.y) - (n2.x - n0.x) * (n1.y - n0.y);
    v_across = 0.0;
    if (area >= 0.0) {
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
        return;
    }
    vec4 from = edge == 0 ? c0 : (edge == 1 ? c1 : c2);
    vec4 to = edge == 0 ? c1 : (edge == 1 ? c2 : c0);
    vec2 d = (to.xy / to.w - from.xy / from.w) * u_halfViewport;
    float len = length(d);
    vec2 along = len > 0.0 ? d / len : vec2(1.0, 0.0);
    vec2 across = vec2(-along.y, along.x);
    // One pixel more each side than the width, for the smoothed edge to fade out in.
    float reach = u_halfWidth + 0.5;
    vec4 at = corner.x < 0.5 ? from : to;
    vec2 offset = across * (corner.y * reach);
    v_across = corner.y * reach;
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

// A sent vertex as its texel holds it.
struct SentVertex {
    float x, y, z, s;
};

struct Program {
    GLuint name = 0;
    GLint camera = -1;
};

struct ShaderSurface {
    ShaderGL gl;
    bool started = false;
    // The #version and precision lines every shader source is compiled after.
    const char* preamble = "";
    Program fill;
    Program outline;
    GLint halfViewport = -1;
    GLint halfWidth = -1;
    GLuint vertexArray = 0;  // no arrays: the vertex shaders read the texture
    GLuint outlineIndices = 0;  // the outline quads' two triangles, made once for so many
    int outlineTriangles = 0;
    GLuint vertexTexture = 0;
    int vertexRows = 0;  // rows the texture has room for
    GLuint rampTexture = 0;
    CameraMatrices camera{};
    float cameraProduct[16] = {};  // camera.projection times camera.modelView
    int width = 1;
    int height = 1;
    double pixelRatio = 1.0;
    float outlineHalfWidthPx = kOutlineWidth / 2.0f;
    // Grown to the largest frame seen and reused: no allocation in a frame like the last.
    std::vector<SentVertex> vertices;
    std::vector<Vector3> normals;
    std::vector<float> shades;
};

ShaderSurface gSurface;
const ShaderGL& gl = gSurface.gl;

const char* preambleOf(GLApi api) {
    return api == GLApi::kWebGL2 ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                                 : "#version 330 core\n";
}

// True when the shader's or program's status is GL_TRUE; otherwise one line naming what
// failed, with GL's log of why.
bool succeeded(GLuint object, GLenum status, decltype(ShaderGL::GetShaderiv) getStatus,
               decltype(ShaderGL::GetShaderInfoLog) getLog, const char* what) {
    GLint good = GL_FALSE;
    getStatus(object, status, &good);
    if (good == GL_TRUE) return true;
    char log[512] = {};
    getLog(object, sizeof log, nullptr, log);
    std::fprintf(stderr, "tessaloon: cannot %s: %s\n", what, log);
    return false;
}

// The preamble, then the vertex shaders' shared start where given, then the shader's own source.
GLuint compiledShader(GLenum type, const char* shared, const char* source) {
    const GLuint shader = gl.CreateShader(type);
    const char* const sources[3] = {gSurface.preamble, shared, source};
    gl.ShaderSource(shader, 3, sources, nullptr);
    gl.CompileShader(shader);
    if (!succeeded(shader, GL_COMPILE_STATUS, gl.GetShaderiv, gl.GetShaderInfoLog, "compile a shader")) {
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

bool makeProgram(Program& program, const char* vertexSource, const char* fragmentSource) {
    const GLuint vertex = compiledShader(GL_VERTEX_SHADER, kSentVertexSource, vertexSource);
    const GLuint fragment = compiledShader(GL_FRAGMENT_SHADER, "", fragmentSource);
    if (vertex == 0 || fragment == 0) {
        gl.DeleteShader(vertex);
        gl.DeleteShader(fragment);
        return false;
    }
    const GLuint name = gl.CreateProgram();
    gl.AttachShader(name, vertex);
    gl.AttachShader(name, fragment);
    gl.LinkProgram(name);
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);
    if (!succeeded(name, GL_LINK_STATUS, gl.GetProgramiv, gl.GetProgramInfoLog, "link a shader program")) {
        gl.DeleteProgram(name);
        return false;
    }
    program.name = name;
    program.camera = gl.GetUniformLocation(name, "u_camera");
    gl.UseProgram(name);
    gl.Uniform1i(gl.GetUniformLocation(name, "u_vertices"), kVertexUnit);
    return true;
}

// Nearest filtering: the bands' hard edges, and a texture of floats sampled exactly.
void setNearestFiltering() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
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
    gl.ActiveTexture(GL_TEXTURE0 + kRampUnit);
    glGenTextures(1, &gSurface.rampTexture);
    glBindTexture(GL_TEXTURE_2D, gSurface.rampTexture);
    // s repeats, as the desktop's default wrap.
    setNearestFiltering();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLint unpackAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kShadingRampSize, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
}

// Room in the vertex texture for rows rows, bound on its unit; new storage only when it grows.
void reserveVertexRows(int rows) {
    gl.ActiveTexture(GL_TEXTURE0 + kVertexUnit);
    glBindTexture(GL_TEXTURE_2D, gSurface.vertexTexture);
    if (rows <= gSurface.vertexRows) return;
    gSurface.vertexRows = rows > 2 * gSurface.vertexRows ? rows : 2 * gSurface.vertexRows;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kVertexRowTexels, gSurface.vertexRows, 0, GL_RGBA, GL_FLOAT, nullptr);
}

// Room in the outline's index buffer for triangles triangles, made anew only when it grows:
// corners 4e ... 4e + 3 of each edge's quad as two triangles.
void reserveOutlineTriangles(int triangles) {
    if (triangles <= gSurface.outlineTriangles) return;
    gSurface.outlineTriangles = triangles > 2 * gSurface.outlineTriangles ? triangles : 2 * gSurface.outlineTriangles;
    std::vector<GLuint> indices(static_cast<std::size_t>(gSurface.outlineTriangles) * kOutlineTriangleIndices);
    std::size_t i = 0;
    for (GLuint t = 0; t < static_cast<GLuint>(gSurface.outlineTriangles); ++t) {
        for (GLuint e = 0; e < 3; ++e) {
            const GLuint first = t * kOutlineTriangleCorners + 4 * e;
            for (const GLuint corner : {0u, 1u, 2u, 0u, 2u, 3u}) indices[i++] = first + corner;
        }
    }
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
                  GL_STATIC_DRAW);
}

// The desktop frame's state, which the fill pass draws with.
void setFrameState() {
    glClearColor(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, kBackgroundAlpha);
#ifdef __EMSCRIPTEN__
    glClearDepthf(1.0f);
#else
    glClearDepth(1.0);
#endif
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
}

// The desktop's outline pass: blended black, depth-tested less-or-equal. Culling is off
// because the quads' winding says nothing; the back faces are chosen in the vertex shader.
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

// The consumer of the walk: the filled triangles' corners and normals, as sent.
struct ShaderSurfaceSink {
    std::vector<SentVertex>& vertices;
    std::vector<Vector3>& normals;

    void operator()(const CrossedCube& cube) {
        for (const int* t = cube.triangles; *t != -1; t += 3) {
            for (const int e : {t[0], t[2], t[1]}) {
                const Vector3& p = cube.edges[e].position;
                vertices.push_back(SentVertex{p.x, p.y, p.z, 0.0f});
                normals.push_back(cube.edges[e].normal);
            }
        }
    }
};

void useCamera(const Program& program) {
    gl.UseProgram(program.name);
    gl.UniformMatrix4fv(program.camera, 1, GL_FALSE, gSurface.cameraProduct);
}

// The column-major product a times b, each entry summed in double and rounded once.
void multiplied(const float (&a)[16], const float (&b)[16], float (&product)[16]) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += double(a[k * 4 + r]) * double(b[c * 4 + k]);
            product[c * 4 + r] = static_cast<float>(sum);
        }
    }
}

void applySize() {
    gSurface.camera = desktopCameraMatrices(gSurface.width, gSurface.height);
    multiplied(gSurface.camera.projection, gSurface.camera.modelView, gSurface.cameraProduct);
    gSurface.outlineHalfWidthPx = static_cast<float>(double(kOutlineWidth) * gSurface.pixelRatio / 2.0);
    glViewport(0, 0, gSurface.width, gSurface.height);
}

// The desktop needs OpenGL 3.3 (its GLSL 3.30); the version string begins "major.minor".
bool offersDesktop33() {
    const GLubyte* const version = glGetString(GL_VERSION);
    int major = 0;
    int minor = 0;
    if (version == nullptr || std::sscanf(reinterpret_cast<const char*>(version), "%d.%d", &major, &minor) != 2) {
        std::fputs("tessaloon: cannot start the shader renderer: the context names no OpenGL version\n", stderr);
        return false;
    }
    if (major > 3 || (major == 3 && minor >= 3)) return true;
    std::fprintf(stderr, "tessaloon: cannot start the shader renderer: it needs OpenGL 3.3, and the context offers %d.%d\n",
                 major, minor);
    return false;
}

void stopShaders() {
    if (gSurface.started) {
        gl.BindVertexArray(0);
        gl.DeleteVertexArrays(1, &gSurface.vertexArray);
        gl.DeleteBuffers(1, &gSurface.outlineIndices);
        gl.UseProgram(0);
        gl.DeleteProgram(gSurface.fill.name);
        gl.DeleteProgram(gSurface.outline.name);
        const GLuint textures[2] = {gSurface.vertexTexture, gSurface.rampTexture};
        glDeleteTextures(2, textures);
        gl.ActiveTexture(GL_TEXTURE0);
    }
    // Everything made is forgotten; the entry points and the size stay for the next start.
    const ShaderGL entryPoints = gSurface.gl;
    const int width = gSurface.width;
    const int height = gSurface.height;
    const double pixelRatio = gSurface.pixelRatio;
    gSurface = ShaderSurface{};
    gSurface.gl = entryPoints;
    gSurface.width = width;
    gSurface.height = height;
    gSurface.pixelRatio = pixelRatio;
}

// Programs, the vertex array, the vertex texture and the 32 x 1 ramp texture, on the current
// context, which must have a depth buffer.
bool startShaders(const ShadingRamp& ramp, const GLFlavour& flavour) {
    if (gSurface.started) stopShaders();
    if (flavour.api == GLApi::kDesktop && !offersDesktop33()) return false;
    const char* missing = nullptr;
    if (!loadShaderGL(gSurface.gl, flavour, missing)) {
        std::fprintf(stderr, "tessaloon: cannot start the shader renderer: the context has no %s\n", missing);
        return false;
    }
    gSurface.preamble = preambleOf(flavour.api);
    if (!makeProgram(gSurface.fill, kFillVertexShader, kFillFragmentShader)) return false;
    if (!makeProgram(gSurface.outline, kOutlineVertexShader, kOutlineFragmentShader)) {
        gl.UseProgram(0);
        gl.DeleteProgram(gSurface.fill.name);
        gSurface.fill = Program{};
        return false;
    }
    gSurface.started = true;
    gl.UseProgram(gSurface.fill.name);
    gl.Uniform1i(gl.GetUniformLocation(gSurface.fill.name, "u_ramp"), kRampUnit);
    gSurface.halfViewport = gl.GetUniformLocation(gSurface.outline.name, "u_halfViewport");
    gSurface.halfWidth = gl.GetUniformLocation(gSurface.outline.name, "u_halfWidth");
    gl.GenVertexArrays(1, &gSurface.vertexArray);
    gl.GenBuffers(1, &gSurface.outlineIndices);
    gl.BindVertexArray(gSurface.vertexArray);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, gSurface.outlineIndices);
    reserveOutlineTriangles(kFirstOutlineTriangles);
    gl.BindVertexArray(0);

    uploadRamp(ramp);
    gl.ActiveTexture(GL_TEXTURE0 + kVertexUnit);
    glGenTextures(1, &gSurface.vertexTexture);
    glBindTexture(GL_TEXTURE_2D, gSurface.vertexTexture);
    setNearestFiltering();
    reserveVertexRows(kFirstVertexRows);
    gSurface.vertices.reserve(kFirstVertexRows * kVertexRowTexels);
    gSurface.normals.reserve(kFirstVertexRows * kVertexRowTexels);
    gSurface.shades.reserve(kFirstVertexRows * kVertexRowTexels);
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

// The walk's triangles shaded in bulk and uploaded once, whole rows of texels; the number of
// vertices sent.
int uploadSentVertices(const CubeGrid& grid, const SurfaceClassification& below) {
    gSurface.vertices.clear();
    gSurface.normals.clear();
    ShaderSurfaceSink sink{gSurface.vertices, gSurface.normals};
    EdgeVertex edges[kCubeEdgeCount] = {};
    extractSurface(grid, below, edges, sink);
    const int count = static_cast<int>(gSurface.vertices.size());
    gSurface.shades.resize(gSurface.normals.size());
    shadingCoordinates(gSurface.camera.modelView, gSurface.normals.data(), count, gSurface.shades.data());
    for (int v = 0; v < count; ++v) gSurface.vertices[static_cast<std::size_t>(v)].s = gSurface.shades[static_cast<std::size_t>(v)];
    if (count == 0) return 0;
    const int rows = (count + kVertexRowTexels - 1) / kVertexRowTexels;
    gSurface.vertices.resize(static_cast<std::size_t>(rows) * kVertexRowTexels);
    reserveVertexRows(rows);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kVertexRowTexels, rows, GL_RGBA, GL_FLOAT, gSurface.vertices.data());
    return count;
}

// The outline pass, then the filled pass, both from the one upload of the sent vertices.
void drawShaderSurface(const CubeGrid& grid, const SurfaceClassification& below) {
    const int count = uploadSentVertices(grid, below);
    if (count == 0) return;
    gl.BindVertexArray(gSurface.vertexArray);
    reserveOutlineTriangles(count / 3);

    useCamera(gSurface.fill);
    gl.ActiveTexture(GL_TEXTURE0 + kRampUnit);
    glBindTexture(GL_TEXTURE_2D, gSurface.rampTexture);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));

    beginOutlinePass();
    useCamera(gSurface.outline);
    gl.Uniform2f(gSurface.halfViewport, static_cast<float>(gSurface.width) / 2.0f,
                 static_cast<float>(gSurface.height) / 2.0f);
    gl.Uniform1f(gSurface.halfWidth, gSurface.outlineHalfWidthPx);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count / 3 * kOutlineTriangleIndices), GL_UNSIGNED_INT, nullptr);
    endOutlinePass();
    gl.BindVertexArray(0);
}

constexpr Renderer kShaderRenderer = {"shaders", startShaders, resizeShaders, beginShaderFrame, drawShaderSurface,
                                      stopShaders};

}  // namespace

const Renderer& shaderRenderer() { return kShaderRenderer; }
