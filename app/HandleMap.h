// A scene's kit handles (images, fonts, sounds, movies) by the names its
// resource loader gives them.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "kit/KitTypes.h"

using HandleMap = std::map<std::string, KitHandle, std::less<>>;

// The handle stored under `name`; `missing` when there is none.
inline KitHandle FindHandle(const HandleMap& map, std::string_view name,
                            KitHandle missing = kKitNone) {
  auto it = map.find(name);
  return it == map.end() ? missing : it->second;
}
