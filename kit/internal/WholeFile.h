// Whole files read for the kit's own loaders, which free them on another
// thread (or keep them with a sound): KitFileReadAll and KitFileReadWhole
// (kit/KitFile.h) into bytes that get a mapping of their own once large.
#pragma once
#include "kit/KitTypes.h"
#include "kit/internal/LargeBlock.h"

namespace kit {

bool ReadAllLarge(const char* path, LargeBytes& out);
bool ReadWholeLarge(KitHandle file, LargeBytes& out);

}  // namespace kit
