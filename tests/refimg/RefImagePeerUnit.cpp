// The service peer for the screens that show the service's answers (the
// selection's rankings, the title's account screens). It is started before
// main() only when the run may hold those tests.
#include "support/ServicePeer.cpp"

namespace {

const bool kPeerPrepared = testpeer::ServicePeer::RunMayName({"SelectScreens"}) &&
                           (testpeer::ServicePeer::PrepareProcess(), true);

}  // namespace
