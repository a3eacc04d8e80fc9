/*
 * Shows the outcome of a play in two phases driven by frameCounter. SetPlayResult must fill the
 * fields and the resources must be loaded before Enter, which picks the rank picture and the cheer
 * and resets the counters. In the first phase Update rolls random numbers, then settles on the
 * real score and counts; the Enter key cuts the roll short and later starts the second phase,
 * which compares the old rating with the saved one and reveals the new value. Draw reads this
 * state and changes none of it.
 */
#include "play/SceneResult.h"

#include <string>
#include <utility>

#include "app/DialogHelper.h"
#include "app/GraphEx.h"
#include "app/GraphExpansion.h"
#include "app/InputManager.h"
#include "app/Singleton.h"
#include "app/SoundEx.h"
#include "app/System.h"
#include "app/WebPage.h"
#include "frontend/SceneSelect.h"
#include "kit/Kit.h"
#include "online/SaveData.h"
#include "play/chart/ChartText.h"
#include "play/PlaySceneTransitions.h"

namespace {

constexpr int kDefaultCharSet = -1;
constexpr int kMessageNoLink = 4001;

// The first string is the key that FindHandle and DrawNamed look up, so a renamed key has to
// change there as well; an unknown one simply draws nothing. The background movie is kept here too
// and is played and drawn through the same kind of handle.
constexpr std::pair<const char*, const char*> kImages[] = {
    {"backMovie", "data\\movie\\result\\back.mp4"},
    {"logo", "data\\image\\result\\logo.png"},
    {"window1", "data\\image\\result\\window1.png"},
    {"window2", "data\\image\\result\\window2.png"},
    {"window2_cover", "data\\image\\result\\window2_cover.png"},
    {"score", "data\\image\\result\\score.png"},
    {"infotext", "data\\image\\result\\operation_text_result_1.png"},
    {"infotext_2", "data\\image\\result\\operation_text_result_2.png"},
    {"newrecoad", "data\\image\\result\\newrecoad.png"},
    {"allfantastic", "data\\image\\result\\all_fantastic.png"},
    {"fullcombo", "data\\image\\result\\fullcombo.png"},
    {"rank_sss", "data\\image\\result\\clearrank\\sss.png"},
    {"rank_ss", "data\\image\\result\\clearrank\\ss.png"},
    {"rank_s", "data\\image\\result\\clearrank\\s.png"},
    {"rank_aaa", "data\\image\\result\\clearrank\\aaa.png"},
    {"rank_aa", "data\\image\\result\\clearrank\\aa.png"},
    {"rank_a", "data\\image\\result\\clearrank\\a.png"},
    {"rank_b", "data\\image\\result\\clearrank\\b.png"},
    {"rank_c", "data\\image\\result\\clearrank\\c.png"},
    {"rank_d", "data\\image\\result\\clearrank\\d.png"},
    {"rank_null", "data\\image\\result\\clearrank\\---.png"},
    {"easy", "data\\image\\result\\difficult\\easy.png"},
    {"standard", "data\\image\\result\\difficult\\standard.png"},
    {"expert", "data\\image\\result\\difficult\\expert.png"},
    {"ultimate", "data\\image\\result\\difficult\\ultimate.png"},
    {"rating", "data\\image\\result\\rating.png"},
    {"replay", "data\\image\\result\\replay.png"},
    {"autoplay", "data\\image\\result\\autoplay.png"},
    {"touchGuideResult1", "data\\image\\result\\touch_guide_result_1.png"},
    {"touchGuideResult2", "data\\image\\result\\touch_guide_result_2.png"},
};

// The background music is missing here because LoadResources loads it apart, as kSoundMusic
// instead of kSoundEffect.
constexpr std::pair<const char*, const char*> kSoundEffects[] = {
    {"seRoll", "data\\se\\result\\drum-roll.ogg"},
    {"sechoice", "data\\se\\result\\choice.ogg"},
    {"seRollFinish", "data\\se\\result\\roll-finish.ogg"},
    {"seRollFinish_D", "data\\se\\result\\roll-finish-D.ogg"},
    {"seCheer1", "data\\se\\result\\rankS-SS-SSS.ogg"},
    {"seCheer2", "data\\se\\result\\rankAAA-AA-A-B.ogg"},
    {"seCheer3", "data\\se\\result\\rankC-D.ogg"},
    {"seRating_up", "data\\se\\result\\rating_up.ogg"},
    {"seRating_down", "data\\se\\result\\rating_down.ogg"},
    {"seRating_base", "data\\se\\result\\rating_base.ogg"},
};

// The name is the key in the fonts map and the face is what the system looks up. They differ
// because one face can serve at several sizes, as DSEG7 and DSEG7_35 do.
struct FontSpec {
  const char* name;
  const char* face;
  int size;
  int thick;
  int edge;
};
constexpr FontSpec kFonts[] = {
    {"kiniro", "GN-きんいろサンセリフ", 44, 2, 3}, {"POP", "07ラノベPOP", 36, 2, 3},
    {"DSEG7", "DSEG7 Classic Mini", 64, 7, 5},     {"DSEG7_35", "DSEG7 Classic Mini", 35, 7, 3},
    {"DSEG14", "DSEG14 Classic Mini", 30, 5, 3},
};

// Names that only repeat a handle held under its own name.
constexpr const char* kRankAlias = "rank_Draw";
constexpr const char* kCheerAlias = "seCheer_Play";

// One row of the judgement counts.
struct CountRow {
  const char* label;
  int x;
  int y;
  int r, g, b;
};
// The rows must stay in the order in which UpdateScorePhase fills shownCounts, because DrawCounts
// pairs the two by index.
constexpr CountRow kCountRows[] = {
    {"Perfect Fantastic", 210, 390, 255, 50, 0},
    {"Fantastic", 310, 440, 255, 100, 0},
    {"Great", 350, 490, 0, 200, 255},
    {"Bad", 370, 540, 0, 100, 255},
    {"Miss", 360, 590, 150, 150, 150},
};
constexpr int kCountX = 655;

// Indexed by the chart's difficulty, 0 to 3; Draw checks the range first.
constexpr const char* kDifficultyImages[] = {"easy", "standard", "expert", "ultimate"};

// ChangeToSelect gets the address of this flag, so it has to outlive a single call of
// ResultToSelectTransition.
bool resultToSelectEntered = false;

void DrawNamed(const HandleMap& map, std::string_view name, int x, int y) {
  const KitHandle image = FindHandle(map, name);
  if (image != -1) KitDrawImage(x, y, image, 1);
}

}  // namespace

