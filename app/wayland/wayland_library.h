// Wayland's libraries, loaded only when the program chooses Wayland, so that an X11 system needs
// none of them: libwayland-client, libwayland-egl, libxkbcommon and libEGL, and libdecor where
// it is installed. The Wayland files include this header, and no Wayland header, first.
// - The protocol's request functions are the headers' inline ones (wayland-client-protocol.h,
//   the xdg-shell headers made at build time by wayland-scanner); the six proxy calls they make
//   are named here as the loaded library's, so nothing is linked against libwayland-client.
// - The interfaces those functions name (wl_surface_interface, ...) are this program's own
//   copies, made by wayland-scanner from the protocols' XML as private code.
#pragma once

#include <wayland-client-core.h>

// The calls the protocol headers' inline functions make, taken from the loaded library.
struct WaylandProxyCalls {
    decltype(&::wl_proxy_marshal_flags) marshalFlags = nullptr;
    decltype(&::wl_proxy_add_listener) addListener = nullptr;
    decltype(&::wl_proxy_destroy) destroy = nullptr;
    decltype(&::wl_proxy_get_version) getVersion = nullptr;
    decltype(&::wl_proxy_set_user_data) setUserData = nullptr;
    decltype(&::wl_proxy_get_user_data) getUserData = nullptr;
};
// The process's one copy: the protocol headers name it through the macros below, and only
// loadWaylandLibrary writes it.
extern WaylandProxyCalls gWaylandProxyCalls;

#define wl_proxy_marshal_flags (gWaylandProxyCalls.marshalFlags)
#define wl_proxy_add_listener (gWaylandProxyCalls.addListener)
#define wl_proxy_destroy (gWaylandProxyCalls.destroy)
#define wl_proxy_get_version (gWaylandProxyCalls.getVersion)
#define wl_proxy_set_user_data (gWaylandProxyCalls.setUserData)
#define wl_proxy_get_user_data (gWaylandProxyCalls.getUserData)

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <libdecor.h>
#include <wayland-client-protocol.h>
#include <wayland-egl-core.h>
#include <xkbcommon/xkbcommon.h>

#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

// The functions of the libraries the Wayland files call themselves.
struct WaylandLibrary {
    // libwayland-client
    decltype(&::wl_display_connect) displayConnect = nullptr;
    decltype(&::wl_display_disconnect) displayDisconnect = nullptr;
    decltype(&::wl_display_get_fd) displayGetFd = nullptr;
    decltype(&::wl_display_roundtrip) displayRoundtrip = nullptr;
    decltype(&::wl_display_dispatch_pending) displayDispatchPending = nullptr;
    decltype(&::wl_display_flush) displayFlush = nullptr;
    decltype(&::wl_display_prepare_read) displayPrepareRead = nullptr;
    decltype(&::wl_display_read_events) displayReadEvents = nullptr;
    decltype(&::wl_display_cancel_read) displayCancelRead = nullptr;
    decltype(&::wl_display_get_error) displayGetError = nullptr;
    decltype(&::wl_display_get_protocol_error) displayGetProtocolError = nullptr;
    // libwayland-egl
    decltype(&::wl_egl_window_create) eglWindowCreate = nullptr;
    decltype(&::wl_egl_window_destroy) eglWindowDestroy = nullptr;
    decltype(&::wl_egl_window_resize) eglWindowResize = nullptr;
    // libxkbcommon
    decltype(&::xkb_context_new) xkbContextNew = nullptr;
    decltype(&::xkb_context_unref) xkbContextUnref = nullptr;
    decltype(&::xkb_keymap_new_from_string) xkbKeymapNewFromString = nullptr;
    decltype(&::xkb_keymap_unref) xkbKeymapUnref = nullptr;
    decltype(&::xkb_keymap_key_repeats) xkbKeymapKeyRepeats = nullptr;
    decltype(&::xkb_state_new) xkbStateNew = nullptr;
    decltype(&::xkb_state_unref) xkbStateUnref = nullptr;
    decltype(&::xkb_state_update_mask) xkbStateUpdateMask = nullptr;
    decltype(&::xkb_state_key_get_one_sym) xkbStateKeyGetOneSym = nullptr;
    decltype(&::xkb_state_key_get_utf32) xkbStateKeyGetUtf32 = nullptr;
    // libEGL
    decltype(&::eglGetProcAddress) eglGetProcAddress = nullptr;
    decltype(&::eglInitialize) eglInitialize = nullptr;
    decltype(&::eglTerminate) eglTerminate = nullptr;
    decltype(&::eglBindAPI) eglBindAPI = nullptr;
    decltype(&::eglChooseConfig) eglChooseConfig = nullptr;
    decltype(&::eglGetConfigAttrib) eglGetConfigAttrib = nullptr;
    decltype(&::eglCreateWindowSurface) eglCreateWindowSurface = nullptr;
    decltype(&::eglDestroySurface) eglDestroySurface = nullptr;
    decltype(&::eglCreateContext) eglCreateContext = nullptr;
    decltype(&::eglDestroyContext) eglDestroyContext = nullptr;
    decltype(&::eglMakeCurrent) eglMakeCurrent = nullptr;
    decltype(&::eglSwapBuffers) eglSwapBuffers = nullptr;
    decltype(&::eglSwapInterval) eglSwapInterval = nullptr;
    decltype(&::eglGetError) eglGetError = nullptr;
    decltype(&::eglReleaseThread) eglReleaseThread = nullptr;
    PFNEGLGETPLATFORMDISPLAYEXTPROC eglGetPlatformDisplayExt = nullptr;
    // libdecor, where installed: decorations where the compositor draws none. Without it the
    // window is a plain xdg toplevel, decorated only by a compositor that offers to.
    bool hasLibdecor = false;
    decltype(&::libdecor_new) decorNew = nullptr;
    decltype(&::libdecor_unref) decorUnref = nullptr;
    decltype(&::libdecor_decorate) decorDecorate = nullptr;
    decltype(&::libdecor_frame_unref) decorFrameUnref = nullptr;
    decltype(&::libdecor_frame_set_title) decorFrameSetTitle = nullptr;
    decltype(&::libdecor_frame_set_app_id) decorFrameSetAppId = nullptr;
    decltype(&::libdecor_frame_set_fullscreen) decorFrameSetFullscreen = nullptr;
    decltype(&::libdecor_frame_unset_fullscreen) decorFrameUnsetFullscreen = nullptr;
    decltype(&::libdecor_frame_map) decorFrameMap = nullptr;
    decltype(&::libdecor_frame_commit) decorFrameCommit = nullptr;
    decltype(&::libdecor_configuration_get_content_size) decorConfigurationGetContentSize = nullptr;
    decltype(&::libdecor_configuration_get_window_state) decorConfigurationGetWindowState = nullptr;
    decltype(&::libdecor_state_new) decorStateNew = nullptr;
    decltype(&::libdecor_state_free) decorStateFree = nullptr;
};

// Loads the libraries once (later calls answer as the first did) and returns their functions;
// null, with the missing library or function named in missing, where one that is needed is
// not there. The libraries stay loaded to the end of the process.
const WaylandLibrary* loadWaylandLibrary(const char** missing);
