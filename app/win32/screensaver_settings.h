// The Windows screensaver's settings: kept under the current user's key, HKCU\Software\Tessaloon,
// one REG_SZ value a setting, named as the option it stands for and written as the option's
// value ("balls" "16", "cells" "128", "speed" "0.5", "max-fps" "30", "renderer" "fixed"), so that
// the command line's own reader (app/options.h, readOptionValue) reads them.
// - readScreensaverSettings: what /s and /p start from;
// - showScreensaverSettings: /c's dialog, built in memory (a DLGTEMPLATE), which shows them,
//   refuses a bad value in the command line's words and keeps what it is given.
#pragma once

#include "app/options.h"

// The key under HKEY_CURRENT_USER, and its values in the dialog's order.
constexpr char kSettingsKey[] = "Software\\Tessaloon";
constexpr const char* kSettingNames[] = {"balls", "cells", "speed", "max-fps", "renderer"};
constexpr int kSettingCount = sizeof kSettingNames / sizeof kSettingNames[0];
// The dialog's controls: a field for each value (the renderer's a list of kRendererChoices, in
// that order), then the button that brings back the defaults.
constexpr int kSettingControlBase = 1001;  // + index in kSettingNames
constexpr int kDefaultsButton = 1100;
constexpr const char* kRendererChoices[] = {"shaders", "fixed"};
// The dialog's title, as the screensaver's settings are found by.
constexpr char kSettingsTitle[] = "Tessaloon";

// The settings kept in the key, read into options over what they hold (the screensaver's own
// defaults). A value the options would refuse is said in one line on standard error and left
// out; a missing key or value changes nothing.
void readScreensaverSettings(DemoOptions& options);

// The dialog, owned by owner (or none); returns when it is closed. OK keeps the settings when
// every field is one the options take, and otherwise says why in a box and goes on; a field
// left empty (the frame rate: the display's) removes its value. 0, or 1 after a line on
// standard error when the dialog cannot be shown or the settings cannot be kept.
int showScreensaverSettings(void* owner);
