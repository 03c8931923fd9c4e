// The shader renderer: the surface drawn by GLSL programs, for WebGL 2 (the page) and desktop
// OpenGL 3.3 (the window and the snapshot tool). The triangles of the fixed-function renderer
// (render/fixed/fixed_renderer.cpp) in its order, t0, t2, t1, each vertex with the same CPU-computed
// ramp coordinate (shaded in bulk as they are sent). Where it differs from its
// sibling, because it has no fixed-function pipeline, no polygon line mode and no line wider
// than one pixel:
// - the camera's matrices are computed (render/camera.h) and handed to the programs;
// - the ramp is a 32 x 1 nearest-filtered 2D texture of 8-bit levels sampled at (s, 0.5);
// - only what can show is sent: the faces towards the eye, and after them the back faces with an
//   edge on the contour (render/walk/surface_contour.h), the processor telling them apart as the walk
//   hands them over, from the eye's side of each; each group in the walk's order;
// - each sent vertex is uploaded once, its position and ramp coordinate (for an outlined face,
//   whether the edge from it is outlined) as one texel of a float texture that both passes read
//   by gl_VertexID; the outline is made on the GPU from it: twelve corners an outlined face
//   (indexed as two triangles a quad), whose vertex shader makes each contour edge a screen-space
//   quad 10.1 px wide (times the device pixel ratio), smoothed over one pixel as the desktop's
//   smoothed lines are, and the face's other edges nothing (points beyond the far plane). Where
//   the desktop draws every back face's edges, the outline here is the contour's alone: any other
//   back face's line lies inside the surface's picture, where what it could show is within the
//   line's half width of a contour edge, so the picture is the same but for the ends of the
//   lines, which are rounded here so that they join where the contour turns, and the smoothed
//   fringe where the desktop's lines overlap. (One draw of them all rather than an instance a
//   face: llvmpipe sets up every instance as a draw of its own.);
// - a frame is one upload and two draw calls, the front faces filled and then the outline quads,
//   where the desktop sends a cube's filled triangles and then its outline, cube by cube.
//   The passes keep the desktop's state (back faces culled and depth LESS for the fill; blended
//   and depth LEQUAL for the outline), so the order only shows in the outline's one-pixel
//   smoothed fringe and at exactly equal depths; with the fill first, the outline behind the
//   surface fails the depth test before it is shaded or blended.
// Each shader is one source; its #version and precision lines are chosen when it starts. The
// entry points newer than GL 1.1 come through render/shaders/shader_gl.h.
// The walk first: <windows.h>, which shader_gl.h brings on Windows, defines near and far away.
#include "render/walk/surface_walk.h"

#include "render/shaders/shader_gl.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "render/camera.h"
#include "render/renderer.h"
#include "render/shaders/shader_sources.h"
#include "render/walk/surface_contour.h"
#include "render/toon_look.h"

namespace {

// The sent vertices' texture: rows of this many texels, as many rows as a frame needs.
constexpr int kVertexRowTexels = 1024;
constexpr int kFirstVertexRows = 32;  // a frame of the animation sends about 4,500
// An outlined face: three edges, each a quad of four corners drawn as two triangles.
constexpr int kOutlineFaceCorners = 12;
constexpr int kOutlineFaceIndices = 18;
constexpr int kFirstOutlineFaces = 1024;
constexpr GLint kRampUnit = 0;
constexpr GLint kVertexUnit = 1;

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
    GLint firstOutlined = -1;
    GLuint vertexArray = 0;  // no arrays: the vertex shaders read the texture
    GLuint outlineIndices = 0;  // the outline quads' two triangles, made once for so many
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
    // The front faces' vertices and normals, then the outlined back faces' appended after the
    // walk; the back faces as the walk sends them, with their corners' lattice edges.
    std::vector<SentVertex> vertices;
    std::vector<Vector3> normals;
    std::vector<SentVertex> backVertices;
    std::vector<std::uint32_t> backEdges;
    std::vector<float> shades;
    ContourMarks contour;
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

// Room in the outline's index buffer for faces faces, made anew only when it grows: corners
// 4e ... 4e + 3 of each edge's quad as two triangles.
void reserveOutlineFaces(int faces) {
    if (faces <= gSurface.outlineFaces) return;
    gSurface.outlineFaces = faces > 2 * gSurface.outlineFaces ? faces : 2 * gSurface.outlineFaces;
    std::vector<GLuint> indices(static_cast<std::size_t>(gSurface.outlineFaces) * kOutlineFaceIndices);
    std::size_t i = 0;
    for (GLuint f = 0; f < static_cast<GLuint>(gSurface.outlineFaces); ++f) {
        for (GLuint e = 0; e < 3; ++e) {
            const GLuint first = f * kOutlineFaceCorners + 4 * e;
            for (const GLuint corner : {0u, 1u, 2u, 0u, 2u, 3u}) indices[i++] = first + corner;
        }
    }
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
                  GL_STATIC_DRAW);
}

