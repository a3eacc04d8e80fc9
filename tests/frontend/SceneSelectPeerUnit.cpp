// The service peer for the selection scene's tests (the rankings and the
// play-before check talk to it). It is started before main() only when the
// run may hold those tests, so the other tests of this program start no peer.
#include "support/ServicePeer.cpp"

namespace {

const bool kPeerPrepared = testpeer::ServicePeer::RunMayName({"SceneSelect"}) &&
                           (testpeer::ServicePeer::PrepareProcess(), true);

}  // namespace
