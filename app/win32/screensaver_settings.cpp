// The Windows screensaver's settings (screensaver_settings.h): the registry key read and
// written, and /c's dialog, laid out in memory as a DLGTEMPLATE with its items.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "app/win32/screensaver_settings.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/scene_settings.h"
#include "app/win32/win32_failure.h"

namespace {

// --- The key --------------------------------------------------------------------------------

std::string keyName() { return std::string("HKCU\\") + kSettingsKey; }

// A REG_SZ value's text; false when there is none (or it is of another type, said in why).
bool readText(HKEY key, const char* name, std::string& text, std::string& why) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    if (type != REG_SZ) {
        why = std::string(name) + " in " + keyName() + " is not text (REG_SZ)";
        return false;
    }
    std::vector<char> bytes(size + 1, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) != ERROR_SUCCESS) {
        return false;
    }
    text.assign(bytes.data());  // up to the first NUL, which the value need not have
    return true;
}

// The values in the key: each set, or removed where its text is empty. The failure's line, or "".
std::string writeSettings(const std::string (&values)[kSettingCount]) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return "cannot keep the settings in " + keyName() + ": " + systemReason(status);
    std::string failure;
    for (int i = 0; i < kSettingCount && failure.empty(); ++i) {
        const std::string& value = values[i];
        if (value.empty()) {
            status = RegDeleteValueA(key, kSettingNames[i]);
            if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
        } else {
            status = RegSetValueExA(key, kSettingNames[i], 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>(value.size() + 1));
        }
        if (status != ERROR_SUCCESS) {
            failure = "cannot keep " + std::string(kSettingNames[i]) + " in " + keyName() + ": " + systemReason(status);
        }
    }
    RegCloseKey(key);
    return failure;
}

// --- The dialog's template --------------------------------------------------------------------

