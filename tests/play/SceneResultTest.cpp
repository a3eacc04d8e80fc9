// The result scene on the sample data: rank and cheer by score, the drum
// roll and its sounds frame by frame, Enter during the roll and in the rating
// phase, the rating change and its blink, the song's link, the way back to
// selection; and a headless run from an auto play through the real change
// to the result screen, with frame dumps (LUMAVALE_RESULT_DUMP_DIR keeps them).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "PlaySession.h"
#include "app/FontFiles.h"
#include "app/GraphExpansion.h"
#include "frontend/SceneSelect.h"
#include "play/PlaySceneTransitions.h"

namespace {

struct RankCase {
  int score;
  bool autoPlay;
  const char* image;
  const char* cheer;
  bool isD;
};

TEST(ResultRank, BoundariesOfTheRankTable) {
  const RankCase cases[] = {
      {0, false, "rank_d", "seCheer3", true},
      {699999, false, "rank_d", "seCheer3", true},
      {700000, false, "rank_c", "seCheer3", false},
      {799999, false, "rank_c", "seCheer3", false},
      {800000, false, "rank_b", "seCheer2", false},
      {899999, false, "rank_b", "seCheer2", false},
      {900000, false, "rank_a", "seCheer2", false},
      {929999, false, "rank_a", "seCheer2", false},
      {930000, false, "rank_aa", "seCheer2", false},
      {949999, false, "rank_aa", "seCheer2", false},
      {950000, false, "rank_aaa", "seCheer2", false},
      {969999, false, "rank_aaa", "seCheer2", false},
      {970000, false, "rank_s", "seCheer1", false},
      {999999, false, "rank_s", "seCheer1", false},
      {1000000, false, "rank_ss", "seCheer1", false},
      {1006999, false, "rank_ss", "seCheer1", false},
      {1007000, false, "rank_sss", "seCheer1", false},
      {1010000, false, "rank_sss", "seCheer1", false},
      // Auto play is never ranked, whatever it scored.
      {1010000, true, "rank_null", "seCheer1", false},
      {0, true, "rank_null", "seCheer1", false},
  };
  for (const RankCase& c : cases) {
    const ResultRank r = RankOfScore(c.score, c.autoPlay);
    EXPECT_STREQ(r.image, c.image) << c.score << (c.autoPlay ? " auto" : "");
    EXPECT_STREQ(r.cheer, c.cheer) << c.score;
    EXPECT_EQ(r.isD, c.isD) << c.score;
  }
}

class ResultScene : public playtest::PlaySession {
 protected:
  void SetUp() override {
    PlaySession::SetUp();
    if (IsSkipped()) return;
    result_ = Singleton<SceneResult>::get();
    if (!result_->resourcesLoaded) result_->LoadResources();
    KitWaitASyncLoadAll();
    Singleton<System>::get()->state = kSceneResult;
  }
  // The values a play hands over, then the scene entered.
  void Enter(int score, bool autoPlay = false, bool replay = false, double ratingBefore = 12.5,
             int clearState = 1, std::string folder = "sample_three") {
    RankingEntry entry("Tester", folder, "1_Easy.bms", score, clearState, 400, 50, 30, 10, 5, "",
                       4.0, false, false);
    result_->SetPlayResult(entry, autoPlay, replay, "Triad Breeze", 750000, "POP", 0, ratingBefore,
                           "https://lumavale.example/songs/sample_three", 0);
    result_->Enter();
    resultEntered_ = true;
  }
  // One update of the scene with `key` newly pressed on the shared input.
  void Step(int key = 0) {
    InputManager* input = Singleton<InputManager>::get();
    input->keyHold.fill(0);
    if (key) input->keyHold[key] = 1;
    result_->Update();
    input->keyHold.fill(0);
  }
  void StepTo(int counter) {
    while (result_->frameCounter < counter) Step();
  }
  bool Playing(const char* name) {
    return KitCheckSoundPlaying(FindHandle(result_->soundEffects, name)) == 1;
  }

