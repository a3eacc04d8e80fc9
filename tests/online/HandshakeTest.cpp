/*
 * Runs WelcomeAuthentication against the test peer and checks what each kind of gate answer leads
 * to. With no rule set, the call returns after a single request and no message box. The other
 * tests first set an answer on peer_, and the call must then end the game with the expected text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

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

TEST_F(Handshake, OtherAnswersEndTheGame) {
  using Case = std::pair<std::function<void()>, const char*>;
  for (auto [rule, regex] : std::vector<Case>{
           {[&] { peer_->Code("WelcomeGate", 2); }, "ErrorCode:9114 .*WelcomeAuthentication "},
           {[&] { peer_->Code("WelcomeGate", 999); }, "ErrorCode:9199 .*WelcomeAuthentication "},
           {[&] { peer_->Code("WelcomeGate", 5); }, "ErrorCode:9195 .*WelcomeAuthentication_5"},
           {[&] { peer_->Payload("WelcomeGate", "hello"); },
            "ErrorCode:9195 .*WelcomeAuthentication_0"},
           // An answer that is not sealed under the request's key and IV.
           {[&] { peer_->Raw("WelcomeGate", "x_y_0"); },
            "ErrorCode:9195 .*WelcomeAuthentication_0"}}) {
    // The rule is set in the same statement as the call, so each answer is in place just before
    // the request it is meant for.
    EXPECT_GAME_END(
        {
          rule();
          WelcomeAuthentication();
        },
        1, regex);
  }
  // A 503 shows the seeded maintenance text as the only box, and the expected end value is 0, not
  // the 1 of the error codes.
  EXPECT_GAME_END(
      {
        peer_->Seed("\"maintenance\": \"later\"");
        peer_->Http("WelcomeGate", 503);
        WelcomeAuthentication();
      },
      0, "---  later\nboxes: 1");
}

}  // namespace
