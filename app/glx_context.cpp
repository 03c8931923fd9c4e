// The GL context on X11, through GLX. It implements:
// - the config and visual: chosen for the demo's own window as ChoosePixelFormat would, or
//   found for the visual of a window another program made;
// - the context the request asks for, made current on the window with its X errors trapped;
// - the buffer swap, the context's end, and the get-proc-address the shader renderer's
//   loader is filled from.
// Where it differs from wgl_context.cpp and egl_context.cpp: the visual is chosen before the
// window exists (X fixes a window's visual when it is made, where Windows sets a pixel format
// on a window already there), and every failure is checked and handed back for the window file
// to name; EGL's context has a pbuffer of its own instead of a window.
#include "app/glx_context.h"

#include "app/x11_error_trap.h"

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

GLXContext glxCreateContext(Display* display, GLXFBConfig config, Window window, const GLContextRequest&) {
    beginXErrorTrap(display);
    GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    const bool current = context != nullptr && glXMakeCurrent(display, window, context);
    const bool xError = endXErrorTrap(display);
    if (!current || xError) {
        glxDestroyContext(display, context);
        return nullptr;
    }
    return context;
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

GLGetProcAddress glxGetProcAddress() {
    return [](const char* name) -> GLFunction {
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
}