  SceneResult* result_ = nullptr;
};

TEST_F(ResultScene, EnterChoosesTheRankImageCheerAndFont) {
  struct Case {
    int score;
    bool autoPlay;
    const char* image;
    const char* cheer;
  } cases[] = {{699999, false, "rank_d", "seCheer3"},
               {969999, false, "rank_aaa", "seCheer2"},
               {1007000, false, "rank_sss", "seCheer1"},
               {500000, true, "rank_null", "seCheer1"}};
  for (const Case& c : cases) {
    Enter(c.score, c.autoPlay);
    EXPECT_EQ(FindHandle(result_->images, "rank_Draw"),
              FindHandle(result_->images, c.image))
        << c.score;
    EXPECT_EQ(FindHandle(result_->soundEffects, "seCheer_Play"),
              FindHandle(result_->soundEffects, c.cheer));
    EXPECT_EQ(result_->rankIsD, std::string(c.image) == "rank_d");
    EXPECT_EQ(result_->titleFont, FindHandle(result_->fonts, "POP"));
    EXPECT_EQ(result_->phase, 1);
    EXPECT_NE(FindHandle(result_->noticeImages, "notice"), -1);
    result_->Exit();
  }
  // A song without its own notice, or with one that is no image, shows the stand-in; no failure.
  std::filesystem::create_directories(pack_ + "/score/broken_notice");
  std::ofstream(pack_ + "/score/broken_notice/notice.png", std::ios::binary) << "not an image";
  for (const char* song : {"no_such_song", "broken_notice"}) {
    SCOPED_TRACE(song);
    Enter(800000, false, false, 12.5, 1, song);
    KitWaitASyncLoadAll();
    int w = 0, h = 0;
    EXPECT_EQ(KitGetImageSize(FindHandle(result_->noticeImages, "notice"), &w, &h), 0);
    result_->Exit();
  }
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
}

TEST_F(ResultScene, DrumRollFinishCheerAndMusicByFrame) {
  Enter(650000);  // rank D
  StepTo(10);
  EXPECT_FALSE(Playing("seRoll"));
  std::vector<int> rolled;
  Step();  // frame 10
  EXPECT_TRUE(Playing("seRoll"));
  for (int i = 0; i < 20; ++i) {
    Step();
    rolled.push_back(result_->shownScore);
  }
  EXPECT_GT(std::set<int>(rolled.begin(), rolled.end()).size(), 10u);  // random numbers
  StepTo(160);
  Step();  // frame 160: the roll stops, the finish of a D
  EXPECT_FALSE(Playing("seRoll"));
  EXPECT_TRUE(Playing("seRollFinish_D"));
  EXPECT_FALSE(Playing("seRollFinish"));
  Step();  // frame 161: the real numbers
  EXPECT_EQ(result_->shownScore, 650000);
  EXPECT_EQ(result_->shownCounts, (std::array<int32_t, 5>{400, 50, 30, 10, 5}));
  StepTo(185);
  EXPECT_FALSE(Playing("seCheer3"));
  Step();
  EXPECT_TRUE(Playing("seCheer3"));
  StepTo(260);
  EXPECT_FALSE(Playing("bgm"));
  Step();
  EXPECT_TRUE(Playing("bgm"));
}

TEST_F(ResultScene, OtherRanksFinishTheRollWithTheCommonSound) {
  Enter(950000);
  StepTo(161);
  EXPECT_TRUE(Playing("seRollFinish"));
  EXPECT_FALSE(Playing("seRollFinish_D"));
}

TEST_F(ResultScene, EnterDuringTheRollJumpsToItsEndThenToTheRating) {
  Enter(900000);
  StepTo(100);
  Step(SceneResult::kKeyEnter);
  EXPECT_EQ(result_->frameCounter, 160);
  EXPECT_EQ(result_->phase, 1);
  Step();  // the roll stops and the finish sounds
  EXPECT_FALSE(Playing("seRoll"));
  EXPECT_TRUE(Playing("seRollFinish"));
  EXPECT_NE(result_->shownScore, 900000);  // still the last random number
  Step();
  EXPECT_EQ(result_->shownScore, 900000);
  Step(SceneResult::kKeyEnter);  // from frame 160 on: the rating phase, music at once
  EXPECT_EQ(result_->phase, 2);
  EXPECT_EQ(result_->frameCounter, 1);
  EXPECT_TRUE(Playing("bgm"));
  EXPECT_TRUE(Playing("sechoice"));
  EXPECT_EQ(result_->effects->effectSlots[0].size(), 1u);
}

struct RatingCase {
  double after;
  int change;
  int x, y;
  double scale;
  const char* finalSound;
};

TEST_F(ResultScene, RatingChangeBlinksAndShowsTheNewRatingAtFrame75) {
  const RatingCase cases[] = {{13.75, 1, 910, 425, 1.0, "seRating_up"},
                              {12.5, 2, 933, 460, 0.75, "seRating_base"},
                              {11.0, 3, 935, 460, 0.75, "seRating_down"}};
  for (const RatingCase& c : cases) {
    SCOPED_TRACE(c.change);
    Singleton<SaveData>::get()->Rating = c.after;  // what the registration answered
    Enter(900000, false, false, 12.5);
    StepTo(170);
    Step(SceneResult::kKeyEnter);
    ASSERT_EQ(result_->phase, 2);
    EXPECT_EQ(result_->ratingChange, c.change);
    ASSERT_EQ(result_->effects->effectSlots[1].size(), 1u);
    const Effect& mark = *result_->effects->effectSlots[1][0];
    EXPECT_EQ(mark.x, c.x);
    EXPECT_EQ(mark.y, c.y);
    EXPECT_DOUBLE_EQ(mark.scale, c.scale);
    std::vector<int> alpha(80, -1);
    while (result_->frameCounter < 80) {
      const int frame = result_->frameCounter;
      Step();
      alpha[frame] = result_->ratingBlinkAlpha;
      if (frame == 74) {
        EXPECT_DOUBLE_EQ(result_->shownRating, 12.5);
      }
    }
    for (int on : {30, 45, 60, 75}) EXPECT_EQ(alpha[on], 255) << on;
    for (int off : {35, 50, 65}) EXPECT_EQ(alpha[off], 0) << off;
    EXPECT_DOUBLE_EQ(result_->shownRating, c.after);
    EXPECT_TRUE(Playing(c.finalSound));
    result_->Exit();
    result_->effects->Reset();
  }
}

TEST_F(ResultScene, EnterInTheRatingPhaseLeavesFromFrame60) {
  Singleton<SaveData>::get()->Rating = 14.0;
  Enter(900000);
  StepTo(170);
  Step(SceneResult::kKeyEnter);
  StepTo(20);
  Step(SceneResult::kKeyEnter);  // too early: the counter jumps to 60
  EXPECT_EQ(result_->frameCounter, 60);
  EXPECT_FALSE(Singleton<System>::get()->changing);
  Step(SceneResult::kKeyEnter);
  const System* system = Singleton<System>::get();
  EXPECT_TRUE(system->changing);
  EXPECT_EQ(system->nextState, kSceneSelect);
  EXPECT_EQ(system->loader, &ResultToSelectTransition);
}

TEST_F(ResultScene, AutoPlayAndReplayShowNoRatingAndLeaveAtOnce) {
  for (bool autoPlay : {true, false}) {
    ResetSystem();
    Singleton<System>::get()->state = kSceneResult;
    Singleton<SaveData>::get()->Rating = 99.0;
    Enter(1010000, autoPlay, !autoPlay);
    StepTo(170);
    Step(SceneResult::kKeyEnter);
    EXPECT_EQ(result_->ratingChange, 0);
    EXPECT_TRUE(result_->effects->effectSlots[1].empty());
    Step(SceneResult::kKeyEnter);
    EXPECT_EQ(Singleton<System>::get()->nextState, kSceneSelect) << autoPlay;
    EXPECT_DOUBLE_EQ(result_->shownRating, 12.5);
    result_->Exit();
  }
}

TEST_F(ResultScene, LinkOpensOnlyWebAddresses) {
  Enter(900000);
  StepTo(170);
  Step(SceneResult::kKeyEnter);
  const size_t opened = KitHarnessShellOpens().size();
  Step(SceneResult::kKeyLink);
  ASSERT_EQ(KitHarnessShellOpens().size(), opened + 1);
  EXPECT_EQ(KitHarnessShellOpens().back(), "https://lumavale.example/songs/sample_three");
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
  // Anything else in the song's data is never handed to the system: the
  // player hears that the song has no link (and may go on).
  for (const char* link : {"", "file:///etc/passwd", "calc.exe", "http://ok; rm -rf ~"}) {
    SCOPED_TRACE(link);
    KitHarnessClearMessageBoxes();
    result_->songLink = link;
    Step(SceneResult::kKeyLink);
    const auto boxes = KitHarnessMessageBoxes();
    if (std::string(link).rfind("http://", 0) == 0) {
      // A web address, handed over as one argument: nothing in it is run.
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(KitHarnessShellOpens().back(), link);
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("4001"), std::string::npos) << boxes[0].text;
  }
  // No browser comes up: the player is given the address, not told there is no link.
  KitHarnessClearMessageBoxes();
  result_->songLink = "https://lumavale.example/songs/sample_three";
  ::setenv("LUMAVALE_OPEN_COMMAND", "false", 1);
  Step(SceneResult::kKeyLink);
  ::unsetenv("LUMAVALE_OPEN_COMMAND");
  const auto boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.find("4001"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find(result_->songLink), std::string::npos) << boxes[0].text;
}

TEST_F(ResultScene, BackToSelectionReleasesByMemoryMode) {
  // The selection's own loading and entering are its tests' business.
  SceneSelect* select = Singleton<SceneSelect>::get();
  const bool selectLoaded = select->resourcesLoaded;
  select->resourcesLoaded = true;
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    Singleton<Config>::get()->memorymode = mode;
    if (!result_->resourcesLoaded) result_->LoadResources();
    KitWaitASyncLoadAll();
    Enter(900000);
    StepTo(300);  // the music plays
    EXPECT_FALSE(ResultToSelectTransition(true));
    resultEntered_ = false;
    EXPECT_EQ(result_->resourcesLoaded, mode == 3);
    EXPECT_TRUE(result_->noticeImages.empty());
    EXPECT_TRUE(Singleton<InputManager>::get()->touchAreas.empty());
    if (mode == 3) {
      EXPECT_FALSE(Playing("bgm"));
    }
  }
  select->resourcesLoaded = selectLoaded;
}

