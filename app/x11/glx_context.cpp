// The GL context on X11, through GLX, for x11_window.cpp.
// - the config and visual: chosen as ChoosePixelFormat would, or found for an adopted window's;
// - the legacy context for the fixed renderer, and for the shaders where it offers 3.3;
// - else a 3.3 context through GLX_ARB_create_context (compatibility, then core), errors trapped;
// - the swap, its interval (GLX_EXT/MESA_swap_control), the end, and the loader's get-proc-address.
// Unlike wgl_context.cpp and egl_context.cpp: the visual is chosen before the window exists (X
// fixes a window's visual when it is made), and every failure is checked and handed back for
// the window file to name.
#include "app/x11/glx_context.h"

#include <GL/gl.h>

#include <initializer_list>

#include "app/x11/x11_error_trap.h"
#include "render/gl_version.h"

bool glxQuery(Display* display, int* errorBase) {
    int eventBase = 0;
    return glXQueryExtension(display, errorBase, &eventBase) != False;
}

// Double-buffered RGBA with a depth buffer of at least 16 bits: 8 bits of each colour and
// alpha (32-bit colour) where the server offers it, else without alpha, else the best
// colour it has, as ChoosePixelFormat takes the closest format. Among equal candidates the
// screen's own depth wins, so a compositor never reads our cleared alpha of 0 as "see-through".
GlxVisual glxChooseVisual(Display* display, int screen) {
    struct ColourRequest {
        int colourBits;
        int alphaBits;
    };
    constexpr ColourRequest kRequests[] = {{8, 8}, {8, 0}, {1, 0}};

    GlxVisual chosen;
    for (const ColourRequest& request : kRequests) {
        const int attributes[] = {
            GLX_X_RENDERABLE, True,
            GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
            GLX_RENDER_TYPE, GLX_RGBA_BIT,
            GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
            GLX_DOUBLEBUFFER, True,
            GLX_RED_SIZE, request.colourBits,
            GLX_GREEN_SIZE, request.colourBits,
            GLX_BLUE_SIZE, request.colourBits,
            GLX_ALPHA_SIZE, request.alphaBits,
            GLX_DEPTH_SIZE, 16,
            None,
        };
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
        for (int i = 0; i < count; ++i) {
            XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[i]);
            if (visual == nullptr) {
                continue;
            }
            if (chosen.visual == nullptr || (chosen.visual->depth != DefaultDepth(display, screen) &&
                                             visual->depth == DefaultDepth(display, screen))) {
                if (chosen.visual != nullptr) {
                    XFree(chosen.visual);
                }
                chosen.config = configs[i];
                chosen.visual = visual;
            } else {
                XFree(visual);
            }
        }
        if (configs != nullptr) {
            XFree(configs);
        }
        if (chosen.visual != nullptr) {
            break;
        }
    }
    return chosen;
}

// The window cannot be given another visual. XScreenSaver makes the windows of GL hacks with
// such a visual.
GLXFBConfig glxConfigForVisual(Display* display, int screen, VisualID visual) {
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display, screen, &count);
    GLXFBConfig chosen = nullptr;
    for (int i = 0; i < count && chosen == nullptr; ++i) {
        auto value = [&](int attribute) {
            int answer = 0;
            glXGetFBConfigAttrib(display, configs[i], attribute, &answer);
            return answer;
        };
        if (static_cast<VisualID>(value(GLX_VISUAL_ID)) == visual && value(GLX_DOUBLEBUFFER) == True &&
            (value(GLX_RENDER_TYPE) & GLX_RGBA_BIT) != 0 && (value(GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) != 0 &&
            value(GLX_DEPTH_SIZE) >= 16) {
            chosen = configs[i];
        }
    }
    if (configs != nullptr) {
        XFree(configs);
    }
    return chosen;
}