// The limits rise and each is exclusive, so the first match wins: 699999 is a D, 700000 a C,
// 1000000 an SS and 1007000 an SSS. Auto play is tested first and gets the empty rank whatever its
// score. The last member is true for D alone and selects the other roll-finish sound.
ResultRank RankOfScore(int32_t score, bool autoPlay) {
  if (autoPlay) return {"rank_null", "seCheer1", false};
  if (score < 700000) return {"rank_d", "seCheer3", true};
  if (score < 800000) return {"rank_c", "seCheer3", false};
  if (score < 900000) return {"rank_b", "seCheer2", false};
  if (score < 930000) return {"rank_a", "seCheer2", false};
  if (score < 950000) return {"rank_aa", "seCheer2", false};
  if (score < 970000) return {"rank_aaa", "seCheer2", false};
  if (score < 1000000) return {"rank_s", "seCheer1", false};
  if (score < 1007000) return {"rank_ss", "seCheer1", false};
  return {"rank_sss", "seCheer1", false};
}

SceneResult::SceneResult() = default;
// GraphExpansion is a complete type here, which the unique pointer in effects needs in order to
// delete it.
SceneResult::~SceneResult() = default;

// HandOverToResult calls this before it asks for the scene change, since Enter reads these fields.
// The high score and the rating are the values from before the result, kept to show the old record
// and to tell which way the rating moved.
void SceneResult::SetPlayResult(RankingEntry entry, bool autoPlayArg, bool replayArg,
                                std::string title, int32_t highScoreBefore,
                                std::string titleFontNameArg, int32_t restarts, double ratingBefore,
                                std::string link, int32_t difficultyArg) {
  scoreEntry = std::move(entry);
  autoPlay = autoPlayArg;
  replay = replayArg;
  songTitle = std::move(title);
  previousHighScore = highScoreBefore;
  titleFontName = std::move(titleFontNameArg);
  restartCount = restarts;
  previousRating = ratingBefore;
  songLink = std::move(link);
  difficulty = difficultyArg;
}

// ---- Resources -------------------------------------------------------------------------------

