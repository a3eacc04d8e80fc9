#include <gtest/gtest.h>

#include <string>

#include "OnlineTestSupport.h"
#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "online/ApiEnvelope.h"
#include "online/HttpRequest.h"
#include "online/MaintenancePage.h"
#include "online/NameValidityCheck.h"

namespace {

using onlinetest::PeerTest;
using onlinetest::ScopedEnv;
using testpeer::Json;

const char kRetryText[] = "ErrorCode:6002\nネットワークエラーが発生しました。リトライしますか？";

int CountBoxes(const std::vector<std::string>& texts, const std::string& start) {
  int n = 0;
  for (const std::string& t : texts) n += t.rfind(start, 0) == 0 ? 1 : 0;
  return n;
}

bool PollFinished(HttpRequest& request, int* polls) {
  for (int i = 0; i < 30000; ++i) {
    ++*polls;
    if (request.Poll()) return true;
    ::usleep(1000);
  }
  return false;
}

class HttpRequestPeer : public PeerTest {};

TEST_F(HttpRequestPeer, FormBodyTravelsUnescapedWithTheFormContentType) {
  HttpRequest request;
  const std::string body = "value1=ab+c/d==&value2=00ff";
  request.PostForm(kNameValidityUrl, body);
  int polls = 0;
  ASSERT_TRUE(PollFinished(request, &polls));
  EXPECT_TRUE(request.HasResponse());
  EXPECT_EQ(request.Url(), kNameValidityUrl);
  auto sent = Requests("NameValidity");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"].str(), "POST");
  EXPECT_EQ(sent[0]["body"].str(), body);
  EXPECT_EQ(sent[0]["content_type"].str(), "application/x-www-form-urlencoded; charset=utf-8");
}

TEST_F(HttpRequestPeer, DroppedConnectionsAskNineTimesThenStopSilently) {
  ASSERT_TRUE(peer_->Drop("NameValidity", -1));
  HttpRequest request;
  request.PostForm(kNameValidityUrl, "value1=x&value2=y");
  int polls = 0;
  ASSERT_TRUE(PollFinished(request, &polls));
  std::vector<std::string> boxes = BoxTexts();
  EXPECT_EQ(CountBoxes(boxes, kRetryText), 9);
  EXPECT_EQ(boxes.size(), 9u);  // the limit itself shows nothing
  EXPECT_EQ(request.RetryCount(), 10);
  EXPECT_FALSE(request.HasResponse());
  // Every resend carried the same body.
  auto sent = Requests("NameValidity");
  EXPECT_EQ(sent.size(), 10u);
  for (const auto& e : sent) EXPECT_EQ(e["body"].str(), "value1=x&value2=y");
  // Once at the limit, every later failure of the object ends at once.
  KitHarnessClearMessageBoxes();
  request.PostForm(kNameValidityUrl, "value1=x&value2=y");
  ASSERT_TRUE(PollFinished(request, &polls));
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(request.RetryCount(), 11);
}

TEST_F(HttpRequestPeer, AnAnswerStartsTheCountAgain) {
  // One failure before each answer, more often than the limit: every one is
  // asked about, and every request ends with its answer.
  HttpRequest request;
  for (int round = 1; round <= HttpRequest::retryLimit + 1; ++round) {
    ASSERT_TRUE(peer_->Drop("NameValidity", 1));
    request.PostForm(kNameValidityUrl, "value1=x&value2=y");
    bool sawResendPending = false;
    for (int i = 0; i < 30000 && !request.Poll(); ++i) {
      if (request.RetryCount() == 1) sawResendPending = true;
      ::usleep(1000);
    }
    EXPECT_TRUE(sawResendPending) << "round " << round;
    ASSERT_TRUE(request.HasResponse()) << "round " << round;
    EXPECT_EQ(request.RetryCount(), 0);
  }
  EXPECT_EQ(CountBoxes(BoxTexts(), kRetryText), HttpRequest::retryLimit + 1);
}

TEST_F(HttpRequestPeer, ASlowAnswerIsTakenNotAskedForAgain) {
  // An answer well inside the time-out, as from a peer on a busy machine.
  ASSERT_TRUE(peer_->Delay("NameValidity", 4000, 1));
  HttpRequest request;
  request.PostForm(kNameValidityUrl, "value1=x&value2=y");
  int polls = 0;
  ASSERT_TRUE(PollFinished(request, &polls));
  EXPECT_TRUE(request.HasResponse());
  EXPECT_EQ(CountBoxes(BoxTexts(), kRetryText), 0);
  EXPECT_EQ(Requests("NameValidity").size(), 1u);
}

TEST_F(HttpRequestPeer, TimeOutCountsAsAFailedAttempt) {
  // A child with a 10 s idle time-out (the run's connect time-out stays) and
  // an answer held back 30 s: the time-out fires however late the machine
  // lets its timer run, short of 20 s. The retry question is answered No, so
  // no resend depends on a quick peer.
  {
    ScopedEnv idle("LUMAVALE_HTTP_TIMEOUT", "10");
    EXPECT_GAME_END(
        {
          peer_->Delay("NameValidity", 30000, 1);
          KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
          HttpRequest request;
          request.PostForm(kNameValidityUrl, "value1=x&value2=y");
          request.WaitBody();
        },
        1, "ErrorCode:6002 .*boxes: 1\n");
  }
  // The attempt reached the peer: it was the answer's silence that ended it.
  auto sent = Requests("NameValidity");
  ASSERT_EQ(sent.size(), 1u);
  // The peer is still sleeping on it; let it finish, or it would take the
  // answer rules of a later test when it wakes.
  auto pending = [&] {
    for (const Json& e : Requests("NameValidity"))
      if (e["reply"].isNull()) return true;
    return false;
  };
  for (int i = 0; i < 600 && pending(); ++i) ::usleep(100 * 1000);
  EXPECT_FALSE(pending());
}

// A request the peer can open, so its answer rules apply.
std::string ValidNameCheckBody() {
  ApiEnvelope::Plaintext plain(kNameValidityAuth);
  plain.Add("Name", "somebody");
  return ApiEnvelope::AnonymousBody(
      *ApiEnvelope::Seal(plain.Text(), ApiEnvelope::NameCheckKeyText(), true));
}

TEST_F(HttpRequestPeer, AnswerBodyIsCp932Text) {
  ASSERT_TRUE(peer_->Raw("NameValidity", "x_y_0_名前", 200));
  HttpRequest request;
  request.PostForm(kNameValidityUrl, ValidNameCheckBody());
  EXPECT_EQ(request.WaitBody(), "x_y_0_名前");
  EXPECT_EQ(request.StatusCode(), 200);
}

TEST_F(HttpRequestPeer, OtherHttpStatusesAreAnswersForTheCaller) {
  ASSERT_TRUE(peer_->Http("NameValidity", 500, 1));
  HttpRequest request;
  request.PostForm(kNameValidityUrl, "value1=x&value2=y");
  int polls = 0;
  ASSERT_TRUE(PollFinished(request, &polls));
  EXPECT_TRUE(request.HasResponse());
  EXPECT_EQ(request.StatusCode(), 500);
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(HttpRequestPeer, MaintenancePageTextDropsControlCharacters) {
  EXPECT_EQ(MaintenancePageText("a\r\nb\tc\x01\x7f"
                                "d",
                                "text/plain; charset=Shift_JIS"),
            "a\nb cd");
  EXPECT_EQ(MaintenancePageText("\xE5\x90\x8D", "text/plain; charset=utf-8"), "名");
}

TEST_F(HttpRequestPeer, MaintenancePageIsReadUpTo64KiB) {
  std::string page;
  for (int i = 0; page.size() < 100 * 1024; ++i) page += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(peer_->Seed("\"maintenance\": " + testpeer::JsonText(page)));
  const std::string text = FetchMaintenancePage();
  EXPECT_LE(text.size(), HttpRequest::kMaintenancePageLimit);
  EXPECT_GE(text.size(), HttpRequest::kMaintenancePageLimit - 16);
  EXPECT_EQ(text.substr(0, 14), "line 0\nline 1\n");
}

// ---- The game ends -------------------------------------------------------------------

class HttpRequestPeerDeath : public PeerTest {};

TEST_F(HttpRequestPeerDeath, NoToTheRetryQuestionEndsTheGame) {
  EXPECT_GAME_END(
      {
        peer_->Drop("NameValidity", 1);
        KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
        HttpRequest request;
        request.PostForm(kNameValidityUrl, "value1=x&value2=y");
        request.WaitBody();
      },
      1, "ErrorCode:6002 ");
}

TEST_F(HttpRequestPeerDeath, RunningOutOfRetriesEndsTheGameCleanly) {
  EXPECT_GAME_END(
      {
        peer_->Drop("NameValidity", -1);
        HttpRequest request;
        request.PostForm(kNameValidityUrl, "value1=x&value2=y");
        request.WaitBody();
      },
      1, "(ErrorCode:6002 .*){9}ErrorCode:9194 ");
}

TEST_F(HttpRequestPeerDeath, MaintenanceStatusesShowThePageAndEndTheGame) {
  // No retry question comes before the notice: the page is the only box.
  for (int status : {503, 404}) {
    EXPECT_GAME_END(
        {
          peer_->Seed("\"maintenance\": \"back soon\"");
          peer_->Http("NameValidity", status, 1);
          NameValidityCheck("name");
        },
        0, "\\[box [^]]*\\] --- [^ ]* ---  back soon\nboxes: 1\n");
  }
}

TEST_F(HttpRequestPeerDeath, MaintenancePageThatCannotBeFetchedSaysSo) {
  // The page itself answering 503 comes back to the notice, which does not
  // fetch again but says the page cannot be had.
  EXPECT_GAME_END(
      {
        peer_->Http("maintenance", 503, 1);
        peer_->Http("NameValidity", 503, 1);
        NameValidityCheck("name");
      },
      0, "\\[box Error\\]\\] [^\n]*\nboxes: 1\n");
}

}  // namespace
