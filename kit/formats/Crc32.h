// CRC-32 (reflected, polynomial 0xEDB88320), as the archive keys use it.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t Crc32(const void* data, size_t length);
