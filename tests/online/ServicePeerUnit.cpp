// The test program's part of the service peer support (tests/support is not
// a program of its own), and the start of the peer before main().
#include "support/ServicePeer.cpp"

namespace {
const bool kPeerPrepared = (testpeer::ServicePeer::PrepareProcess(), true);
}  // namespace
