// The service peer for the tests of the change to the result (the score
// registration and the account save talk to it). It is started before main()
// only when the run may hold those tests: without a test filter, with one that
// only excludes tests, or with one naming them; other runs start no peer.
#include "support/ServicePeer.cpp"

namespace {

const bool kPeerPrepared = testpeer::ServicePeer::RunMayName({"ResultPeer"}) &&
                           (testpeer::ServicePeer::PrepareProcess(), true);

}  // namespace