// The desktop frame's state, which the fill pass draws with.
void setFrameState() {
    glClearColor(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, kBackgroundAlpha);
    glClearStencil(0);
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
// because the quads' winding says nothing; the outlined edges are chosen on the processor.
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

// The consumer of the walk: the front faces' corners and normals, as sent, and the back faces'
// corners with the lattice edges they lie on, each corner marked on its side. The side is the
// one the rasteriser sees too (facesTheEye), whose culling still decides what the fill draws.
struct ShaderSurfaceSink {
    std::vector<SentVertex>& front;
    std::vector<Vector3>& frontNormals;
    std::vector<SentVertex>& back;
    std::vector<std::uint32_t>& backEdges;
    ContourMarks& contour;

    void operator()(const CrossedCube& cube) {
        const std::uint32_t key = contour.cubeKey(cube.cube);
        for (const int* t = cube.triangles; *t != -1; t += 3) {
            const int corners[3] = {t[0], t[2], t[1]};
            const EdgeVertex& a = cube.edges[corners[0]];
            const EdgeVertex& b = cube.edges[corners[1]];
            const EdgeVertex& c = cube.edges[corners[2]];
            const bool facing = facesTheEye(a.position, b.position, c.position);
            for (const int e : corners) {
                const EdgeVertex& v = cube.edges[e];
                const std::uint32_t id = contour.edgeId(key, e);
                (facing ? front : back).push_back(SentVertex{v.position.x, v.position.y, v.position.z, 0.0f});
                if (facing) {
                    frontNormals.push_back(v.normal);
                    contour.markFront(id);
                } else {
                    backEdges.push_back(id);
                    contour.markBack(id);
                }
            }
        }
    }
};

// After the walk: the back faces with an edge between two contour points, appended to the sent
// vertices, each corner's texel saying (1, else 0) whether the edge from it is outlined.
void appendOutlinedFaces() {
    const ContourMarks& contour = gSurface.contour;
    const std::vector<std::uint32_t>& ids = gSurface.backEdges;
    for (std::size_t f = 0; f < ids.size(); f += 3) {
        const bool on[3] = {contour.onContour(ids[f]), contour.onContour(ids[f + 1]), contour.onContour(ids[f + 2])};
        const bool outlined[3] = {on[0] && on[1], on[1] && on[2], on[2] && on[0]};
        if (!outlined[0] && !outlined[1] && !outlined[2]) continue;
        for (int c = 0; c < 3; ++c) {
            SentVertex corner = gSurface.backVertices[f + static_cast<std::size_t>(c)];
            corner.s = outlined[c] ? 1.0f : 0.0f;
            gSurface.vertices.push_back(corner);
        }
    }
}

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
    gSurface.firstOutlined = gl.GetUniformLocation(gSurface.outline.name, "u_firstOutlined");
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
    gSurface.backVertices.reserve(kFirstVertexRows * kVertexRowTexels);
    gSurface.backEdges.reserve(kFirstVertexRows * kVertexRowTexels);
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
    // The stencil too, which nothing uses: where depth and stencil share their words, a clear of
    // both is a plain fill, and one of depth alone keeps each word's stencil bits, word by word.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// The walk's front faces shaded in bulk, the outlined back faces after them, uploaded once, whole
// rows of texels; the number of vertices sent, and in outlinedFrom the first outlined face's.
int uploadSentVertices(const CubeGrid& grid, const SurfaceClassification& below, int& outlinedFrom) {
    gSurface.vertices.clear();
    gSurface.normals.clear();
    gSurface.backVertices.clear();
    gSurface.backEdges.clear();
    gSurface.contour.beginFrame(grid.gridSize());
    ShaderSurfaceSink sink{gSurface.vertices, gSurface.normals, gSurface.backVertices, gSurface.backEdges,
                           gSurface.contour};
    EdgeVertex edges[kCubeEdgeCount] = {};
    extractSurface(grid, below, edges, sink);
    outlinedFrom = static_cast<int>(gSurface.vertices.size());
    gSurface.shades.resize(gSurface.normals.size());
    shadingCoordinates(gSurface.camera.modelView, gSurface.normals.data(), outlinedFrom, gSurface.shades.data());
    for (int v = 0; v < outlinedFrom; ++v) {
        gSurface.vertices[static_cast<std::size_t>(v)].s = gSurface.shades[static_cast<std::size_t>(v)];
    }
    appendOutlinedFaces();
    const int count = static_cast<int>(gSurface.vertices.size());
    if (count == 0) return 0;
    const int rows = (count + kVertexRowTexels - 1) / kVertexRowTexels;
    gSurface.vertices.resize(static_cast<std::size_t>(rows) * kVertexRowTexels);
    reserveVertexRows(rows);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kVertexRowTexels, rows, GL_RGBA, GL_FLOAT, gSurface.vertices.data());
    return count;
}

// The filled pass over the front faces (the rasteriser still culls what it sees turned away),
// then the outline pass over the outlined faces' edges, both from the one upload.
void drawShaderSurface(const CubeGrid& grid, const SurfaceClassification& below) {
    int outlinedFrom = 0;
    const int count = uploadSentVertices(grid, below, outlinedFrom);
    if (count == 0) return;
    const int outlinedFaces = (count - outlinedFrom) / 3;
    gl.BindVertexArray(gSurface.vertexArray);
    reserveOutlineFaces(outlinedFaces);

    useCamera(gSurface.fill);
    gl.ActiveTexture(GL_TEXTURE0 + kRampUnit);
    glBindTexture(GL_TEXTURE_2D, gSurface.rampTexture);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(outlinedFrom));

    if (outlinedFaces > 0) {
        beginOutlinePass();
        useCamera(gSurface.outline);
        gl.Uniform2f(gSurface.halfViewport, static_cast<float>(gSurface.width) / 2.0f,
                     static_cast<float>(gSurface.height) / 2.0f);
        gl.Uniform1f(gSurface.halfWidth, gSurface.outlineHalfWidthPx);
        gl.Uniform1i(gSurface.firstOutlined, outlinedFrom / 3);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(outlinedFaces * kOutlineFaceIndices), GL_UNSIGNED_INT,
                       nullptr);
        endOutlinePass();
    }
    gl.BindVertexArray(0);
}

// Everything it draws comes through the walk, on the update's words.
constexpr Renderer kShaderRenderer = {"shaders", startShaders, resizeShaders, beginShaderFrame, drawShaderSurface,
                                      stopShaders, FieldDetail::kNearSurface};

}  // namespace

const Renderer& shaderRenderer() { return kShaderRenderer; }
