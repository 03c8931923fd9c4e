// The shader renderer (shader_renderer.h): its state, the walk's consumer that sorts the faces,
// the one upload of the sent vertices and the two draw calls a frame.
#include "render/walk/surface_walk.h"

#include "render/shaders/shader_renderer.h"

#include "render/shaders/shader_gl.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "render/camera.h"
#include "render/gl_version.h"
#include "render/renderer.h"
#include "render/shaders/shader_sources.h"
#include "render/walk/surface_contour.h"
#include "render/toon_look.h"

namespace {

// --- Sizes, the desktop's GL state and the walk's consumer ------------------------------------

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

const char* preambleOf(GLApi api) {
    return api == GLApi::kWebGL2 ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                                 : "#version 330 core\n";
}

// True when the shader's or program's status is GL_TRUE; otherwise one line naming what
// failed, with GL's log of why.
bool succeeded(GLuint object, GLenum status, decltype(ShaderGL::GetShaderiv) getStatus,
               decltype(ShaderGL::GetShaderInfoLog) getLog, const char* program, const char* what) {
    GLint good = GL_FALSE;
    getStatus(object, status, &good);
    if (good == GL_TRUE) return true;
    char log[512] = {};
    getLog(object, sizeof log, nullptr, log);
    std::fprintf(stderr, "%s: cannot %s: %s\n", program, what, log);
    return false;
}

// Nearest filtering: the bands' hard edges, and a texture of floats sampled exactly.
void setNearestFiltering() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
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
    const CameraVector& eye;
    const int cells;  // a side of the lattice the cubes are numbered in
    // Whether a crossed cube lies on the lattice's boundary, where the surface may be cut open.
    bool reachesTheBoundary = false;

    void operator()(const CrossedCube& cube) {
        const int i = cube.cube / (cells * cells);
        const int j = cube.cube / cells % cells;
        const int k = cube.cube % cells;
        const int last = cells - 1;
        if (i == 0 || j == 0 || k == 0 || i == last || j == last || k == last) reachesTheBoundary = true;
        const std::uint32_t key = contour.cubeKey(cube.cube);
        for (const int* t = cube.triangles; *t != -1; t += 3) {
            const int corners[3] = {t[0], t[2], t[1]};
            const EdgeVertex& a = cube.edges[corners[0]];
            const EdgeVertex& b = cube.edges[corners[1]];
            const EdgeVertex& c = cube.edges[corners[2]];
            const bool facing = facesTheEye(a.position, b.position, c.position, eye);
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

// The desktop needs OpenGL 3.3 (its GLSL 3.30).
bool offersDesktop33(const char* program) {
    int major = 0;
    int minor = 0;
    if (!parseGLVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)), major, minor)) {
        std::fprintf(stderr, "%s: cannot start the shader renderer: the context names no OpenGL version\n", program);
        return false;
    }
    if (major > 3 || (major == 3 && minor >= 3)) return true;
    std::fprintf(stderr, "%s: cannot start the shader renderer: it needs OpenGL 3.3, and the context offers %d.%d\n",
                 program, major, minor);
    return false;
}

}  // namespace

// --- The state: programs, the ramp and the vertex texture -------------------------------------

struct ShaderRenderer::State {
    ShaderGL gl;
    bool started = false;
    const char* programName = "tessaloon";  // the flavour's: whose lines a failure writes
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
    Camera view;  // the frame's camera, and its matrices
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

    GLuint compiledShader(GLenum type, const char* shared, const char* source) const;
    bool makeProgram(Program& program, const char* vertexSource, const char* fragmentSource) const;
    void uploadShadingRamp(const ShadingRamp& ramp);
    void reserveVertexRows(int rows);
    void reserveOutlineFaces(int faces);
    void appendOutlinedFaces(bool everyEdge);
    void useCamera(const Program& program) const;
    void applySize();
    bool start(const ShadingRamp& ramp, const GLFlavour& flavour);
    void stop();
    int uploadSentVertices(const CubeGrid& grid, const SurfaceClassification& below, int& outlinedFrom);
    void drawSurface(const CubeGrid& grid, const SurfaceClassification& below);
};

