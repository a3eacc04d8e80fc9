// The archive layer's stream table: the kit's file layer calls it for every
// file operation; files inside kpd archives are served from them, the rest
// falls through to the plain-file operations.
#pragma once
#include "kit/KitFile.h"

const KitStreamTable* ArchiveGetStreamTable();
// Called by the kit's start-up and shut-down. 0 ok, -1 when already done.
int ArchiveInit();
int ArchiveTerminate();

// For tests: the count of files and searches using the archive at
// `archivePath` (-1 when it is not open).
int ArchiveDebugReferenceCount(const char16_t* archivePath);