TEST_F(ResultScene, ChangeToTheResultSendsNothingForAutoPlayAndReplays) {
  for (bool autoPlay : {true, false}) {
    SCOPED_TRACE(autoPlay ? "auto play" : "replay");
    Singleton<Config>::get()->memorymode = 2;
    RankingEntry entry("Tester", "sample_three", "1_Easy.bms", 1010000, 3, 10, 0, 0, 0, 0, "",
                       4.0, false, false);
    result_->SetPlayResult(entry, autoPlay, !autoPlay, "Triad Breeze", 0, "", 0, 12.5, "", 0);
    Singleton<SceneGame>::get()->saveNeeded = false;
    EXPECT_FALSE(GameToResultTransition(true));
    EXPECT_EQ(GameToResultState, 2);  // no registration
    int calls = 1;
    bool done = false;
    while (!done && calls < 20) {
      KitWaitASyncLoadAll();
      done = GameToResultTransition(false);
      ++calls;
    }
    resultEntered_ = true;
    EXPECT_TRUE(done);
    EXPECT_EQ(calls, 3);  // the save step (nothing to save), then the scene is entered
    EXPECT_EQ(result_->phase, 1);
    EXPECT_EQ(result_->frameCounter, 0);
    EXPECT_TRUE(KitHarnessMessageBoxes().empty());
    result_->Exit();
  }
}