// The preamble, then the vertex shaders' shared start where given, then the shader's own source.
GLuint ShaderRenderer::State::compiledShader(GLenum type, const char* shared, const char* source) const {
    const GLuint shader = gl.CreateShader(type);
    const char* const sources[3] = {preamble, shared, source};
    gl.ShaderSource(shader, 3, sources, nullptr);
    gl.CompileShader(shader);
    if (!succeeded(shader, GL_COMPILE_STATUS, gl.GetShaderiv, gl.GetShaderInfoLog, programName, "compile a shader")) {
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

bool ShaderRenderer::State::makeProgram(Program& program, const char* vertexSource, const char* fragmentSource) const {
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
    if (!succeeded(name, GL_LINK_STATUS, gl.GetProgramiv, gl.GetProgramInfoLog, programName, "link a shader program")) {
        gl.DeleteProgram(name);
        return false;
    }
    program.name = name;
    program.camera = gl.GetUniformLocation(name, "u_camera");
    gl.UseProgram(name);
    gl.Uniform1i(gl.GetUniformLocation(name, "u_vertices"), kVertexUnit);
    return true;
}

// 8-bit levels of the parsed ramp, clamped to [0, 1] and rounded as GL converts the desktop's
// float texels; a NaN gives 0.
void ShaderRenderer::State::uploadShadingRamp(const ShadingRamp& ramp) {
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
    glGenTextures(1, &rampTexture);
    glBindTexture(GL_TEXTURE_2D, rampTexture);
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
void ShaderRenderer::State::reserveVertexRows(int rows) {
    gl.ActiveTexture(GL_TEXTURE0 + kVertexUnit);
    glBindTexture(GL_TEXTURE_2D, vertexTexture);
    if (rows <= vertexRows) return;
    vertexRows = rows > 2 * vertexRows ? rows : 2 * vertexRows;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kVertexRowTexels, vertexRows, 0, GL_RGBA, GL_FLOAT, nullptr);
}

// Room in the outline's index buffer for faces faces, made anew only when it grows: corners
// 4e ... 4e + 3 of each edge's quad as two triangles.
void ShaderRenderer::State::reserveOutlineFaces(int faces) {
    if (faces <= outlineFaces) return;
    outlineFaces = faces > 2 * outlineFaces ? faces : 2 * outlineFaces;
    std::vector<GLuint> indices(static_cast<std::size_t>(outlineFaces) * kOutlineFaceIndices);
    std::size_t i = 0;
    for (GLuint f = 0; f < static_cast<GLuint>(outlineFaces); ++f) {
        for (GLuint e = 0; e < 3; ++e) {
            const GLuint first = f * kOutlineFaceCorners + 4 * e;
            for (const GLuint corner : {0u, 1u, 2u, 0u, 2u, 3u}) indices[i++] = first + corner;
        }
    }
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
                  GL_STATIC_DRAW);
}

// After the walk: the back faces with an edge between two contour points, appended to the sent
// vertices, each corner's texel saying (1, else 0) whether the edge from it is outlined. A
// surface the lattice's boundary cuts open shows its back faces through the cut, where the
// contour alone says nothing: then every edge of every back face is outlined, as the fixed
// renderer outlines them all.
void ShaderRenderer::State::appendOutlinedFaces(bool everyEdge) {
    const std::vector<std::uint32_t>& ids = backEdges;
    for (std::size_t f = 0; f < ids.size(); f += 3) {
        const bool on[3] = {everyEdge || contour.onContour(ids[f]), everyEdge || contour.onContour(ids[f + 1]),
                            everyEdge || contour.onContour(ids[f + 2])};
        const bool outlined[3] = {on[0] && on[1], on[1] && on[2], on[2] && on[0]};
        if (!outlined[0] && !outlined[1] && !outlined[2]) continue;
        for (int c = 0; c < 3; ++c) {
            SentVertex corner = backVertices[f + static_cast<std::size_t>(c)];
            corner.s = outlined[c] ? 1.0f : 0.0f;
            vertices.push_back(corner);
        }
    }
}

void ShaderRenderer::State::useCamera(const Program& program) const {
    gl.UseProgram(program.name);
    gl.UniformMatrix4fv(program.camera, 1, GL_FALSE, cameraProduct);
}

void ShaderRenderer::State::applySize() {
    camera = desktopCameraMatrices(width, height, view);
    multiplied(camera.projection, camera.modelView, cameraProduct);
    outlineHalfWidthPx = static_cast<float>(double(kOutlineWidth) * pixelRatio / 2.0);
    glViewport(0, 0, width, height);
}

// --- Start and stop ---------------------------------------------------------------------------

// Deletes what start made; the entry points and the size stay for the next start.
void ShaderRenderer::State::stop() {
    if (started) {
        gl.BindVertexArray(0);
        gl.DeleteVertexArrays(1, &vertexArray);
        gl.DeleteBuffers(1, &outlineIndices);
        gl.UseProgram(0);
        gl.DeleteProgram(fill.name);
        gl.DeleteProgram(outline.name);
        const GLuint textures[2] = {vertexTexture, rampTexture};
        glDeleteTextures(2, textures);
        gl.ActiveTexture(GL_TEXTURE0);
    }
    State kept;
    kept.gl = gl;
    kept.width = width;
    kept.height = height;
    kept.pixelRatio = pixelRatio;
    *this = std::move(kept);
}

// Programs, the vertex array, the vertex texture and the 32 x 1 ramp texture, on the current
// context, which must have a depth buffer.
bool ShaderRenderer::State::start(const ShadingRamp& ramp, const GLFlavour& flavour) {
    if (started) stop();
    programName = flavour.program;
    if (flavour.api == GLApi::kDesktop && !offersDesktop33(programName)) return false;
    const char* missing = nullptr;
    if (!loadShaderGL(gl, flavour, missing)) {
        std::fprintf(stderr, "%s: cannot start the shader renderer: the context has no %s\n", programName, missing);
        return false;
    }
    preamble = preambleOf(flavour.api);
    if (!makeProgram(fill, kFillVertexShader, kFillFragmentShader)) return false;
    if (!makeProgram(outline, kOutlineVertexShader, kOutlineFragmentShader)) {
        gl.UseProgram(0);
        gl.DeleteProgram(fill.name);
        fill = Program{};
        return false;
    }
    started = true;
    gl.UseProgram(fill.name);
    gl.Uniform1i(gl.GetUniformLocation(fill.name, "u_ramp"), kRampUnit);
    halfViewport = gl.GetUniformLocation(outline.name, "u_halfViewport");
    halfWidth = gl.GetUniformLocation(outline.name, "u_halfWidth");
    firstOutlined = gl.GetUniformLocation(outline.name, "u_firstOutlined");
    gl.GenVertexArrays(1, &vertexArray);
    gl.GenBuffers(1, &outlineIndices);
    gl.BindVertexArray(vertexArray);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, outlineIndices);
    reserveOutlineFaces(kFirstOutlineFaces);
    gl.BindVertexArray(0);

    uploadShadingRamp(ramp);
    gl.ActiveTexture(GL_TEXTURE0 + kVertexUnit);
    glGenTextures(1, &vertexTexture);
    glBindTexture(GL_TEXTURE_2D, vertexTexture);
    setNearestFiltering();
    reserveVertexRows(kFirstVertexRows);
    vertices.reserve(kFirstVertexRows * kVertexRowTexels);
    normals.reserve(kFirstVertexRows * kVertexRowTexels);
    shades.reserve(kFirstVertexRows * kVertexRowTexels);
    backVertices.reserve(kFirstVertexRows * kVertexRowTexels);
    backEdges.reserve(kFirstVertexRows * kVertexRowTexels);
    applySize();
    return true;
}

