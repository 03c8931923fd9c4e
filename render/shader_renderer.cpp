// The shader renderer: the surface drawn by GLSL programs, for WebGL 2 (the page) and desktop
// OpenGL 3.3 (the window and the snapshot tool). The same triangles as the fixed-function
// renderer (render/fixed_renderer.cpp) in the same order, t0, t2, t1, each vertex with the same
// CPU-computed ramp coordinate (shaded in bulk as they are sent). Where it differs from its
// sibling, because it has no fixed-function pipeline, no polygon line mode and no line wider
// than one pixel:
// - the camera's matrices are computed (render/camera.h) and handed to the programs;
// - the ramp is a 32 x 1 nearest-filtered 2D texture of 8-bit levels sampled at (s, 0.5);
// - the triangles are sent front faces first, back faces after (the processor tells them apart
//   as the walk hands them over, from the eye's side of each), each group in the walk's order;
// - each sent vertex is uploaded once, its position and ramp coordinate as one texel of a float
//   texture that both passes read by gl_VertexID; the outline is made on the GPU from it, for the
//   back faces only: each is widened in the window into a hexagon whose sides are the outer sides
//   of its three edges' 10.1-pixel quads (times the device pixel ratio), six corners drawn as four
//   triangles, its cover fading out over the pixel beyond, as the desktop's smoothed lines do.
//   Where the desktop's quads leave a notch at each corner, the hexagon joins them; an edge two
//   back faces share is covered by both, as the desktop draws it twice. (One draw of them all
//   rather than an instance a face: llvmpipe sets up every instance as a draw of its own.);
// - a frame is one upload and two draw calls, every filled triangle and then every back face's
//   hexagon, where the desktop sends a cube's filled triangles and then its outline, cube by cube.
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
// A back face's outline: a hexagon of six corners drawn as four triangles.
constexpr int kOutlineFaceCorners = 6;
constexpr int kOutlineFaceIndices = 12;
constexpr int kFirstOutlineFaces = 4096;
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

// Corner k of back face f's hexagon: the triangle widened by the outline's reach in the window,
// its corners in the order sent (0, 1, 2) and its edge e from corner e to the next: corner i's
// two hexagon corners are pushed out perpendicular to the edge before it (k = 2i) and the edge
// after it (k = 2i + 1), so the hexagon's sides are the outer sides of the three edges' quads.
// Every corner of a face computes its three edges' lines, window pixels outwards from each,
// which the fragment shader measures against. The back faces are sent after the front faces,
// from u_firstBackFace on.
const char* const kOutlineVertexShader = R"(
uniform mat4 u_camera;        // the projection times the model-view matrix
uniform vec2 u_halfViewport;  // pixels from the centre to the edge of the drawing buffer
uniform float u_halfWidth;    // pixels
uniform int u_firstBackFace;
flat out vec3 v_edges[3];     // a, b, c: a x + b y + c pixels outside edge e of (x, y)
void main() {
    int face = gl_VertexID / 6;
    int k = gl_VertexID - 6 * face;
    int first = 3 * (u_firstBackFace + face);
    vec4 clip[3];
    vec2 window[3];  // pixels from the centre of the drawing buffer
    for (int i = 0; i < 3; ++i) {
        clip[i] = u_camera * vec4(sentVertex(first + i).xyz, 1.0);
        window[i] = clip[i].xy / clip[i].w * u_halfViewport;
    }
    // Faces away turn clockwise in the window, so outside is left of each edge's direction;
    // a face the processor and the rasteriser disagree on (a sliver edge-on) turns the other way.
    vec2 u = window[1] - window[0];
    vec2 v = window[2] - window[0];
    float turn = u.x * v.y - u.y * v.x > 0.0 ? -1.0 : 1.0;
    vec2 outward[3];
    for (int e = 0; e < 3; ++e) {
        vec2 d = window[e == 2 ? 0 : e + 1] - window[e];
        float len = length(d);
        vec2 along = len > 0.0 ? d / len : vec2(1.0, 0.0);
        outward[e] = turn * vec2(-along.y, along.x);
        v_edges[e] = vec3(outward[e], -dot(outward[e], window[e]));
    }
    int i = k / 2;
    int edge = k - 2 * i == 1 ? i : (i == 0 ? 2 : i - 1);
    // One pixel more than half the width, for the smoothed edge to fade out in.
    vec2 offset = outward[edge] * (u_halfWidth + 0.5);
    gl_Position = vec4(clip[i].xy + offset / u_halfViewport * clip[i].w, clip[i].zw);
}
)";

