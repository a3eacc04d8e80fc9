#include <malloc.h>

#include "kit/KitCore.h"

// glibc's trim goes through every arena and drops the pages of its free
// chunks, not only the top of the main heap: a few milliseconds behind a fade.
void KitReturnFreedMemory() { malloc_trim(0); }