// --- A frame: one upload, the fill and the outline --------------------------------------------

// The walk's front faces shaded in bulk, the outlined back faces after them, uploaded once, whole
// rows of texels; the number of vertices sent, and in outlinedFrom the first outlined face's.
int ShaderRenderer::State::uploadSentVertices(const CubeGrid& grid, const SurfaceClassification& below,
                                                int& outlinedFrom) {
    vertices.clear();
    normals.clear();
    backVertices.clear();
    backEdges.clear();
    contour.beginFrame(grid.gridSize());
    ShaderSurfaceSink sink{vertices, normals, backVertices, backEdges, contour, view.eye, grid.gridSize()};
    EdgeVertex edges[kCubeEdgeCount] = {};
    extractSurface(grid, below, edges, sink);
    outlinedFrom = static_cast<int>(vertices.size());
    shades.resize(normals.size());
    shadingCoordinates(camera.modelView, normals.data(), outlinedFrom, shades.data());
    for (int v = 0; v < outlinedFrom; ++v) {
        vertices[static_cast<std::size_t>(v)].s = shades[static_cast<std::size_t>(v)];
    }
    appendOutlinedFaces(sink.reachesTheBoundary);
    const int count = static_cast<int>(vertices.size());
    if (count == 0) return 0;
    const int rows = (count + kVertexRowTexels - 1) / kVertexRowTexels;
    vertices.resize(static_cast<std::size_t>(rows) * kVertexRowTexels);
    reserveVertexRows(rows);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kVertexRowTexels, rows, GL_RGBA, GL_FLOAT, vertices.data());
    return count;
}