// The outline's cover, as the desktop smooths its lines: opaque to half the width from the
// nearest of the face's edges outside it, fading out over the pixel beyond.
const char* const kOutlineFragmentShader = R"(
uniform vec2 u_halfViewport;
uniform float u_halfWidth;
flat in vec3 v_edges[3];
out vec4 colour;
void main() {
    vec3 p = vec3(gl_FragCoord.xy - u_halfViewport, 1.0);
    float outside = max(max(dot(v_edges[0], p), dot(v_edges[1], p)), dot(v_edges[2], p));
    colour = vec4(0.0, 0.0, 0.0, clamp(u_halfWidth + 0.5 - outside, 0.0, 1.0));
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
    GLint firstBackFace = -1;
    GLuint vertexArray = 0;  // no arrays: the vertex shaders read the texture
    GLuint outlineIndices = 0;  // the hexagons' four triangles, made once for so many
    int outlineFaces = 0;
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
    // The front faces' vertices and normals, then the back faces' appended after the walk.
    std::vector<SentVertex> vertices;
    std::vector<Vector3> normals;
    std::vector<SentVertex> backVertices;
    std::vector<Vector3> backNormals;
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

// Room in the outline's index buffer for faces faces, made anew only when it grows: each
// face's hexagon as a fan from its first corner.
void reserveOutlineFaces(int faces) {
    if (faces <= gSurface.outlineFaces) return;
    gSurface.outlineFaces = faces > 2 * gSurface.outlineFaces ? faces : 2 * gSurface.outlineFaces;
    std::vector<GLuint> indices(static_cast<std::size_t>(gSurface.outlineFaces) * kOutlineFaceIndices);
    std::size_t i = 0;
    for (GLuint f = 0; f < static_cast<GLuint>(gSurface.outlineFaces); ++f) {
        const GLuint first = f * kOutlineFaceCorners;
        for (const GLuint corner : {0u, 1u, 2u, 0u, 2u, 3u, 0u, 3u, 4u, 0u, 4u, 5u}) indices[i++] = first + corner;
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

// The desktop's outline pass: blended black, depth-tested less-or-equal. Culling is off: the
// hexagons turn as their back faces do, and every one of them is drawn.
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

// The consumer of the walk: the filled triangles' corners and normals, as sent, the front
// faces apart from the back faces. A triangle faces the viewer when its corners, as sent, turn
// counter-clockwise seen from the eye: when the eye is on the side its normal (p1 - p0) x
// (p2 - p0) points to. That is the side the rasteriser sees too, whose culling still decides
// what the fill draws.
struct ShaderSurfaceSink {
    std::vector<SentVertex>& front;
    std::vector<Vector3>& frontNormals;
    std::vector<SentVertex>& back;
    std::vector<Vector3>& backNormals;

    void operator()(const CrossedCube& cube) {
        for (const int* t = cube.triangles; *t != -1; t += 3) {
            const EdgeVertex& a = cube.edges[t[0]];
            const EdgeVertex& b = cube.edges[t[2]];
            const EdgeVertex& c = cube.edges[t[1]];
            const bool facing = facesTheEye(a.position, b.position, c.position);
            std::vector<SentVertex>& vertices = facing ? front : back;
            std::vector<Vector3>& normals = facing ? frontNormals : backNormals;
            for (const EdgeVertex* v : {&a, &b, &c}) {
                vertices.push_back(SentVertex{v->position.x, v->position.y, v->position.z, 0.0f});
                normals.push_back(v->normal);
            }
        }
    }

    static bool facesTheEye(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
        const double ux = double(p1.x) - double(p0.x), uy = double(p1.y) - double(p0.y), uz = double(p1.z) - double(p0.z);
        const double vx = double(p2.x) - double(p0.x), vy = double(p2.y) - double(p0.y), vz = double(p2.z) - double(p0.z);
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        return nx * (kCameraEye.x - double(p0.x)) + ny * (kCameraEye.y - double(p0.y)) +
                   nz * (kCameraEye.z - double(p0.z)) > 0.0;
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
    gSurface.firstBackFace = gl.GetUniformLocation(gSurface.outline.name, "u_firstBackFace");
    gl.GenVertexArrays(1, &gSurface.vertexArray);
    gl.GenBuffers(1, &gSurface.outlineIndices);
    gl.BindVertexArray(gSurface.vertexArray);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, gSurface.outlineIndices);
    reserveOutlineFaces(kFirstOutlineFaces);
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

// The walk's triangles shaded in bulk and uploaded once, whole rows of texels, the front faces
// first; the number of vertices sent, and in backFrom the first back face's.
int uploadSentVertices(const CubeGrid& grid, const SurfaceClassification& below, int& backFrom) {
    gSurface.vertices.clear();
    gSurface.normals.clear();
    gSurface.backVertices.clear();
    gSurface.backNormals.clear();
    ShaderSurfaceSink sink{gSurface.vertices, gSurface.normals, gSurface.backVertices, gSurface.backNormals};
    EdgeVertex edges[kCubeEdgeCount] = {};
    extractSurface(grid, below, edges, sink);
    backFrom = static_cast<int>(gSurface.vertices.size());
    gSurface.vertices.insert(gSurface.vertices.end(), gSurface.backVertices.begin(), gSurface.backVertices.end());
    gSurface.normals.insert(gSurface.normals.end(), gSurface.backNormals.begin(), gSurface.backNormals.end());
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

// The filled pass over every sent triangle (the rasteriser culls the back faces), then the
// outline pass over the back faces, both from the one upload of the sent vertices.
void drawShaderSurface(const CubeGrid& grid, const SurfaceClassification& below) {
    int backFrom = 0;
    const int count = uploadSentVertices(grid, below, backFrom);
    if (count == 0) return;
    const int backFaces = (count - backFrom) / 3;
    gl.BindVertexArray(gSurface.vertexArray);
    reserveOutlineFaces(backFaces);

    useCamera(gSurface.fill);
    gl.ActiveTexture(GL_TEXTURE0 + kRampUnit);
    glBindTexture(GL_TEXTURE_2D, gSurface.rampTexture);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));

    if (backFaces > 0) {
        beginOutlinePass();
        useCamera(gSurface.outline);
        gl.Uniform2f(gSurface.halfViewport, static_cast<float>(gSurface.width) / 2.0f,
                     static_cast<float>(gSurface.height) / 2.0f);
        gl.Uniform1f(gSurface.halfWidth, gSurface.outlineHalfWidthPx);
        gl.Uniform1i(gSurface.firstBackFace, backFrom / 3);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(backFaces * kOutlineFaceIndices), GL_UNSIGNED_INT, nullptr);
        endOutlinePass();
    }
    gl.BindVertexArray(0);
}

constexpr Renderer kShaderRenderer = {"shaders", startShaders, resizeShaders, beginShaderFrame, drawShaderSurface,
                                      stopShaders};

}  // namespace

const Renderer& shaderRenderer() { return kShaderRenderer; }