TEST_F(ResultScene, LeavingThePlayReleasesItsResourcesInMemoryModeOne) {
  SceneSelect* select = Singleton<SceneSelect>::get();
  const bool selectLoaded = select->resourcesLoaded;
  select->resourcesLoaded = true;
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    Singleton<Config>::get()->memorymode = mode;
    StartPlay("sample_three", "1_Easy.bms", true);
    entered_ = false;
    EXPECT_FALSE(GameToSelectTransition(true));
    EXPECT_EQ(Singleton<SceneGame>::get()->resourcesLoaded, mode != 1);
    EXPECT_FALSE(Singleton<SceneGame>::get()->replayGiven);
  }
  select->resourcesLoaded = selectLoaded;
}

// ---- A headless run: an auto play ends on the result screen -----------------------------------

class ResultHeadlessRun : public playtest::PlaySession {
 protected:
  void SetUp() override {
    PlaySession::SetUp();
    if (IsSkipped()) return;
    if (const char* keep = std::getenv("LUMAVALE_RESULT_DUMP_DIR")) {
      dumps_ = keep;
    } else {
      dumps_ = std::filesystem::path(pack_).parent_path() / "dumps";
    }
    std::filesystem::create_directories(dumps_);
    ASSERT_EQ(RegisterFontFiles(), nullptr) << "a font the kit cannot register";
    Singleton<Config>::get()->Load();
    System* system = Singleton<System>::get();
    system->ApplyWindowMode();
    system->Init();
    ResetSystem();
  }
  void Dump(const std::string& name) {
    KitHarnessDumpFrame(NextFlip(), (dumps_ / (name + ".png")).string());
  }
  // The share of the opaque pixels of `image` (a game path) that the dumped
  // frame `name` shows where the scene draws it, at (x, y) of its 1280x720
  // screen; the frame is the window's picture, maybe scaled.
  double Shows(const std::string& name, const char* image, int x, int y) const {
    const KitHandle frame = KitLoadImage((dumps_ / (name + ".png")).string().c_str(), 0);
    const KitHandle mark = KitLoadImage(image, 0);
    int fw = 0, fh = 0, mw = 0, mh = 0;
    int opaque = 0, same = 0;
    if (KitGetImageSize(frame, &fw, &fh) == 0 && KitGetImageSize(mark, &mw, &mh) == 0) {
      for (int my = 0; my < mh; ++my) {
        for (int mx = 0; mx < mw; ++mx) {
          const uint32_t want = KitGetPixel(mark, mx, my);
          if ((want >> 24) != 0xFF) continue;
          ++opaque;
          const uint32_t got = KitGetPixel(frame, (x + mx) * fw / 1280, (y + my) * fh / 720);
          bool near = true;
          for (int shift : {0, 8, 16}) {
            const int a = static_cast<int>((want >> shift) & 0xFF);
            const int b = static_cast<int>((got >> shift) & 0xFF);
            if (a - b > 40 || b - a > 40) near = false;
          }
          if (near) ++same;
        }
      }
    }
    KitDeleteHandle(frame);
    KitDeleteHandle(mark);
    return opaque > 0 ? static_cast<double>(same) / opaque : 0.0;
  }
  std::filesystem::path dumps_;
};

