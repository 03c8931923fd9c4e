// Preloaded into the real demo (LD_PRELOAD) to record the GL 1.1 stream its fixed-function
// renderer sends, whichever window system's context it draws on: every call of the stream with
// its arguments' bits, the matrices it reads back, and at each frame's first primitive the
// viewport and projection GL rasterises it with. One line a frame goes to the file named by
// TESS_GL_STREAM_FILE, "frame N calls C digest D", a frame beginning at its glClear (frame 0 is
// what comes before the first: the state the first resize sets).
#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The frame being recorded: FNV-1a over its words.
struct Recording {
    std::FILE* file = nullptr;
    long frame = 0;
    long calls = 0;
    std::uint64_t digest = 14695981039346656037ull;
    bool primitiveSeen = false;
};
Recording gRecording;

void word(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        gRecording.digest ^= (value >> (8 * i)) & 0xffu;
        gRecording.digest *= 1099511628211ull;
    }
}
void floatWord(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    word(bits);
}
void doubleWords(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    word(static_cast<std::uint32_t>(bits));
    word(static_cast<std::uint32_t>(bits >> 32));
}
// A call: its name's number (the order below) first.
void call(std::uint32_t which) {
    ++gRecording.calls;
    word(which);
}

void finishFrame() {
    Recording& r = gRecording;
    if (r.file == nullptr) {
        const char* path = std::getenv("TESS_GL_STREAM_FILE");
        if (path == nullptr || (r.file = std::fopen(path, "w")) == nullptr) return;
    }
    std::fprintf(r.file, "frame %ld calls %ld digest %016llx\n", r.frame, r.calls,
                 static_cast<unsigned long long>(r.digest));
    std::fflush(r.file);
    ++r.frame;
    r.calls = 0;
    r.digest = 14695981039346656037ull;
    r.primitiveSeen = false;
}

struct LastFrameAtExit {
    ~LastFrameAtExit() {
        if (gRecording.calls > 0) finishFrame();
        if (gRecording.file != nullptr) std::fclose(gRecording.file);
    }
};
LastFrameAtExit gLastFrameAtExit;

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void glClear(GLbitfield mask) {
    static const auto real = next<void (*)(GLbitfield)>("glClear");
    finishFrame();
    call(1);
    word(mask);
    real(mask);
}

void glBegin(GLenum mode) {
    static const auto real = next<void (*)(GLenum)>("glBegin");
    static const auto getFloats = next<void (*)(GLenum, GLfloat*)>("glGetFloatv");
    static const auto getIntegers = next<void (*)(GLenum, GLint*)>("glGetIntegerv");
    if (!gRecording.primitiveSeen) {
        gRecording.primitiveSeen = true;
        GLint viewport[4] = {};
        getIntegers(GL_VIEWPORT, viewport);
        for (GLint v : viewport) word(static_cast<std::uint32_t>(v));
        GLfloat projection[16] = {};
        getFloats(GL_PROJECTION_MATRIX, projection);
        for (GLfloat v : projection) floatWord(v);
    }
    call(2);
    word(mode);
    real(mode);
}

void glEnd() {
    static const auto real = next<void (*)()>("glEnd");
    call(3);
    real();
}

void glVertex3fv(const GLfloat* v) {
    static const auto real = next<void (*)(const GLfloat*)>("glVertex3fv");
    call(4);
    for (int i = 0; i < 3; ++i) floatWord(v[i]);
    real(v);
}

void glTexCoord1f(GLfloat s) {
    static const auto real = next<void (*)(GLfloat)>("glTexCoord1f");
    call(5);
    floatWord(s);
    real(s);
}

void glColor3f(GLfloat r, GLfloat g, GLfloat b) {
    static const auto real = next<void (*)(GLfloat, GLfloat, GLfloat)>("glColor3f");
    call(6);
    floatWord(r);
    floatWord(g);
    floatWord(b);
    real(r, g, b);
}

void glLineWidth(GLfloat width) {
    static const auto real = next<void (*)(GLfloat)>("glLineWidth");
    call(7);
    floatWord(width);
    real(width);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    static const auto real = next<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
    call(8);
    for (GLint v : {x, y, width, height}) word(static_cast<std::uint32_t>(v));
    real(x, y, width, height);
}

void glGetFloatv(GLenum name, GLfloat* values) {
    static const auto real = next<void (*)(GLenum, GLfloat*)>("glGetFloatv");
    real(name, values);
    call(9);
    word(name);
    if (name == GL_MODELVIEW_MATRIX || name == GL_PROJECTION_MATRIX) {
        for (int i = 0; i < 16; ++i) floatWord(values[i]);
    }
}

void glEnable(GLenum capability) {
    static const auto real = next<void (*)(GLenum)>("glEnable");
    call(10);
    word(capability);
    real(capability);
}

void glDisable(GLenum capability) {
    static const auto real = next<void (*)(GLenum)>("glDisable");
    call(11);
    word(capability);
    real(capability);
}

void glPolygonMode(GLenum face, GLenum mode) {
    static const auto real = next<void (*)(GLenum, GLenum)>("glPolygonMode");
    call(12);
    word(face);
    word(mode);
    real(face, mode);
}

void glCullFace(GLenum face) {
    static const auto real = next<void (*)(GLenum)>("glCullFace");
    call(13);
    word(face);
    real(face);
}

void glDepthFunc(GLenum function) {
    static const auto real = next<void (*)(GLenum)>("glDepthFunc");
    call(14);
    word(function);
    real(function);
}

void glBlendFunc(GLenum source, GLenum destination) {
    static const auto real = next<void (*)(GLenum, GLenum)>("glBlendFunc");
    call(15);
    word(source);
    word(destination);
    real(source, destination);
}

void glMultMatrixd(const GLdouble* m) {
    static const auto real = next<void (*)(const GLdouble*)>("glMultMatrixd");
    call(16);
    for (int i = 0; i < 16; ++i) doubleWords(m[i]);
    real(m);
}

}  // extern "C"