// A DLGTEMPLATE and its items as the words DialogBoxIndirectParam reads: each item on a DWORD
// boundary, classes by their atoms, texts in UTF-16 (ours are ASCII).
class DialogTemplate {
public:
    DialogTemplate(const char* title, short width, short height) {
        dword(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
        dword(0);
        words_.push_back(0);  // the items, counted as they come
        for (const short value : {short(0), short(0), width, height}) words_.push_back(static_cast<WORD>(value));
        words_.push_back(0);  // no menu
        words_.push_back(0);  // the dialog's own class
        text(title);
        words_.push_back(8);  // the shell's dialog font, 8 points
        text("MS Shell Dlg");
    }

    // An item of the class atom (0x80 button, 0x81 edit, 0x82 static, 0x85 combo box).
    void item(WORD atom, const char* caption, int id, DWORD style, short x, short y, short width, short height) {
        if (words_.size() % 2 != 0) words_.push_back(0);
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        for (const short value : {x, y, width, height}) words_.push_back(static_cast<WORD>(value));
        words_.push_back(static_cast<WORD>(id));
        words_.push_back(0xFFFF);
        words_.push_back(atom);
        text(caption);
        words_.push_back(0);  // no creation data
        ++words_[kItemCountAt];
    }

    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    static constexpr std::size_t kItemCountAt = 4;  // after the style and the extended style

    void dword(DWORD value) {
        words_.push_back(LOWORD(value));
        words_.push_back(HIWORD(value));
    }
    void text(const char* ascii) {
        for (; *ascii != '\0'; ++ascii) words_.push_back(static_cast<unsigned char>(*ascii));
        words_.push_back(0);
    }

    std::vector<WORD> words_;
};

constexpr WORD kButton = 0x80;
constexpr WORD kEdit = 0x81;
constexpr WORD kStatic = 0x82;
constexpr WORD kComboBox = 0x85;

constexpr const char* kLabels[kSettingCount] = {"Balls, 1 to 64:", "Cells a side, 8 to 256:", "Speed, 0.1 to 10:",
                                                "Frames a second, 1 to 1000:", "Renderer:"};
constexpr int kRendererIndex = kSettingCount - 1;
constexpr int kFrameRateIndex = 3;

DialogTemplate settingsTemplate() {
    constexpr short kWidth = 210;
    DialogTemplate dialog(kSettingsTitle, kWidth, 136);
    for (int i = 0; i < kSettingCount; ++i) {
        const short y = static_cast<short>(10 + 18 * i);
        dialog.item(kStatic, kLabels[i], -1, SS_LEFT, 10, static_cast<short>(y + 2), 110, 10);
        if (i == kRendererIndex) {
            dialog.item(kComboBox, "", kSettingControlBase + i, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 124, y, 76,
                        60);
        } else {
            dialog.item(kEdit, "", kSettingControlBase + i, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 124, y, 76, 13);
        }
    }
    dialog.item(kStatic, "An empty frame rate is the display's.", -1, SS_LEFT, 10, 100, 190, 10);
    dialog.item(kButton, "Defaults", kDefaultsButton, BS_PUSHBUTTON | WS_TABSTOP, 10, 114, 56, 14);
    dialog.item(kButton, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 86, 114, 56, 14);
    dialog.item(kButton, "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 146, 114, 56, 14);
    return dialog;
}

// --- The dialog's fields ------------------------------------------------------------------------

// The screensaver's own run, before the key: what the defaults button shows.
DemoOptions screensaverDefaults() {
    DemoOptions options;
    options.renderer = defaultRendererFor(WindowTarget::kScreensaver);
    return options;
}

void showFields(HWND dialog, const DemoOptions& options) {
    const SceneSettings& scene = options.scene;
    const std::string texts[] = {sceneParameterText(SceneParameter::kBalls, scene),
                                 sceneParameterText(SceneParameter::kCells, scene),
                                 sceneParameterText(SceneParameter::kSpeed, scene),
                                 options.maxFps > 0 ? std::to_string(options.maxFps) : std::string()};
    for (int i = 0; i < kRendererIndex; ++i) SetDlgItemTextA(dialog, kSettingControlBase + i, texts[i].c_str());
    const int choice = options.renderer == RendererKind::kFixedFunction ? 1 : 0;
    SendDlgItemMessageA(dialog, kSettingControlBase + kRendererIndex, CB_SETCURSEL, static_cast<WPARAM>(choice), 0);
}

// The fields' texts, trimmed; the renderer's as its choice's name.
void readFields(HWND dialog, std::string (&values)[kSettingCount]) {
    for (int i = 0; i < kRendererIndex; ++i) {
        char text[256] = "";
        GetDlgItemTextA(dialog, kSettingControlBase + i, text, sizeof text);
        std::string value = text;
        const std::size_t first = value.find_first_not_of(" \t");
        const std::size_t last = value.find_last_not_of(" \t");
        values[i] = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    const LRESULT choice = SendDlgItemMessageA(dialog, kSettingControlBase + kRendererIndex, CB_GETCURSEL, 0, 0);
    values[kRendererIndex] = kRendererChoices[choice == 1 ? 1 : 0];
}

// OK: every field read as the options read it; the first refusal said, its field given the
// focus, and the dialog kept; else the values kept and the dialog closed.
void acceptFields(HWND dialog) {
    std::string values[kSettingCount];
    readFields(dialog, values);
    DemoOptions checked = screensaverDefaults();
    for (int i = 0; i < kSettingCount; ++i) {
        if (values[i].empty() && i == kFrameRateIndex) continue;
        const std::string refusal = readOptionValue(kSettingNames[i], values[i], kSettingNames[i], checked);
        if (!refusal.empty()) {
            MessageBoxA(dialog, refusal.c_str(), kSettingsTitle, MB_OK | MB_ICONWARNING);
            SetFocus(GetDlgItem(dialog, kSettingControlBase + i));
            return;
        }
    }
    const std::string failure = writeSettings(values);
    if (!failure.empty()) {
        std::fprintf(stderr, "tessaloon: %s\n", failure.c_str());
        MessageBoxA(dialog, failure.c_str(), kSettingsTitle, MB_OK | MB_ICONERROR);
        EndDialog(dialog, 1);
        return;
    }
    EndDialog(dialog, 0);
}

INT_PTR CALLBACK settingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        const HWND renderers = GetDlgItem(dialog, kSettingControlBase + kRendererIndex);
        for (const char* choice : kRendererChoices) {
            SendMessageA(renderers, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice));
        }
        DemoOptions options = screensaverDefaults();
        readScreensaverSettings(options);
        showFields(dialog, options);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            acceptFields(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        case kDefaultsButton:
            showFields(dialog, screensaverDefaults());
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

}  // namespace

void readScreensaverSettings(DemoOptions& options) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
    for (const char* name : kSettingNames) {
        std::string text;
        std::string why;
        if (readText(key, name, text, why)) {
            why = readOptionValue(name, text, std::string(name) + " in " + keyName(), options);
        }
        if (!why.empty()) std::fprintf(stderr, "tessaloon: %s; left out\n", why.c_str());
    }
    RegCloseKey(key);
}

int showScreensaverSettings(void* owner) {
    HWND ownerWindow = static_cast<HWND>(owner);
    const DialogTemplate dialog = settingsTemplate();
    const INT_PTR result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), dialog.get(),
                                                   IsWindow(ownerWindow) ? ownerWindow : nullptr, settingsProc, 0);
    if (result == -1) {
        std::fprintf(stderr, "tessaloon: cannot show the settings: %s\n", systemReason(GetLastError()).c_str());
        return 1;
    }
    return static_cast<int>(result);
}
