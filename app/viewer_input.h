// What the viewer does in the demo's own window, free of any native type: a typed key, a drag
// with the primary button and the wheel. A window file makes it (platform.h,
// platformTakeViewerInput) and the page from its DOM events; the viewer's controls
// (app/viewer_controls.h) read it, the same for both.
#pragma once

enum class ViewerInputKind {
    kKey,          // a key typed: character and repeat
    kPointerDown,  // the primary (left) button pressed over the client area: x, y
    kPointerMove,  // the pointer moved while that button is down: x, y
    kPointerUp,    // that button let go, or the drag lost (focus, capture, grab): x, y
    kWheel,        // the wheel turned: wheel
};

// One notch of a wheel, as Windows' WHEEL_DELTA counts it; a high-resolution wheel sends parts.
constexpr int kWheelNotch = 120;

struct ViewerInput {
    ViewerInputKind kind = ViewerInputKind::kKey;
    // kKey: the character the key types with the keyboard's layout and Shift ('B' with Shift),
    // printable ASCII, 0x20 (Space) to 0x7e. Keys that type nothing else are not handed on.
    char character = 0;
    bool repeat = false;  // kKey: a press the key's auto-repeat made while it is held
    int x = 0;            // pointer kinds: client-area pixels, from the left
    int y = 0;            // and from the top
    // kWheel: in 1/kWheelNotch of a notch, positive turned away from the viewer (scrolling up).
    int wheel = 0;
};

// The inputs as the window files and the page make them: a key typed, the pointer's down, move
// or up at a place, the wheel turned by parts of a notch.
inline ViewerInput typedKey(char character, bool repeat = false) {
    ViewerInput input;
    input.kind = ViewerInputKind::kKey;
    input.character = character;
    input.repeat = repeat;
    return input;
}
inline ViewerInput pointerAt(ViewerInputKind kind, int x, int y) {
    ViewerInput input;
    input.kind = kind;
    input.x = x;
    input.y = y;
    return input;
}
inline ViewerInput wheelTurned(int parts) {
    ViewerInput input;
    input.kind = ViewerInputKind::kWheel;
    input.wheel = parts;
    return input;
}

// Where a window file hands the viewer's input (the shell's controls). Called on the thread
// that dispatches events, inside the dispatch of the event the input came in.
class ViewerInputSink {
public:
    virtual void viewerInput(const ViewerInput& input) = 0;

protected:
    ~ViewerInputSink() = default;
};

// A whole character for the key kinds, for the front ends' tables: printable ASCII or not.
constexpr bool isTypedCharacter(int character) { return character >= 0x20 && character <= 0x7e; }
