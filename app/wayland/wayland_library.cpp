// Loading Wayland's libraries with dlopen, by their sonames, and taking each function the
// Wayland files call from them; libdecor is the one that may be missing.
#include "app/wayland/wayland_library.h"

#include <dlfcn.h>

#include <initializer_list>

// Resolves at run time the Wayland, keyboard, EGL and decoration functions the window code calls,
// so the program starts without those libraries being present. The first loadWaylandLibrary call
// runs load(), which opens each library through a Loader and stores the symbols in two places: the
// proxy calls in this global, which the protocol headers' inline functions go through, and the
// rest in a WaylandLibrary kept for the process. Until that call has succeeded these pointers may
// be null, so no protocol request may be made before it.
WaylandProxyCalls gWaylandProxyCalls;

namespace {

// Fills each pointer from the library's handle; the first name not there is kept.
class Loader {
public:
    // RTLD_NOW makes a library with unresolvable symbols fail here, where it can be reported,
    // instead of at some later call. The handle is never closed, since the pointers taken from it
    // outlive the Loader.
    explicit Loader(const char* soname) : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

    bool loaded() const { return handle_ != nullptr; }
    const char* soname() const { return soname_; }
    const char* firstMissing() const { return missing_; }

    template <typename Function>
    void take(Function& function, const char* name) {
        // A null handle must not reach dlsym: glibc takes it as RTLD_DEFAULT and would search what
        // the process already has loaded.
        void* symbol = handle_ != nullptr ? dlsym(handle_, name) : nullptr;
        // With the library itself absent, this records the first name asked for, so loaded() has
        // to be checked before firstMissing() is reported.
        if (symbol == nullptr && missing_ == nullptr) missing_ = name;
        function = reinterpret_cast<Function>(symbol);
    }
    bool complete() const { return loaded() && missing_ == nullptr; }

private:
    const char* soname_;
    void* handle_;
    // Points at the caller's string literal, so it can be copied out and stay valid after the
    // Loader is gone.
    const char* missing_ = nullptr;
};

// What the loading found, once for the process.
struct LoadedLibrary {
    WaylandLibrary functions;
    // Holds a soname or a function name, whichever failed first.
    const char* missing = nullptr;  // null once everything needed is there
};

LoadedLibrary load() {
    LoadedLibrary loaded;
    WaylandLibrary& f = loaded.functions;
    WaylandProxyCalls& proxy = gWaylandProxyCalls;

    Loader client("libwayland-client.so.0");
    client.take(proxy.marshalFlags, "wl_proxy_marshal_flags");
    client.take(proxy.addListener, "wl_proxy_add_listener");
    client.take(proxy.destroy, "wl_proxy_destroy");
    client.take(proxy.getVersion, "wl_proxy_get_version");
    client.take(proxy.setUserData, "wl_proxy_set_user_data");
    client.take(proxy.getUserData, "wl_proxy_get_user_data");
    client.take(f.displayConnect, "wl_display_connect");
    client.take(f.displayDisconnect, "wl_display_disconnect");
    client.take(f.displayGetFd, "wl_display_get_fd");
    client.take(f.displayRoundtrip, "wl_display_roundtrip");
    client.take(f.displayDispatchPending, "wl_display_dispatch_pending");
    client.take(f.displayFlush, "wl_display_flush");
    client.take(f.displayPrepareRead, "wl_display_prepare_read");
    client.take(f.displayReadEvents, "wl_display_read_events");
    client.take(f.displayCancelRead, "wl_display_cancel_read");
    client.take(f.displayGetError, "wl_display_get_error");
    client.take(f.displayGetProtocolError, "wl_display_get_protocol_error");

    Loader egl("libwayland-egl.so.1");
    egl.take(f.eglWindowCreate, "wl_egl_window_create");
    egl.take(f.eglWindowDestroy, "wl_egl_window_destroy");
    egl.take(f.eglWindowResize, "wl_egl_window_resize");

    Loader xkb("libxkbcommon.so.0");
    xkb.take(f.xkbContextNew, "xkb_context_new");
    xkb.take(f.xkbContextUnref, "xkb_context_unref");
    xkb.take(f.xkbKeymapNewFromString, "xkb_keymap_new_from_string");
    xkb.take(f.xkbKeymapUnref, "xkb_keymap_unref");
    xkb.take(f.xkbKeymapKeyRepeats, "xkb_keymap_key_repeats");
    xkb.take(f.xkbStateNew, "xkb_state_new");
    xkb.take(f.xkbStateUnref, "xkb_state_unref");
    xkb.take(f.xkbStateUpdateMask, "xkb_state_update_mask");
    xkb.take(f.xkbStateKeyGetOneSym, "xkb_state_key_get_one_sym");
    xkb.take(f.xkbStateKeyGetUtf32, "xkb_state_key_get_utf32");

    Loader gl("libEGL.so.1");
    gl.take(f.eglGetProcAddress, "eglGetProcAddress");
    gl.take(f.eglInitialize, "eglInitialize");
    gl.take(f.eglTerminate, "eglTerminate");
    gl.take(f.eglBindAPI, "eglBindAPI");
    gl.take(f.eglChooseConfig, "eglChooseConfig");
    gl.take(f.eglGetConfigAttrib, "eglGetConfigAttrib");
    gl.take(f.eglCreateWindowSurface, "eglCreateWindowSurface");
    gl.take(f.eglDestroySurface, "eglDestroySurface");
    gl.take(f.eglCreateContext, "eglCreateContext");
    gl.take(f.eglDestroyContext, "eglDestroyContext");
    gl.take(f.eglMakeCurrent, "eglMakeCurrent");
    gl.take(f.eglSwapBuffers, "eglSwapBuffers");
    gl.take(f.eglSwapInterval, "eglSwapInterval");
    gl.take(f.eglGetError, "eglGetError");
    gl.take(f.eglReleaseThread, "eglReleaseThread");

    // The order decides which failure is named: with libxkbcommon and libEGL both absent, only
    // libxkbcommon.so.0 is reported.
    for (const Loader* needed : {&client, &egl, &xkb, &gl}) {
        if (!needed->loaded()) {
            loaded.missing = needed->soname();
            return loaded;
        }
        if (!needed->complete()) {
            loaded.missing = needed->firstMissing();
            return loaded;
        }
    }
    // eglGetPlatformDisplay is core only from EGL 1.5; the EXT entry point covers older loaders.
    f.eglGetPlatformDisplayExt =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(f.eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // This lookup has to follow the loop, because it calls through eglGetProcAddress, which is
    // null if libEGL did not load.
    if (f.eglGetPlatformDisplayExt == nullptr) {
        loaded.missing = "eglGetPlatformDisplayEXT";
        return loaded;
    }

    // A failure from here on leaves missing null, so the load still succeeds without libdecor.
    Loader decor("libdecor-0.so.0");
    decor.take(f.decorNew, "libdecor_new");
    decor.take(f.decorUnref, "libdecor_unref");
    decor.take(f.decorDecorate, "libdecor_decorate");
    decor.take(f.decorFrameUnref, "libdecor_frame_unref");
    decor.take(f.decorFrameSetTitle, "libdecor_frame_set_title");
    decor.take(f.decorFrameSetAppId, "libdecor_frame_set_app_id");
    decor.take(f.decorFrameSetFullscreen, "libdecor_frame_set_fullscreen");
    decor.take(f.decorFrameUnsetFullscreen, "libdecor_frame_unset_fullscreen");
    decor.take(f.decorFrameMap, "libdecor_frame_map");
    decor.take(f.decorFrameCommit, "libdecor_frame_commit");
    decor.take(f.decorConfigurationGetContentSize, "libdecor_configuration_get_content_size");
    decor.take(f.decorConfigurationGetWindowState, "libdecor_configuration_get_window_state");
    decor.take(f.decorStateNew, "libdecor_state_new");
    decor.take(f.decorStateFree, "libdecor_state_free");
    // One absent function turns libdecor off as a whole, though other decor pointers may be set;
    // callers must test this flag, not a pointer.
    f.hasLibdecor = decor.complete();
    return loaded;
}

}  // namespace

const WaylandLibrary* loadWaylandLibrary(const char** missing) {
    // Initialised once even with concurrent first callers; a failed load is kept too and not tried
    // again.
    static const LoadedLibrary loaded = load();
    // Written on success as well, as null.
    if (missing != nullptr) *missing = loaded.missing;
    return loaded.missing == nullptr ? &loaded.functions : nullptr;
}
