#include <gtest/gtest.h>

#include "OnlineTestSupport.h"
#include "app/Constants.h"
#include "online/WelcomeAuthentication.h"

namespace {

using onlinetest::PeerTest;

class Handshake : public PeerTest {};

TEST_F(Handshake, OpenGateLetsTheGameGoOn) {
  WelcomeAuthentication();
  EXPECT_TRUE(BoxTexts().empty());
  auto requests = Requests("WelcomeGate");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["plaintext"].str(), "appid?" + kAppId);
}

TEST_F(Handshake, ClosedGateEndsTheGameWithTheNotice) {
  ASSERT_TRUE(peer_->Gate(false, "closed for tests"));
  EXPECT_GAME_END(WelcomeAuthentication(), 1,
                  "ErrorCode:9113 .*WelcomeAuthentication  closed for tests");
}

}  // namespace
