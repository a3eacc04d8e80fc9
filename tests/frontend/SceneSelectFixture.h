// The selection scene run headless on a copy of the sample data, with the
// service peer behind the rankings and the play-before check: the kit, System
// and the scene are brought up as the game does, and each Frame() is one pass
// of the game's frame loop on the virtual clock, 16667 µs long (the movie and
// the speed panel of the reference pictures go by the clock).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/Config.h"
#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "app/System.h"
#include "frontend/SceneSelect.h"
#include "frontend/SettingWindow.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "online/OnlineTestSupport.h"
#include "online/RankingData.h"
#include "online/SaveData.h"
#include "play/SceneGame.h"
#include "support/DataPack.h"
#include "support/ExactFrames.h"
#include "support/FreshSystem.h"
#include "support/HeadlessKit.h"

namespace selecttest {

using testpeer::Json;

constexpr const char* kAccount = "select01";

// The copy of the data a test runs on; a death test's child removes it on its
// way out (it never reaches TearDown).
inline std::string& CopyRoot() {
  static std::string root;
  return root;
}
inline void RemoveCopy() {
  if (CopyRoot().empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(CopyRoot()).parent_path(), ec);
}
// Exit handler of a death test's child: the boxes shown go to stderr, the copy goes.
inline void CleanExit(int code) {
  onlinetest::PrintBoxesOnExit(code);
  RemoveCopy();
}

class SceneSelectFixture : public onlinetest::PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    if (IsSkipped()) return;
    root_ = CopyOfTestDataPack();
    CopyRoot() = root_;
    folder_ = std::make_unique<ScopedWorkingFolder>(root_);
    temp_ = std::make_unique<apptest::ScopedPrivateTemp>();
    KitSetExitHandler(&apptest::ThrowingExit);

    ASSERT_NO_FATAL_FAILURE(kit_.Start());

    system_ = Singleton<System>::get();
    ResetSystem();
    system_->ApplyWindowMode();
    system_->Init();

    save_ = Singleton<SaveData>::get();
    SeedSession(kAccount, save_);
    save_->UserName = "tester";
    save_->Rating = 12.34;
    save_->tutorialDisplayed = 1;
    save_->playData.clear();

    RankingData* ranking = Singleton<RankingData>::get();
    ranking->listPending = false;
    ranking->detailPending = false;
    ranking->rankings.clear();
    ranking->detailRankings.clear();