void SceneResult::LoadResources() {
  for (const auto& [name, path] : kImages) images[name] = GraphEx::LoadGraphFile(path, true);
  ratingUpEffect = GraphEx::LoadDividedGraph("result\\up");
  ratingDownEffect = GraphEx::LoadDividedGraph("result\\down");
  ratingStayEffect = GraphEx::LoadDividedGraph("result\\stay");
  ratingFrameEffect = GraphEx::LoadDividedGraph("result\\rating_frame");
  SoundEx* sound = Singleton<SoundEx>::get();
  soundEffects["bgm"] = sound->Load("data\\bgm\\result.ogg", kSoundMusic, 80);
  for (const auto& [name, path] : kSoundEffects)
    soundEffects[name] = sound->Load(path, kSoundEffect, 100);
  for (const FontSpec& f : kFonts) {
    fonts[f.name] = KitCreateFont(f.face, f.size, f.thick, KIT_FONTTYPE_AA8_EDGE, kDefaultCharSet,
                                  f.edge, 0, -1);
  }
  resourcesLoaded = true;
}

// Sounds go back through SoundEx, which loaded them, while fonts and images are deleted by the
// kit. Clearing the maps makes later look-ups fail instead of returning deleted handles.
void SceneResult::ReleaseResources() {
  // The aliases hold handles deleted under their own names.
  images.erase(kRankAlias);
  soundEffects.erase(kCheerAlias);
  for (auto& [name, handle] : fonts) KitDeleteHandle(handle);
  fonts.clear();
  for (auto& [name, handle] : images) KitDeleteHandle(handle);
  images.clear();
  SoundEx* sound = Singleton<SoundEx>::get();
  for (auto& [name, handle] : soundEffects) sound->Delete(handle);
  soundEffects.clear();
  GraphEx::DeleteGraphs(ratingUpEffect);
  GraphEx::DeleteGraphs(ratingDownEffect);
  GraphEx::DeleteGraphs(ratingStayEffect);
  GraphEx::DeleteGraphs(ratingFrameEffect);
  resourcesLoaded = false;
}

// ---- Entering and leaving ---------------------------------------------------------------------

void SceneResult::Enter() {
  // Made on the first visit and then kept; Exit resets it rather than destroying it.
  if (!effects) effects = std::make_unique<GraphExpansion>();

  const ResultRank rank = RankOfScore(scoreEntry.score, autoPlay);
  rankIsD = rank.isD;
  // Draw and UpdateScorePhase use the alias and need not know the rank. The look-up needs the
  // images to be loaded already, and each visit overwrites the alias of the last one.
  images[kRankAlias] = FindHandle(images, rank.image);
  soundEffects[kCheerAlias] = FindHandle(soundEffects, rank.cheer);

  // Every font name other than POP falls back to kiniro.
  titleFont = FindHandle(fonts, titleFontName == "POP" ? "POP" : "kiniro");

  const std::string notice = SongFilePath(scoreEntry.songFolder, "notice.png", "notice");
  KitFileInfo info{};
  const KitHandle search = KitFileFindFirst(notice.c_str(), &info);
  KitHandle noticeImage = -1;
  if (search != -1) {
    // The song's own notice may be anything its maker put there.
    noticeImage = GraphEx::LoadSongGraph(notice, false);
    KitFileFindClose(search);
  }
  // Covers both a song without a notice and a notice that failed to load.
  if (noticeImage == -1)
    noticeImage = GraphEx::LoadGraphFile("data\\image\\result\\notice_404.png", false);
  // Kept apart from images because it belongs to the song: Exit deletes it after each visit, while
  // the images stay until ReleaseResources.
  noticeImages["notice"] = noticeImage;

  frameCounter = 0;
  phase = 1;
  ratingBlinkAlpha = 0;
  // The old rating stays on show until UpdateRatingPhase reaches kRatingShown.
  shownRating = previousRating;
  ratingChange = 0;
  // The first frame must not show the numbers of the previous result.
  shownScore = 0;
  shownCounts.fill(0);
}

// Ends what belongs to this visit and keeps the loaded resources for the next one. The touch areas
// are dropped so that they do not linger into the next scene.
void SceneResult::Exit() {
  if (effects) effects->Reset();
  for (auto& [name, handle] : noticeImages) KitDeleteHandle(handle);
  noticeImages.clear();
  KitStopSound(FindHandle(soundEffects, "bgm"));
  Singleton<InputManager>::get()->ClearTouchAreas();
}

