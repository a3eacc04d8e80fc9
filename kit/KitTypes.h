// Basic types of the platform layer.
#pragma once
#include <cstdint>

// Names one kit object (image, draw screen, movie, sound, font, file,
// text-entry box). -1 is failure/none, -2 the back buffer or the default font.
// Handle 0 is never handed out; 0 and -1 both mean "nothing" everywhere.
using KitHandle = int32_t;

constexpr KitHandle kKitNone = -1;
constexpr KitHandle kKitBackBuffer = -2;
constexpr KitHandle kKitDefaultFont = -2;

// Handle kinds; the kind lives in the handle's bits 24..30.
enum KitHandleType : int {
  KIT_HANDLE_IMAGE = 1,     // image, draw screen or movie image
  KIT_HANDLE_SOUND = 2,
  KIT_HANDLE_FONT = 3,
  KIT_HANDLE_FILE = 4,
  KIT_HANDLE_KEYINPUT = 5,
  KIT_HANDLE_SEARCH = 6,
};

// 0x00RRGGBB, as made by KitGetColor.
using KitColor = uint32_t;

struct KitRect {
  int left, top, right, bottom;
};

// Windows-compatible message-box styles and answers (the Parts give these numbers).
enum : unsigned {
  KIT_MB_OK = 0x00,
  KIT_MB_OKCANCEL = 0x01,
  KIT_MB_YESNO = 0x04,
  KIT_MB_ICONERROR = 0x10,
  KIT_MB_ICONQUESTION = 0x20,
  KIT_MB_ICONWARNING = 0x30,
  KIT_MB_ICONINFORMATION = 0x40,
};
enum : int {
  KIT_IDOK = 1,
  KIT_IDCANCEL = 2,
  KIT_IDYES = 6,
  KIT_IDNO = 7,
};

// Sound play types.
enum : int {
  KIT_PLAYTYPE_NORMAL = 0,  // waits until the sound ends
  KIT_PLAYTYPE_BACK = 1,    // plays once in the background
  KIT_PLAYTYPE_LOOP = 3,    // loops in the background
};

// Blend modes of KitSetDrawBlendMode.
enum : int {
  KIT_BLEND_NONE = 0,
  KIT_BLEND_ALPHA = 1,
  KIT_BLEND_ADD = 2,
  KIT_BLEND_SUB = 3,
  KIT_BLEND_MUL = 4,
  KIT_BLEND_INVSRC = 10,
  KIT_BLEND_PMA_ALPHA = 17,  // source is premultiplied
  KIT_BLEND_PMA_ADD = 18,
};

// Draw modes of KitSetDrawMode.
enum : int {
  KIT_DRAWMODE_NEAREST = 0,
  KIT_DRAWMODE_BILINEAR = 1,
};

// Font types: bit 0 edge, bits 1.. glyph kind (0x02 1 bit, 0x12 16 levels, 0x22 256 levels).
enum : int {
  KIT_FONTTYPE_NORMAL = 0,
  KIT_FONTTYPE_EDGE = 1,
  KIT_FONTTYPE_AA4 = 18,
  KIT_FONTTYPE_AA4_EDGE = 19,
  KIT_FONTTYPE_AA8 = 34,
  KIT_FONTTYPE_AA8_EDGE = 35,
};

// Sound data types of KitSetCreateSoundDataType.
enum : int {
  KIT_SOUNDDATA_MEMORY = 0,    // decoded into memory at load
  KIT_SOUNDDATA_PRESS = 1,     // kept compressed in memory, decoded while playing
  KIT_SOUNDDATA_STREAM = 2,    // streamed from the file while playing
};

// DirectInput key codes the game uses (all 256 are mapped).
enum : int {
  KIT_KEY_ESCAPE = 0x01,
  KIT_KEY_1 = 0x02,
  KIT_KEY_BACK = 0x0E,
  KIT_KEY_TAB = 0x0F,
  KIT_KEY_R = 0x13,
  KIT_KEY_RETURN = 0x1C,
  KIT_KEY_LCONTROL = 0x1D,
  KIT_KEY_A = 0x1E,
  KIT_KEY_D = 0x20,
  KIT_KEY_F = 0x21,
  KIT_KEY_G = 0x22,
  KIT_KEY_H = 0x23,
  KIT_KEY_J = 0x24,
  KIT_KEY_K = 0x25,
  KIT_KEY_L = 0x26,
  KIT_KEY_LSHIFT = 0x2A,
  KIT_KEY_N = 0x31,
  KIT_KEY_M = 0x32,
  KIT_KEY_RSHIFT = 0x36,
  KIT_KEY_SPACE = 0x39,
  KIT_KEY_F1 = 0x3B,
  KIT_KEY_F2 = 0x3C,
  KIT_KEY_F6 = 0x40,
  KIT_KEY_F7 = 0x41,
  KIT_KEY_F10 = 0x44,
  KIT_KEY_F11 = 0x57,
  KIT_KEY_F12 = 0x58,
  KIT_KEY_UP = 0xC8,
  KIT_KEY_LEFT = 0xCB,
  KIT_KEY_RIGHT = 0xCD,
  KIT_KEY_DOWN = 0xD0,
};
