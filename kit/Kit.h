// The platform layer the game is written against.
#pragma once
#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/KitFont.h"
#include "kit/KitFontData.h"
#include "kit/KitGraphics.h"
#include "kit/KitInput.h"
#include "kit/KitSound.h"
#include "kit/KitTypes.h"
#include "kit/KitWindow.h"
