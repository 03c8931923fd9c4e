// The shell's whole view of the operating system: one window with a current GL context.
// Each operating system implements these in one file (platform_x11.cpp, platform_win32.cpp),
// chosen by the build; nothing outside that file sees a native type.
#pragma once

struct PolledEvent {
    bool retrieved = false;  // an event was taken off the queue
    bool isQuit = false;     // it is the quit posted by platformPostQuit
    int quitCode = 0;
};

bool platformRegisterWindowClass();
// Creates the main window with its GL context current and the first resize handled.
// When that cannot be done it prints one line to standard error and returns false.
bool platformCreateMainWindow();
void platformShowWindow();              // show and update the window
PolledEvent platformPollEvent();        // takes one pending event, never waits
void platformDispatchEvent();           // handles the event the last poll took
bool platformEscapeDown();              // the physical key, focus or not
void platformPostQuit(int code);        // queued: a later poll returns it
void platformPresent();                 // swaps the back buffer (no effect once closed)
void platformUnregisterWindowClass();
