// A key that toggles something once per press, however long it is held (F11 and full screen):
// the window files of X11 and Wayland fold a burst of its presses and releases through one.
#pragma once

class KeyToggle {
public:
    // Takes the key's next press or release, in order; true for a press that toggles, one that
    // finds the key up (a held key's repeated presses do not).
    bool take(bool pressed) {
        const bool toggles = pressed && !down_;
        down_ = pressed;
        return toggles;
    }

private:
    bool down_ = false;
};
