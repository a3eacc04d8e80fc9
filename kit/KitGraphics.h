// Images, draw screens, movies and drawing. Implemented in kit/gfx.
//
// Every image is kept as premultiplied ARGB32. Drawing goes into the current
// draw screen (KitSetDrawScreen; -2 is the back buffer) with the current blend
// mode and parameter, draw brightness and scaling filter:
//   blend 0 (none):  with transparency on, the source is drawn over the
//                    destination by its own alpha; with it off, it is copied.
//   blend 1 (alpha) and 17 (premultiplied alpha), parameter p = 0..255:
//                    out = S * p/255 + D * (1 - Sa * p/255)   (S premultiplied)
//   blend 2 (add):   out = D + S * p/255        blend 3 (sub): out = D - S * p/255
//   blend 4 (mul):   out = D * S / 255          blend 18 (pma add): as 2
// Brightness multiplies the source colour by (r, g, b) / 255 first.
// Details of the compositor in kit/gfx:
//   - Transparency off takes the source as opaque (its alpha is not used).
//   - Add works on all four channels (saturating); sub keeps the destination's alpha.
//   - Mul is the separable multiply of premultiplied pixels: with S' = S * p/255,
//     out = S' * D + S' * (1 - Da) + D * (1 - S'a), which is D * S / 255 for
//     opaque pixels at p = 255; transparent source pixels leave D as it is.
//   - Blend 10 (inverse source) draws the negative of the image by its alpha.
//   - Brightness also colours boxes, lines and the other shapes, and text.
//   - A screen without alpha stays opaque under every mode.
#pragma once
#include <cstdint>

#include "kit/KitTypes.h"

// ---- Loading -----------------------------------------------------------------

// Loads a PNG, JPEG, TIFF, BMP or DDS image, or a movie (.mp4, .ogv, .webm,
// .avi, .mkv) as a movie image that draws its current frame. Background load
// when the asynchronous flag is set. `option` is accepted and not used.
KitHandle KitLoadImage(const char* path, int option);
// Cuts an image into `count` cells of w x h, `across` per row, `down` rows,
// into out[0..count-1]. 0 ok, -1 failure (nothing is stored then).
int KitLoadDivImage(const char* path, int count, int across, int down, int w, int h,
                    KitHandle* out, int option);
// A sub-image sharing the source's pixels.
KitHandle KitDeriveImage(int x, int y, int w, int h, KitHandle source);
// A draw screen; without alpha it is opaque black when cleared.
KitHandle KitMakeScreen(int w, int h, int useAlpha);
int KitGetImageSize(KitHandle image, int* w, int* h);
// Loaded images keep no colour key when the flag is 0 (the game's setting).
int KitSetUseTransColor(int flag);
int KitDeleteAllImages(int logOut);

// ---- Draw target --------------------------------------------------------------

int KitSetDrawScreen(KitHandle screen);
KitHandle KitGetDrawScreen();
// Clears the current draw screen (or a rectangle of it): transparent for a
// screen with alpha, black otherwise. 0 ok, -1 when there is no screen.
int KitClearDrawScreen(const KitRect* rect = nullptr);
// Saves a rectangle of the current draw screen as PNG. 0 ok, -1 failure.
int KitSaveDrawScreenPng(int x1, int y1, int x2, int y2, const char* path, int compression);

// ---- Draw state ----------------------------------------------------------------

int KitSetDrawBlendMode(int mode, int param);
int KitGetDrawBlendMode(int* mode, int* param);
int KitSetDrawBright(int r, int g, int b);
int KitSetDrawMode(int mode);
KitColor KitGetColor(int r, int g, int b);

// ---- Drawing --------------------------------------------------------------------

int KitDrawImage(int x, int y, KitHandle image, int trans);
// x2 < x1 or y2 < y1 mirrors the image; x1 == x2 or y1 == y2 draws nothing.
// Scaled draws sample by KitSetDrawMode; the image's edge pixels are repeated, not faded.
int KitDrawImageStretched(int x1, int y1, int x2, int y2, KitHandle image, int trans);
// Draws the w x h rectangle at (sx, sy) of the image at (dx, dy).
int KitDrawImageRect(int dx, int dy, int sx, int sy, int w, int h, KitHandle image, int trans);
// Draws the image rotated by `angle` radians (clockwise on the screen) and
// scaled around its centre at (cx, cy).
int KitDrawImageRotated(int cx, int cy, double scale, double angle, KitHandle image, int trans);
int KitDrawBox(int x1, int y1, int x2, int y2, KitColor color, int fill);
int KitDrawBoxAA(float x1, float y1, float x2, float y2, KitColor color, int fill, float thickness);
int KitDrawLine(int x1, int y1, int x2, int y2, KitColor color, int thickness = 1);
int KitDrawQuadrangleAA(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, KitColor color, int fill, float thickness);
int KitDrawCircleAA(float x, float y, float r, int posnum, KitColor color, int fill, float thickness);

// ---- Movies (movie images from KitLoadImage) -------------------------------------

// Starts or resumes playback; play type 1 once, 3 loop. `sysPlay` is not used.
int KitPlayMovie(KitHandle movie, int playType, int sysPlay);
int KitPauseMovie(KitHandle movie);
int KitSeekMovie(KitHandle movie, int ms);
int KitTellMovie(KitHandle movie);  // ms, -1 for a bad handle
// 1 playing, 0 stopped or paused, -1 for a bad handle.
int KitGetMovieState(KitHandle movie);
int KitSetMovieSpeed(KitHandle movie, double speed);
int KitSetMovieVolume(int volume, KitHandle movie);

// ---- Inspection (tests and frame dumps) -------------------------------------------

// Premultiplied ARGB of one pixel of an image or screen (-2 the back buffer); 0 outside.
uint32_t KitGetPixel(KitHandle image, int x, int y);
// Saves a whole image or screen as PNG (straight alpha). 0 ok, -1 failure.
int KitSaveImagePng(KitHandle image, const char* path);
