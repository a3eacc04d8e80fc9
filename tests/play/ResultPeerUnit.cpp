// The service peer for the tests of the change to the result (the score
// registration and the account save talk to it). It is started before main()
// only when the run may hold those tests: without a test filter, with one that
// only excludes tests, or with one naming them; other runs start no peer.
#include <fstream>
#include <iterator>
#include <string>

#include "support/ServicePeer.cpp"

namespace {

bool RunMayNeedPeer() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    const std::string arg = all.substr(start, end - start);
    if (arg.rfind("--gtest_filter=", 0) == 0) {
      // Only a filter that names tests of its own and none of these needs no peer.
      const std::string filter = arg.substr(15);
      return filter.empty() || filter[0] == '-' || filter.find("ResultPeer") != std::string::npos;
    }
    start = end + 1;
  }
  return true;
}

const bool kPeerPrepared = RunMayNeedPeer() && (testpeer::ServicePeer::PrepareProcess(), true);

}  // namespace
