// Font files, kit fonts and text drawing. Implemented in kit/font.
// Texts are CP932; a font draws anti-aliased glyphs with an optional edge.
#pragma once
#include "kit/KitTypes.h"

// Registers a font file (TrueType/OpenType/collection) with the kit, in place
// of the system's private-font registration. Returns the number of faces
// added, 0 when the file is missing or not a font.
int KitAddFontResource(const char* path);
// Tells the kit that the registered fonts changed (face lookups are redone).
int KitBroadcastFontChange();
// Takes a registered font file away again (fonts made from it keep working).
// 1 when it was registered, 0 otherwise.
int KitRemoveFontResource(const char* path);

// Makes a font of a registered face, found by its family name in any language
// of the font's name table ("07ラノベPOP"). face null or "" is the default face;
// size, thick and edgeSize -1 are the defaults (16, 6, 1). fontType is one of
// KIT_FONTTYPE_*; charSet and italic as given. `handle` -1 asks for a new handle.
// A name no registered face has gives the default face (logged). Returns the
// font handle, -1 only when no face at all can be opened.
KitHandle KitCreateFont(const char* face, int size, int thick, int fontType, int charSet,
                        int edgeSize, int italic, KitHandle handle);
// Fonts made while the flag is 1 are meant for blend mode 17; glyphs always reach
// the compositor premultiplied, so they draw the same as other fonts.
int KitSetFontPremulAlphaFlag(int flag);
int KitGetFontPremulAlphaFlag();
// Default font settings used by KitGetStringWidth and KitDrawString, and by font data.
int KitSetFontSize(int size);
int KitSetFontThickness(int thick);
int KitChangeFontType(int fontType);

// Draws CP932 text at (x, y) (top-left of the line, edge included); the edge
// colour is used by edged fonts ("\n" starts a new line). The format variant
// draws the edge of edged fonts black.
int KitDrawStringToFont(int x, int y, const char* text, KitColor color, KitHandle font,
                        KitColor edgeColor = 0);
int KitDrawFormatStringToFont(int x, int y, KitColor color, KitHandle font, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int KitDrawString(int x, int y, const char* text, KitColor color, KitColor edgeColor = 0);
// Width in pixels of the first `length` bytes of the text, as drawn.
int KitGetStringWidthToFont(const char* text, int length, KitHandle font);
int KitGetFormatStringWidthToFont(KitHandle font, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int KitGetStringWidth(const char* text, int length);
int KitGetFontSize(KitHandle font);
// Step from one line to the next: the face's height and the edge above and below.
int KitGetFontLineHeight(KitHandle font);
