// Start-up, window, screen flip and the message pump. Implemented in kit/platform.
#pragma once
#include "kit/KitTypes.h"

// Starts the kit: window (hidden until shown), back buffer, fonts, audio,
// file layer. 0 ok, -1 failure. Headless when LUMAVALE_HEADLESS=1 (or the
// harness asked for it): SDL's offscreen/dummy drivers, no window manager.
int KitInit();
int KitEnd();
// Handles pending events. 0 to go on, -1 when the window is gone.
int KitProcessMessages();
// Shows the back buffer (one streaming texture per frame).
int KitScreenFlip();

// Settings that may be given before KitInit.
int KitSetWindowVisible(int visible);
int KitChangeWindowMode(int windowed);
int KitSetWindowIconId(int id);
int KitSetMainWindowText(const char* text);
int KitSetScreenModeResetFlag(int flag);
int KitSetAlwaysRunFlag(int flag);
int KitSetMouseCursorVisible(int visible);
// Uses a Windows .cur file as the window's cursor; a missing file keeps the arrow. 0 ok, -1 failure.
int KitSetWindowCursorFile(const char* path);

// Back-buffer size (the picture). 0 ok, non-zero when the size cannot be made.
int KitSetGraphMode(int w, int h, int colorBits, int refreshRate);
int KitGetGraphMode(int* w, int* h);
// Window client size.
int KitSetWindowSize(int w, int h);
int KitGetWindowSize(int* w, int* h);
// enable: the player may resize; fitScreen: the picture is scaled to the window.
int KitSetWindowSizeChangeEnable(int enable, int fitScreen);
// 0 normal frame, 2 no frame.
int KitSetWindowStyleMode(int mode);
int KitGetWindowFrameWidths(int* left, int* top, int* right, int* bottom);
int KitSetWindowPosition(int x, int y);
// type 0 normal, 1 top, 2 bottom, 3 topmost; activate non-zero brings it forward.
int KitSetWindowZOrder(int type, int activate);
// The display's whole size and mode, also before KitInit; headless runs
// answer with their configured desktop.
int KitGetDesktopState(int* w, int* h, int* colorBits, int* refreshRate);
// The part of the desktop a window may take (without panels and docks), also
// before KitInit; headless runs answer with their configured work area.
int KitGetDesktopWorkArea(int* w, int* h);

struct KitDisplayMode {
  int width, height, colorBits, refreshRate;
};
int KitGetDisplayModeCount(int display);
KitDisplayMode KitGetDisplayMode(int index, int display);

// The native window (an SDL_Window*), or null before KitInit.
void* KitGetMainWindowHandle();
// 1 once the player asked to close the window; clear 1 forgets the request.
int KitGetWindowUserCloseFlag(int clear);
int KitSetActiveStateChangeCallback(void (*callback)(int active, void* user), void* user);
int KitSetDeviceRestoreCallback(void (*callback)(void* user), void* user);
