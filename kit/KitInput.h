// Keyboard, mouse, touch and text entry. Implemented in kit/platform.
// Positions are back-buffer pixels (the window's picture is scaled to it).
#pragma once
#include <string>

#include "kit/KitTypes.h"

// 1 while the key (DirectInput code) is down.
int KitCheckKey(int code);
// Pumps pending events first, then fills 256 bytes: non-zero for each key down.
int KitGetAllKeyStates(char states[256]);
int KitGetMousePosition(int* x, int* y);
// Bits of the held buttons: 1 left, 2 right, 4 middle.
int KitGetMouseButtons();
// Wheel notches since the last reset (forward positive); reset 1 clears them.
int KitGetMouseWheel(int reset);
// Oldest logged button press: 0 and its button bit and position, -1 when the
// log is empty. remove 1 takes it off the log.
int KitGetMouseClickLog(int* button, int* x, int* y, int remove);
// Touch number `index` of those down now: 0 and its position and id, -1 when there is none.
int KitGetTouchPoint(int index, int* x, int* y, int* id, int* device);
int KitGetTouchCount();

// Text entry boxes. maxLength in bytes; singleByteOnly refuses double-byte
// characters; numberOnly takes digits only.
KitHandle KitMakeKeyInput(int maxLength, int cancelValid, int singleByteOnly, int numberOnly);
// Makes the box the one that receives typed text (-1 none).
int KitSetActiveKeyInput(KitHandle input);
KitHandle KitGetActiveKeyInput();
// 0 while editing, 1 finished (Enter), 2 cancelled (Esc, when allowed), -1 bad handle.
int KitCheckKeyInput(KitHandle input);
// Copies the text (CP932) into `buffer` (maxLength + 1 bytes). 0 ok, -1 bad handle.
int KitGetKeyInputString(char* buffer, KitHandle input);
std::string KitGetKeyInputText(KitHandle input);
int KitSetKeyInputString(const char* text, KitHandle input);
// Draws the active entry's text with its cursor at (x, y) in the default font.
int KitDrawKeyInputString(int x, int y, KitHandle input);
// Draws the input mode (such as "半角") at (x, y).
int KitDrawKeyInputModeString(int x, int y);