// ---- Update ------------------------------------------------------------------------------------

void SceneResult::PlaySe(std::string_view name, int playType) {
  const KitHandle sound = FindHandle(soundEffects, name);
  if (sound != -1) KitPlaySound(sound, playType, 1);
}

void SceneResult::Update() {
  if (phase == 2) {
    UpdateRatingPhase();
  } else {
    UpdateScorePhase();
  }
}

// Sounds start on exact frame numbers, so the counter must land on each of them once; code that
// moves the counter has to respect that.
void SceneResult::UpdateScorePhase() {
  System* system = Singleton<System>::get();
  InputManager* input = Singleton<InputManager>::get();
  SoundEx* sound = Singleton<SoundEx>::get();
  // This copy stays the frame being handled, even when the key handling below changes
  // frameCounter.
  const int c = frameCounter;

  system->touchGuideImage = FindHandle(images, "touchGuideResult1");
  system->touchGuideFullAlpha = 255;
  // The areas are built anew each frame, so none is left over from the other phase. A touch inside
  // one acts as the key named with it.
  input->ClearTouchAreas();
  input->AddTouchArea(495, 670, 778, 720, kKeyEnter, kScopeNormal);

  if (c == 0) {
    const KitHandle movie = FindHandle(images, "backMovie");
    // The movie handle survives between visits, so it has to be rewound before it plays.
    KitSeekMovie(movie, 0);
    KitPlayMovie(movie, KIT_PLAYTYPE_LOOP, 0);
  } else if (c == kRollStart) {
    sound->Update();
    PlaySe("seRoll", KIT_PLAYTYPE_LOOP);
  } else if (c == kRollEnd) {
    KitStopSound(FindHandle(soundEffects, "seRoll"));
    sound->Update();
    PlaySe(rankIsD ? "seRollFinish_D" : "seRollFinish", KIT_PLAYTYPE_BACK);
  } else if (c == kCheerFrame) {
    PlaySe(kCheerAlias, KIT_PLAYTYPE_BACK);
    sound->Update();
  } else if (c == kMusicFrame) {
    PlaySe("bgm", KIT_PLAYTYPE_LOOP);
    sound->Update();
  } else {
    sound->Update();
    // The frames with a sound of their own take the branches above and leave the shown numbers
    // alone. The other frames from the end of the roll on write the real values again and again,
    // so no single frame has to do it.
    if (c >= kRollEnd) {
      shownScore = scoreEntry.score;
      shownCounts = {scoreEntry.pFantastic, scoreEntry.fantastic, scoreEntry.great, scoreEntry.bad,
                     scoreEntry.miss};
    } else {
      // The limits fit the drawn widths: seven digits for the score, three for a count.
      shownScore = KitGetRand(1999999);
      for (int32_t& count : shownCounts) count = KitGetRand(999);
    }
  }

  if (input->GetKey(kKeyEnter, kScopeNormal) == 1) {
    if (c < kRollEnd) {
      // The increment at the end of this method turns this into kRollEnd, so the next pass stops
      // the drum roll and plays the finish. Setting kRollEnd itself would step over that frame and
      // leave the roll looping.
      frameCounter = kRollEnd - 1;
    } else {
      StartRatingPhase(c);
    }
  }
  // The limit keeps the counter from overflowing when the screen is left open. After
  // StartRatingPhase has set it to 0, this makes the rating phase begin at frame 1.
  if (frameCounter < kMaxFrameCounter) ++frameCounter;
}

void SceneResult::StartRatingPhase(int c) {
  SoundEx* sound = Singleton<SoundEx>::get();
  // Leaving before kMusicFrame would skip the frame that starts the music, so it starts here. From
  // that frame on it is already playing.
  if (c < kMusicFrame) {
    PlaySe("bgm", KIT_PLAYTYPE_LOOP);
    sound->Update();
  }
  frameCounter = 0;
  phase = 2;
  PlaySe("sechoice", KIT_PLAYTYPE_BACK);
  sound->Update();
  // Slot 0 holds the rating frame and slot 1 the arrow for the change, so Draw can show the first
  // at once and hold back the second.
  effects->SetEffect(0, 730, 410, ratingFrameEffect, 1.0, true);
  ratingChange = 0;
  // Auto play and playback are not recorded, so the change stays 0, which the update and the
  // drawing take as nothing to compare.
  if (autoPlay || replay) return;
  const double rating = Singleton<SaveData>::get()->Rating;
  if (rating > previousRating) {
    ratingChange = 1;
    effects->SetEffect(1, 910, 425, ratingUpEffect, 1.0, true);
  } else if (rating == previousRating) {
    // Exact comparison of doubles works here because previousRating was copied from the same
    // SaveData field; a rating that has not changed is equal bit for bit.
    ratingChange = 2;
    effects->SetEffect(1, 933, 460, ratingStayEffect, 0.75, true);
  } else {
    ratingChange = 3;
    effects->SetEffect(1, 935, 460, ratingDownEffect, 0.75, true);
  }
}

