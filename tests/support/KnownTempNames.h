// The temporaries of the kit's atomic writes named from a list while this
// lives, so a test knows each name before it is made (the last one given
// again once the list is used up).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "kit/internal/AtomicFileCalls.h"

namespace testsupport {

class KnownTempNames {
 public:
  // Each entry is the six characters after the infix.
  explicit KnownTempNames(std::vector<std::string> tails) {
    Tails() = std::move(tails);
    Given() = 0;
    kit::core::SetAtomicTempTails(&Next);
  }
  ~KnownTempNames() { kit::core::SetAtomicTempTails(nullptr); }
  KnownTempNames(const KnownTempNames&) = delete;
  KnownTempNames& operator=(const KnownTempNames&) = delete;

  // How many names were asked for.
  int given() const { return static_cast<int>(Given()); }

 private:
  static std::vector<std::string>& Tails() {
    static std::vector<std::string> tails;
    return tails;
  }
  static size_t& Given() {
    static size_t given = 0;
    return given;
  }
  static std::string Next() {
    const std::vector<std::string>& tails = Tails();
    const size_t at = Given() < tails.size() ? Given() : tails.size() - 1;
    ++Given();
    return tails[at];
  }
};

}  // namespace testsupport