TEST_F(ResultHeadlessRun, AutoPlayEndsOnTheResultScreen) {
  StartPlay("sample_three", "1_Easy.bms", true);
  SceneGame& game = *Singleton<SceneGame>::get();
  SceneResult& result = *Singleton<SceneResult>::get();
  System& system = *Singleton<System>::get();
  RunUntil([&] { return game.endCounter == 999; }, 4000);
  ASSERT_EQ(game.endCounter, 999);
  EXPECT_EQ(game.clearState, 3);
  EXPECT_EQ(game.countPFantastic, game.tapNoteCount + game.longNoteCount);

  // The change: fade out, the loader (no registration, no save for an auto
  // play), the result entered, fade in.
  int frames = 0;
  while ((system.changing || system.state != kSceneResult) && frames < 400) {
    Frame(true);
    ++frames;
  }
  ASSERT_EQ(system.state, kSceneResult);
  resultEntered_ = true;
  entered_ = false;  // the loader has left the play scene
  EXPECT_EQ(GameToResultState, 3);
  EXPECT_TRUE(result.IsAutoPlay());
  EXPECT_EQ(result.GetScoreEntry().score, 1010000);

  while (result.frameCounter < 80) Frame(true);
  Dump("result_roll");
  Frame(true);
  while (result.frameCounter < 200) Frame(true);
  Dump("result_scores");
  Frame(true);
  // Enter on the next frames: the rating phase.
  KitHarnessKey(NextFlip(), SceneResult::kKeyEnter, true);
  KitHarnessKey(NextFlip() + 2, SceneResult::kKeyEnter, false);
  Frame(true);
  EXPECT_EQ(result.phase, 2);
  // Without a rating change the counter stands at the leaving frame.
  for (int i = 0; i < 40; ++i) Frame(true);
  EXPECT_EQ(result.frameCounter, 61);
  Dump("result_rating");
  Frame(true);
  EXPECT_EQ(result.ratingChange, 0);
  // What the player saw: the auto play's mark at the top right throughout,
  // and the rank of an auto play (none) once the scores have rolled in.
  // (The window's picture is scaled: much of the mark's lettering lands
  // between pixels. Without the mark the spot matches about a fifth.)
  for (const char* frame : {"result_roll", "result_scores", "result_rating"})
    EXPECT_GT(Shows(frame, "data\\image\\result\\autoplay.png", 850, 40), 0.6) << frame;
  EXPECT_GT(Shows("result_scores", "data\\image\\result\\clearrank\\---.png", 790, 440), 0.9);
}

TEST_F(ResultHeadlessRun, PlayedResultWithNewRecordAndRatingUp) {
  System& system = *Singleton<System>::get();
  SceneResult& result = *Singleton<SceneResult>::get();
  result.LoadResources();
  KitWaitASyncLoadAll();
  RankingEntry entry("Tester", "sample_five", "3_Expert.bms", 981234, 2, 612, 101, 17, 0, 0, "",
                     10.0, false, false);
  result.SetPlayResult(entry, false, false, "Long Note Lullaby", 955000, "", 1, 12.5,
                       "https://lumavale.example/songs/sample_five", 2);
  Singleton<SaveData>::get()->Rating = 13.25;
  result.Enter();
  resultEntered_ = true;
  system.state = kSceneResult;
  while (result.frameCounter < 200) Frame(true);
  Dump("played_scores");
  Frame(true);
  KitHarnessKey(NextFlip(), SceneResult::kKeyEnter, true);
  KitHarnessKey(NextFlip() + 2, SceneResult::kKeyEnter, false);
  Frame(true);
  ASSERT_EQ(result.phase, 2);
  while (result.frameCounter < 100) Frame(true);
  Dump("played_rating");
  Frame(true);
  EXPECT_EQ(result.ratingChange, 1);
  EXPECT_DOUBLE_EQ(result.shownRating, 13.25);
}

}  // namespace
