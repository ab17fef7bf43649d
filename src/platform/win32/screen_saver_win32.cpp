// screen_saver_win32.cpp -- the screen saver's settings (the music on or off) in the user's
// part of the registry, the box that changes them, and the program's own folder.
#include <windows.h>

#include <cstring>

#include "platform/screen_saver.h"
#include "platform/win32/resource_ids.h"

namespace {

// Keeps one on/off choice as a number in the current user's registry. The dialog procedure fills
// its check box from PlatformSaverSoundOn when the box opens and stores it through SaveSoundOn on
// OK alone, so Cancel leaves the registry as it was. Separately, the process can move its current
// directory to the folder of its own executable.
constexpr const char* kSettingsKey = "Software\\Keldrovan";
constexpr const char* kSoundValue = "ScreenSaverSound";

void SaveSoundOn(bool on) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  DWORD value = on ? 1 : 0;
  RegSetValueExA(key, kSoundValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                 sizeof value);
  RegCloseKey(key);
}

INT_PTR CALLBACK SettingsProc(HWND box, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      CheckDlgButton(box, KELDROVAN_SOUND_ID, PlatformSaverSoundOn() ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        SaveSoundOn(IsDlgButtonChecked(box, KELDROVAN_SOUND_ID) == BST_CHECKED);
        EndDialog(box, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(box, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

// A missing key or value, or one of another type than REG_DWORD, reads as off; a nonzero number
// reads as on.
bool PlatformSaverSoundOn() {
  DWORD value = 0, size = sizeof value;
  return RegGetValueA(HKEY_CURRENT_USER, kSettingsKey, kSoundValue, RRF_RT_REG_DWORD, nullptr,
                      &value, &size) == ERROR_SUCCESS &&
         value != 0;
}

void PlatformShowSaverSettings(uintptr_t ownerWindow) {
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(KELDROVAN_SETTINGS_ID),
                  reinterpret_cast<HWND>(ownerWindow), SettingsProc, 0);
}

void PlatformEnterProgramFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut short, so the current directory stays rather than
  // following a truncated name.
  if (length == 0 || length >= MAX_PATH) return;
  char* slash = std::strrchr(path, '\\');
  if (!slash) return;
  *slash = '\0';
  SetCurrentDirectoryA(path);
}