void SceneResult::UpdateRatingPhase() {
  System* system = Singleton<System>::get();
  InputManager* input = Singleton<InputManager>::get();
  SoundEx* sound = Singleton<SoundEx>::get();

  system->touchGuideImage = FindHandle(images, "touchGuideResult2");
  system->touchGuideFullAlpha = 255;
  input->ClearTouchAreas();
  input->AddTouchArea(183, 670, 496, 720, kKeyLink, kScopeNormal);
  input->AddTouchArea(781, 670, 1098, 720, kKeyEnter, kScopeNormal);

  if (ratingChange != 0) {
    const int c = frameCounter;
    // The old rating flashes three times for five frames each: on at 30, 45 and 60, off at 35, 50
    // and 65. At kRatingShown the new value replaces it and stays lit.
    if (c == 30 || c == 45 || c == 60) {
      PlaySe("seRating_base", KIT_PLAYTYPE_BACK);
      sound->Update();
      ratingBlinkAlpha = 255;
    } else if (c == 35 || c == 50 || c == 65) {
      ratingBlinkAlpha = 0;
    } else if (c == kRatingShown) {
      ratingBlinkAlpha = 255;
      shownRating = Singleton<SaveData>::get()->Rating;
      PlaySe(ratingChange == 1   ? "seRating_up"
             : ratingChange == 2 ? "seRating_base"
                                 : "seRating_down",
             KIT_PLAYTYPE_BACK);
      sound->Update();
    } else {
      sound->Update();
    }
  } else {
    // With no change to reveal there is nothing to wait for, so the first press of Enter already
    // leaves.
    frameCounter = kLeaveFrame;
  }

  if (input->GetKey(kKeyLink, kScopeNormal) == 1) OpenSongLink();

  if (input->GetKey(kKeyEnter, kScopeNormal) == 1) {
    system->touchGuideFullAlpha = 255;
    input->ClearTouchAreas();
    if (frameCounter >= kLeaveFrame) {
      system->ChangeScene(kSceneSelect, ResultToSelectTransition);
    } else {
      // An early press skips the animation instead of leaving. The increment below turns this into
      // kLeaveFrame, so the next press changes the scene.
      frameCounter = kLeaveFrame - 1;
    }
  }
  if (frameCounter < kMaxFrameCounter) ++frameCounter;
}

void SceneResult::OpenSongLink() {
  // The link comes from the song's data: only a web address is opened, by the
  // desktop's opener and never through a shell.
  const int opened = songLink.empty() ? -1 : OpenWebPage(songLink);
  if (opened != -1) return;  // opened, or the player was told no browser came up
  // A missing link and a refused one bring up the same message for the player; the log line tells
  // them apart.
  if (!songLink.empty()) KitLogAdd("result: the song's link is no web address; not opened\n");
  DialogHelper::ShowMessageByCode(kMessageNoLink);
}

// ---- Drawing ------------------------------------------------------------------------------------

