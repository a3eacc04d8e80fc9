// Large blocks (decoded images, whole files) are touched page by page when
// first filled; on a virtual machine every 4 KB fault costs tens of
// microseconds. Asked for huge pages, the kernel maps 2 MB at each fault.
#pragma once
#include <cstddef>

namespace kit {

// Asks for huge pages in the whole 2 MB pieces of [p, p + bytes). Only a hint:
// nothing happens where the system gives none, and the contents stay.
void AdviseHugePages(void* p, size_t bytes);

}  // namespace kit