    scene_ = Singleton<SceneSelect>::get();
    ResetScene();
    KitWaitASyncLoadAll();
  }

  void TearDown() override {
    if (kit_.started()) {
      if (gameEntered_) {
        SceneGame* game = Singleton<SceneGame>::get();
        game->Exit();
        game->ReleaseResources();
      }
      if (scene_) {
        scene_->Exit();
        scene_->ReleaseResources();
      }
      kit_.Stop();
      ResetSystem();
    }
    KitSetExitHandler(nullptr);
    temp_.reset();
    folder_.reset();
    RemoveCopy();
    CopyRoot().clear();
    PeerTest::TearDown();
  }

  void ResetSystem() { testkit::ResetSystem(kSceneSelect); }

  // The scene as the first entry finds it (the song table survives: it is built once).
  void ResetScene() {
    SceneSelect* s = scene_;
    s->imageTable.clear();
    s->fontTable.clear();
    s->soundTable.clear();
    s->previewSoundTable.clear();
    s->speedPanelEffects.clear();
    s->judgeFrameImages.clear();
    s->resourcesLoaded = false;
    // The handles of an earlier test went with its kit.
    for (SongInfo& info : s->songTable.songInfos) info.jacketImage = 0;
    s->heldJackets.clear();
    s->selectState = kSelectGenre;
    s->genreIndex = 0;
    s->songCursor = 0;
    s->chartIndex = 0;
    s->autoPlayOn = false;
    s->hiSpeedOn = false;
    s->movieOn = true;
    s->previewDelay = 0;
    s->previewState = 0;
    s->previewPath.clear();
    s->speedPanelFrames = 0;
    // A fall long over, as after the title: the first frame starts the next
    // one, wherever the test's clock stands.
    s->speedPreviewBase = KitGetNowMilliseconds() - 60000;
    s->speedPreviewOffset = 0;
    s->returnState = 0;
    s->rankingRow = 0;
    s->tutorialStep = 0;
    s->prePlayStep = 0;
    s->playCheck.SetMode("");
    s->playCheck.done = false;
    s->playCheck.refused = false;
    s->playFolder.clear();
    s->playChartFile.clear();
    s->blinkAlpha = SceneSelect::kBlinkMax;
    s->blinkRising = false;
    s->carouselFrames = 0;
    genreArrowFrames = 0;  // the program-wide swing of the genre arrows
    tutorialByTouch = false;
  }

  // What a loader into the selection does: resources, then the entry once loaded.
  void EnterScene() {
    if (!scene_->resourcesLoaded) scene_->LoadResources();
    KitWaitASyncLoadAll();
    scene_->Enter();
    KitWaitASyncLoadAll();
    WaitRankingList();
    system_->state = kSceneSelect;
  }

  // The ranking list asked for on entry has been answered (each pass waits
  // for the request, however long the peer takes; a resend is a new one).
  void WaitRankingList() {
    RankingData* ranking = Singleton<RankingData>::get();
    for (int i = 0; i < 100 && ranking->listPending; ++i) {
      KitHarnessWaitForWork();
      ranking->Update_Wait();
    }
    ASSERT_FALSE(ranking->listPending);
  }

  // One pass of the game's frame loop.
  void Frame() { RunFrame(system_, testkit::ExactFrames(16667)); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Frames until `done` holds, for up to `limit` frames (each frame waits for
  // the loads and service requests it started: the limit counts the game's
  // frames, never the machine's speed).
  bool FramesUntil(const std::function<bool()>& done, int limit = 3000) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  // A key pressed in the next frame and let go in the one after (two frames run).
  void Tap(int key) {
    const int f = KitHarnessFrameNumber();
    KitHarnessKey(f + 1, key, true);
    KitHarnessKey(f + 2, key, false);
    Frames(2);
  }
  // A key held for `frames` frames from the next one, then let go (frames + 1 run).
  void Hold(int key, int frames) {
    const int f = KitHarnessFrameNumber();
    KitHarnessKey(f + 1, key, true);
    KitHarnessKey(f + 1 + frames, key, false);
    Frames(frames + 1);
  }
  // A touch at a logical point in the next frame, lifted in the one after.
  void Touch(int x, int y) {
    InputManager* input = Singleton<InputManager>::get();
    const int bx = static_cast<int>((x + 0.5) / input->scale) + input->originX;
    const int by = static_cast<int>((y + 0.5) / input->scale) + input->originY;
    const int f = KitHarnessFrameNumber();
    KitHarnessTouch(f + 1, 7, bx, by, true);
    KitHarnessTouch(f + 2, 7, bx, by, false);
    Frames(2);
  }

  // Index of the song kept in `folder`, -1 when there is none.
  int SongIndex(const std::string& folder) const {
    const auto& infos = scene_->songTable.songInfos;
    for (size_t i = 0; i < infos.size(); ++i)
      if (infos[i].folder == folder) return static_cast<int>(i);
    return -1;
  }
  // Puts the cursor on a song of the "ALL Songs" genre.
  void SelectSong(const std::string& folder) {
    scene_->genreIndex = SongTable::kAllSongsGenre;
    const GenreSongList& list = scene_->songTable.genreSongLists[SongTable::kAllSongsGenre];
    for (size_t i = 0; i < list.size(); ++i) {
      if (scene_->songTable.songInfos[list[i].second].folder == folder) {
        scene_->songCursor = static_cast<int>(i);
        return;
      }
    }
    ADD_FAILURE() << "no song " << folder;
  }

  // The work screen's colour at a point of the 1280x720 screen (after the last frame).
  uint32_t Pixel(int x, int y) const {
    return KitGetPixel(system_->workScreen, x, y) & 0xFFFFFFu;
  }

  // Frames saved for a person to look at: LUMAVALE_SELECT_DUMP_DIR keeps them.
  void DumpScreen(const std::string& name) {
    std::string dir = "dumps";
    if (const char* keep = std::getenv("LUMAVALE_SELECT_DUMP_DIR")) dir = keep;
    std::filesystem::create_directories(dir);
    KitSaveImagePng(system_->workScreen, (dir + "/" + name + ".png").c_str());
  }

  // The service takes the next check whatever it names (on its own it refuses a
  // digest other than the one it knows for the song's archive).
  void AcceptNextCheck() { ASSERT_TRUE(peer_->Payload("PlayBeforeCheck", "token-select")); }

  std::vector<std::string> MessageBoxTexts() const {
    std::vector<std::string> texts;
    for (const KitMessageBoxRecord& box : KitHarnessMessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  std::string root_;
  std::unique_ptr<ScopedWorkingFolder> folder_;
  std::unique_ptr<apptest::ScopedPrivateTemp> temp_;
  System* system_ = nullptr;
  SaveData* save_ = nullptr;
  SceneSelect* scene_ = nullptr;
  testkit::HeadlessKit kit_;
  bool gameEntered_ = false;
};

}  // namespace selecttest