void SceneResult::Draw() {
  const int c = frameCounter;
  const KitColor white = KitGetColor(255, 255, 255);

  DrawNamed(images, "backMovie", 0, 0);
  DrawNamed(images, "window1", 179, 60);
  DrawNamed(images, "window2", 179, 360);
  DrawNamed(images, "logo", 20, 10);
  DrawNamed(images, "score", 240, 220);

  const int titleWidth =
      KitGetStringWidthToFont(songTitle.c_str(), static_cast<int>(songTitle.size()), titleFont);
  // Centred on x = 640: a title 300 wide starts at 490.
  KitDrawStringToFont(640 - titleWidth / 2, 90, songTitle.c_str(), white, titleFont,
                      KitGetColor(0, 60, 200));

  const KitHandle dseg14 = FindHandle(fonts, "DSEG14");
  // A play that sets no record shows dashes. They are one character longer than the seven digits,
  // hence the start further left.
  if (autoPlay || replay) {
    KitDrawFormatStringToFont(570, 160, white, dseg14, "HISCORE --------");
  } else {
    KitDrawFormatStringToFont(590, 160, white, dseg14, "HISCORE %07d", previousHighScore);
  }
  KitDrawFormatStringToFont(600, 225, white, FindHandle(fonts, "DSEG7"), "%07d", shownScore);

  if (autoPlay) DrawNamed(images, "autoplay", 850, 40);
  if (replay) DrawNamed(images, "replay", 850, 40);

  // A difficulty outside 0 to 3 draws no label and must not reach the array.
  if (difficulty >= 0 && difficulty < 4) {
    const KitHandle image = FindHandle(images, kDifficultyImages[difficulty]);
    if (image != -1) KitDrawImageStretched(240, 140, 522, 215, image, 1);
  }

  if (phase != 2) {
    DrawNamed(images, "infotext", 360, 680);
    // The rank and the banners wait for the end of the roll so that they do not give the result
    // away.
    if (c > kRollEnd) {
      // Equalling the old high score is not a new record. The comparison works because
      // previousHighScore is the value handed over with the result, not one read from the save
      // now.
      if (scoreEntry.score > previousHighScore && !autoPlay && !replay)
        DrawNamed(images, "newrecoad", 680, 290);
      DrawNamed(images, kRankAlias, 790, 440);
      // DecideClearState sets 2 for a play without Bad or Miss and 3 when every note was Fantastic
      // or better; its other values show no banner.
      if (scoreEntry.clearState == 2) DrawNamed(images, "fullcombo", 785, 580);
      if (scoreEntry.clearState == 3) DrawNamed(images, "allfantastic", 785, 580);
    }
    DrawCounts();
  } else {
    DrawNamed(images, "infotext_2", 360, 680);
    // Later calls paint over earlier ones, so the frame goes first, beneath the notice and the
    // rating.
    if (effects) effects->DrawEffect(0);
    DrawNamed(noticeImages, "notice", 190, 390);
    DrawNamed(images, "rating", 768, 445);
    DrawRating(c);
  }
}

void SceneResult::DrawCounts() {
  const KitHandle font = FindHandle(fonts, "POP");
  const KitColor edge = KitGetColor(255, 255, 255);
  for (int i = 0; i < 5; ++i) {
    const CountRow& row = kCountRows[i];
    const KitColor colour = KitGetColor(row.r, row.g, row.b);
    KitDrawStringToFont(row.x, row.y, row.label, colour, font, edge);
    // The label and the number are drawn apart so that the numbers line up at kCountX whatever the
    // width of the label. A count of 7 becomes ": 007".
    const std::string count = KitFormatString(": %03d", shownCounts[i]);
    KitDrawStringToFont(kCountX, row.y, count.c_str(), colour, font, edge);
  }
}

void SceneResult::DrawRating(int c) {
  const KitColor white = KitGetColor(255, 255, 255);
  const KitColor edge = KitGetColor(236, 97, 97);
  if (ratingChange == 0) {
    KitDrawStringToFont(850, 525, "変動なし", white, FindHandle(fonts, "kiniro"), edge);
    return;
  }
  // The arrow was set when the phase began but is held back until the new value is out, or it
  // would reveal the direction early.
  if (c > kRatingShown && effects) effects->DrawEffect(1);
  // The blink works through the alpha alone: at 0 the number is drawn but cannot be seen. The mode
  // stays in force for later drawing, so it must be put back afterwards.
  KitSetDrawBlendMode(KIT_BLEND_ALPHA, ratingBlinkAlpha);
  // The width of 5 includes the point, so 9.5 is shown as 09.50 and 12.3 as 12.30.
  const std::string rating = KitFormatString("%05.2f", shownRating);
  KitDrawStringToFont(770, 520, rating.c_str(), white, FindHandle(fonts, "DSEG7_35"), edge);
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
}

// ---- Back to selection -------------------------------------------------------------------------

bool ResultToSelectTransition(bool first) {
  return ChangeToSelect(
      first, Singleton<SceneResult>::get(), [](int mode) { return mode < 3; },
      &resultToSelectEntered);
}