namespace {

const char* currentVersion() { return reinterpret_cast<const char*>(glGetString(GL_VERSION)); }

// The context given up after a failure, its X errors trapped too: on a window that went away
// meanwhile, the driver's freeing of what it made for it (a GC that was never made) fails.
void destroyContextTrapped(Display* display, GLXContext& context) {
    beginXErrorTrap(display);
    glxDestroyContext(display, context);
    endXErrorTrap(display);
}

// The one block that makes a context and makes it current, its X errors trapped; null, with
// no context current and none left, when either fails.
template <typename Create>
GLXContext makeCurrentContext(Display* display, Window window, Create create) {
    beginXErrorTrap(display);
    GLXContext context = create();
    const bool current = context != nullptr && glXMakeCurrent(display, window, context);
    const bool xError = endXErrorTrap(display);
    if (!current || xError) {
        destroyContextTrapped(display, context);
        return nullptr;
    }
    return context;
}

// A context of the request's version through GLX_ARB_create_context, current on window and
// saying it has the version: a compatibility profile where offered, else a core one. Null,
// with no context current, when neither can be had.
GLXContext makeVersionedContext(Display* display, GLXFBConfig config, Window window, const GLContextRequest& request) {
    int screen = 0;
    glXGetFBConfigAttrib(display, config, GLX_SCREEN, &screen);
    const char* extensions = glXQueryExtensionsString(display, screen);
    const auto create = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (!namesWord(extensions, "GLX_ARB_create_context") || create == nullptr) {
        GLXContext none = nullptr;
        destroyContextTrapped(display, none);  // no context current
        return nullptr;
    }
    // Without the profile extension a 3.2 or later context is a core one.
    const bool profiles = namesWord(extensions, "GLX_ARB_create_context_profile");
    for (const int profile : {GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB}) {
        const int attributes[] = {
            GLX_CONTEXT_MAJOR_VERSION_ARB, request.major,
            GLX_CONTEXT_MINOR_VERSION_ARB, request.minor,
            profiles ? GLX_CONTEXT_PROFILE_MASK_ARB : 0, profile,
            None,
        };
        GLXContext context = makeCurrentContext(display, window, [&] { return create(display, config, nullptr, True, attributes); });
        if (context != nullptr && glVersionAtLeast(currentVersion(), request.major, request.minor)) {
            return context;
        }
        destroyContextTrapped(display, context);
        if (!profiles) break;
    }
    return nullptr;
}

}  // namespace

// The legacy context first: it is what the fixed-function renderer draws with, and the
// window's own context for the shader renderer where it offers the version (Mesa's and the
// desktop drivers' compatibility contexts do).
GLXContext glxCreateContext(Display* display, GLXFBConfig config, Window window, const GLContextRequest& request,
                            GLContextMade& made) {
    GLXContext legacy = makeCurrentContext(
        display, window, [&] { return glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True); });
    if (legacy == nullptr) return nullptr;
    made.getProcAddress = glxGetProcAddress();
    noteContextMade(currentVersion(), RendererKind::kFixedFunction, made);
    if (request.fixedFunction) return legacy;
    if (glVersionAtLeast(made.version, request.major, request.minor)) {
        made.renderer = request.renderer;
        return legacy;
    }
    GLXContext versioned = makeVersionedContext(display, config, window, request);
    if (versioned != nullptr) {
        beginXErrorTrap(display);
        glXDestroyContext(display, legacy);
        endXErrorTrap(display);
        noteContextMade(currentVersion(), request.renderer, made);
        return versioned;
    }
    // The fixed-function renderer on the legacy context, then, which was current before.
    beginXErrorTrap(display);
    const bool current = glXMakeCurrent(display, window, legacy);
    if (endXErrorTrap(display) || !current) {
        destroyContextTrapped(display, legacy);
        return nullptr;
    }
    return legacy;
}

void glxDestroyContext(Display* display, GLXContext& context) {
    glXMakeCurrent(display, None, nullptr);
    if (context != nullptr) {
        glXDestroyContext(display, context);
        context = nullptr;
    }
}

void glxSwapBuffers(Display* display, Window window) {
    glXSwapBuffers(display, window);
}

void glxSetSwapInterval(Display* display, Window window, int interval) {
    XWindowAttributes attributes{};
    beginXErrorTrap(display);
    const bool answered = XGetWindowAttributes(display, window, &attributes) != 0;
    if (endXErrorTrap(display) || !answered) return;
    const char* extensions = glXQueryExtensionsString(display, XScreenNumberOfScreen(attributes.screen));
    auto entryPoint = [](const char* name) { return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)); };
    if (namesWord(extensions, "GLX_EXT_swap_control")) {
        using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
        if (auto setInterval = reinterpret_cast<SwapIntervalExt>(entryPoint("glXSwapIntervalEXT"))) {
            beginXErrorTrap(display);
            setInterval(display, window, interval);
            endXErrorTrap(display);
            return;
        }
    }
    if (namesWord(extensions, "GLX_MESA_swap_control")) {
        using SwapIntervalMesa = int (*)(unsigned int);
        if (auto setInterval = reinterpret_cast<SwapIntervalMesa>(entryPoint("glXSwapIntervalMESA"))) {
            setInterval(static_cast<unsigned int>(interval));
        }
    }
}

GLGetProcAddress glxGetProcAddress() {
    return [](const char* name) -> GLFunction {
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
}