// The filled pass over the front faces (the rasteriser still culls what it sees turned away),
// then the outline pass over the outlined faces' edges, both from the one upload.
void ShaderRenderer::State::drawSurface(const CubeGrid& grid, const SurfaceClassification& below) {
    int outlinedFrom = 0;
    const int count = uploadSentVertices(grid, below, outlinedFrom);
    if (count == 0) return;
    const int outlinedFaces = (count - outlinedFrom) / 3;
    gl.BindVertexArray(vertexArray);
    reserveOutlineFaces(outlinedFaces);

    useCamera(fill);
    gl.ActiveTexture(GL_TEXTURE0 + kRampUnit);
    glBindTexture(GL_TEXTURE_2D, rampTexture);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(outlinedFrom));

    if (outlinedFaces > 0) {
        beginOutlinePass();
        useCamera(outline);
        gl.Uniform2f(halfViewport, static_cast<float>(width) / 2.0f,
                     static_cast<float>(height) / 2.0f);
        gl.Uniform1f(halfWidth, outlineHalfWidthPx);
        gl.Uniform1i(firstOutlined, outlinedFrom / 3);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(outlinedFaces * kOutlineFaceIndices), GL_UNSIGNED_INT,
                       nullptr);
        endOutlinePass();
    }
    gl.BindVertexArray(0);
}

// --- The seam ---------------------------------------------------------------------------------

ShaderRenderer::ShaderRenderer() : state_(std::make_unique<State>()) {}
ShaderRenderer::~ShaderRenderer() = default;

// Programs, the vertex array, the vertex texture and the 32 x 1 ramp texture, on the current
// context, which must have a depth buffer.
bool ShaderRenderer::start(const ShadingRamp& ramp, const GLFlavour& flavour) { return state_->start(ramp, flavour); }

// The drawing buffer's size in device pixels and its pixels per CSS pixel, which scales the
// outline's width; kept until start when it comes before.
void ShaderRenderer::resize(int width, int height, double pixelRatio) {
    State& s = *state_;
    s.width = width > 0 ? width : 1;
    s.height = height > 0 ? height : 1;
    s.pixelRatio = pixelRatio;
    if (s.started) s.applySize();
}

void ShaderRenderer::beginFrame(const Camera& camera) {
    State& s = *state_;
    // The matrices only when the camera moved: the same bits either way.
    if (!(camera == s.view)) {
        s.view = camera;
        if (s.started) s.applySize();
    }
    setFrameState();
    // The stencil too, which nothing uses: where depth and stencil share their words, a clear of
    // both is a plain fill, and one of depth alone keeps each word's stencil bits, word by word.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void ShaderRenderer::drawSurface(const CubeGrid& grid, const SurfaceClassification& below) {
    state_->drawSurface(grid, below);
}

void ShaderRenderer::stop() { state_->stop(); }
