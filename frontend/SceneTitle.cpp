// The title scene's life, its main states, the title menu, the menu buttons,
// the drawing and the change to song selection.
#include "frontend/SceneTitle.h"

#include "app/Config.h"
#include "app/DialogHelper.h"
#include "app/GraphEx.h"
#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "app/System.h"
#include "frontend/SceneSelect.h"
#include "kit/Kit.h"

namespace {

constexpr const char* kButtonFolder = "data/image/title/select_button/";
// Each name gives two keys and two files: "start" becomes "start_off" and "start_on", loaded from
// start_off.png and start_on.png. Enter builds the same keys from its own lists of names, so a
// name changed here has to change there too.
constexpr const char* kButtonNames[] = {
    "start",   "account",   "setting",        "end",  "newaccount",
    "login",   "accountsetting", "back",
};

bool titleToSelectEntered = false;

}  // namespace

// ---- TitleButton --------------------------------------------------------------------

TitleButton::TitleButton(int x, int y, KitHandle offImage, KitHandle onImage,
                         KitHandle hoverSound)
    : x(x), y(y), offImage(offImage), onImage(onImage), hoverSound(hoverSound) {}

// Does more than pick an image: it updates the hover state and may start the sound. Both IsClicked
// and Draw call it, so it can run several times a frame, and the hovered flag keeps the sound to
// one play for each time the mouse comes over.
KitHandle TitleButton::GetImage() {
  InputManager* input = Singleton<InputManager>::get();
  input->clickSeen = true;
  bool over = false;
  // The buttons belong to the scenes: nothing hovers during a scene change, a
  // dialog or the settings window.
  const int mode = input->mode;
  if (mode != kInputModeNone && mode != kInputModeSystem && mode != kInputModeSetting) {
    int w = 0, h = 0;
    // When the size cannot be read, over stays false and the button never counts as hovered. Both
    // edges belong to the button: at x = 65 with a width of 300, mouse positions 65 to 365 are
    // inside.
    if (KitGetImageSize(offImage, &w, &h) == 0) {
      over = x <= input->mouseX && input->mouseX <= x + w && y <= input->mouseY &&
             input->mouseY <= y + h;
    }
  }
  if (over) {
    // hovered still holds the answer of the previous call here, so it has to be tested before it
    // is set.
    if (!hovered) KitPlaySound(hoverSound, KIT_PLAYTYPE_BACK, 1);
    hovered = true;
    return onImage;
  }
  hovered = false;
  return highlighted ? onImage : offImage;
}

// The hit test uses the image shown at the moment, and asking for it also refreshes the hover
// state, even in frames without a click.
bool TitleButton::IsClicked() {
  return Singleton<InputManager>::get()->IsMouseOnGraph(x, y, GetImage(), kScopeNormal);
}

void TitleButton::Draw() {
  // Only an unselected button fades. The blend mode is set back after drawing because it would
  // otherwise stay in force for whatever is drawn next.
  if (!highlighted) KitSetDrawBlendMode(KIT_BLEND_ALPHA, static_cast<int>(alpha));
  KitDrawImage(x, y, GetImage(), 1);
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
  // The pulse runs on while the button is selected, so it goes on where it was.
  if (!rising) {
    // From 255 down to 207 in steps of 0.8 takes about 60 draws. The limit is tested before the
    // step, so alpha may pass it by less than 0.8; at the top that is still below 256, and the
    // cast in the drawing cuts it to 255.
    if (alpha > alphaMin) alpha -= alphaStep;
    else rising = true;
  } else {
    if (alphaMax > alpha) alpha += alphaStep;
    else rising = false;
  }
}

// ---- Helpers ------------------------------------------------------------------------

std::string GetKeyInputText(System* system) { return KitGetKeyInputText(system->keyInput); }

SceneTitle::SceneTitle() = default;
SceneTitle::~SceneTitle() = default;

KitHandle SceneTitle::Image(const std::string& name) const { return FindHandle(images, name, 0); }

KitHandle SceneTitle::Sound(const std::string& name) const { return FindHandle(sounds, name, 0); }

void SceneTitle::PlaySe(const std::string& name) const {
  KitPlaySound(Sound(name), KIT_PLAYTYPE_BACK, 1);
}

// accountState and step stay as they are; UpdateTitleMenu sets both before it enters the account
// flows again.
void SceneTitle::BackToTitleMenu() {
  state = kTitleMenu;
  updateState = kUpdateWaitForStart;
}

// ---- Life of the scene -----------------------------------------------------------------

void SceneTitle::LoadResources() {
  // Loading again would overwrite the handles in the maps, so the old ones are released first
  // while they can still be reached.
  if (resourcesLoaded) ReleaseResources();
  images["bg"] = GraphEx::LoadGraphFile("data\\movie\\title\\back.mp4", true);
  images["title"] = GraphEx::LoadGraphFile("data\\image\\title\\title.png", true);
  for (const char* name : kButtonNames) {
    for (const char* suffix : {"_off", "_on"}) {
      const std::string key = std::string(name) + suffix;
      images[key] = GraphEx::LoadGraphFile(kButtonFolder + key + ".png", true);
    }
  }
  images["mirelan"] = GraphEx::LoadGraphFile("data/image/title/mirelan.png", true);

  logoFrames = GraphEx::LoadDividedGraph("title\\mirelan");
  logoEffects.clear();
  // Without frames no effect is made, logoEffects stays empty and Draw shows the still logo from
  // the first frame.
  if (!logoFrames.empty()) {
    logoEffects.push_back(
        std::make_unique<Effect>(kLogoX, kLogoY, logoFrames, kLogoScale, false));
  }
  font = KitCreateFont("07ラノベPOP", 34, 1, KIT_FONTTYPE_AA8_EDGE, -1, 3, 0, -1);

  SoundEx* sound = Singleton<SoundEx>::get();
  sounds["seSelect"] = sound->Load("data\\se\\select\\select.ogg", kSoundEffect, 90);
  sounds["seChoice"] = sound->Load("data\\se\\select\\choice.ogg", kSoundEffect, 90);
  sounds["seChoice2"] = sound->Load("data\\se\\select\\choice2.ogg", kSoundEffect, 90);
  sounds["bgm"] = sound->Load("data\\bgm\\title.ogg", kSoundMusic, 80);
  resourcesLoaded = true;
}

// Needs the handles from LoadResources, because the buttons take copies of them; after a reload
// the rows have to be built again. state is left alone: the first visit has its default, the
// update check, and later ones have the menu set by Exit.
void SceneTitle::Enter() {
  accountState = kAccountCheckLoginKey;
  // Only lowers the flag; the next Update starts the music.
  bgmStarted = false;
  menuCursor = 0;
  accountCursor = 0;
  KitPlayMovie(Image("bg"), 3, 0);

  const KitHandle hover = Sound("seSelect");
  auto row = [&](std::initializer_list<const char*> names) {
    ButtonRow buttons;
    int column = 0;
    for (const char* name : names) {
      // Elements 0 to 3 of the layout are the x values, 4 and 5 the y values. "start" lands at
      // (65, 515) and "end", in column 3, at (1030, 630). A row may hold four names at most, since
      // a fifth would take a y value as its x.
      const int x = buttonLayout[column];
      const int y = column < 3 ? buttonLayout[4] : buttonLayout[5];
      buttons.push_back(std::make_shared<TitleButton>(
          x, y, Image(std::string(name) + "_off"), Image(std::string(name) + "_on"), hover));
      ++column;
    }
    // Matches the cursors, which were set to 0 above.
    buttons.front()->highlighted = true;
    return buttons;
  };
  menuButtons = row({"start", "account", "setting", "end"});
  accountButtons = row({"newaccount", "login", "accountsetting", "back"});
}

void SceneTitle::ReleaseResources() {
  KitDeleteHandle(font);
  font = 0;
  for (auto& [name, handle] : images) KitDeleteHandle(handle);
  images.clear();
  SoundEx* sound = Singleton<SoundEx>::get();
  // Sounds go back through SoundEx, which loaded them, while images and the font are deleted
  // through the kit.
  for (auto& [name, handle] : sounds) sound->Delete(handle);
  sounds.clear();
  // The effects were built on the logo frames, so they go before the frames are deleted.
  logoEffects.clear();
  GraphEx::DeleteGraphs(logoFrames);
  resourcesLoaded = false;
}

// Stops the scene without freeing its images and sounds. It looks up the music and the movie by
// name, so it has to run before ReleaseResources empties the maps.
void SceneTitle::Exit() {
  // Later visits of the title start at its menu: the update check runs once a run.
  state = kTitleMenu;
  accountState = kAccountCheckLoginKey;
  updateState = kUpdateWaitForStart;
  step = 0;
  // An empty row also makes UpdateTitleMenu return at once until Enter has built a new one.
  menuButtons.clear();
  accountButtons.clear();
  KitStopSound(Sound("bgm"));
  // The movie need not go on decoding behind the selection when it stays loaded.
  KitPauseMovie(Image("bg"));
  Singleton<InputManager>::get()->ClearTouchAreas();
}

// ---- Frames -------------------------------------------------------------------------------

void SceneTitle::Update() {
  System* system = Singleton<System>::get();
  // Read once a frame, before any step runs. A step that opens a dialog therefore sees the answer
  // in a later frame at the earliest.
  const int dialogResult = system->TakeDialogResult();
  Singleton<SoundEx>::get()->Update();
  if (!bgmStarted) {
    bgmStarted = true;
    KitPlaySound(Sound("bgm"), KIT_PLAYTYPE_LOOP, 1);
  }
  switch (state) {
    case kTitleUpdateCheck:
      UpdateCheckScreen(dialogResult);
      break;
    case kTitleMenu:
      UpdateTitleMenu();
      break;
    case kTitleAccount:
      UpdateAccount(dialogResult);
      break;
    case kTitleToSelect:
      PlaySe("seChoice2");
      system->ChangeScene(kSceneSelect, &TitleToSelectTransition);
      // Moves on in the same frame, so the sound and the scene change are asked for only once.
      state = kTitleLeaving;
      break;
    default:
      break;
  }
}

void SceneTitle::UpdateTitleMenu() {
  if (menuButtons.size() != 4) return;  // not entered
  InputManager* input = Singleton<InputManager>::get();
  menuButtons[menuCursor]->highlighted = false;
  if (input->GetKey(kKeyRight, kScopeNormal) == 1) {
    PlaySe("seSelect");
    menuCursor = (menuCursor + 1) % 4;
  } else if (input->GetKey(kKeyLeft, kScopeNormal) == 1) {
    PlaySe("seSelect");
    // Adding 3 modulo 4 is one step to the left without a negative value: 0 becomes 3, and 2
    // becomes 1.
    menuCursor = (menuCursor + 3) % 4;
  }
  menuButtons[menuCursor]->highlighted = true;

  bool clicked = false;
  for (int i = 0; i < 4; ++i) {
    if (menuButtons[i]->IsClicked()) {
      // A click moves the cursor as well, so the switch below serves mouse and Enter alike.
      menuCursor = i;
      input->clickButton = 0;
      clicked = true;
    }
  }
  if (input->GetKey(kKeyReturn, kScopeNormal) != 1 && !clicked) return;

  PlaySe("seChoice");
  switch (menuCursor) {
    case 0:  // start: log in first
      state = kTitleAccount;
      accountState = kAccountCheckLoginKey;
      updateState = kUpdateWaitForStart;
      step = 0;
      break;
    // Differs from start only in the first sub-state: the saved login is not tried, and the
    // account menu opens directly.
    case 1:  // account
      state = kTitleAccount;
      accountState = kAccountMenu;
      updateState = kUpdateWaitForStart;
      step = 0;
      break;
    case 2:  // setting
      Singleton<System>::get()->OpenSettingWindow();
      break;
    default:  // end
      DialogHelper::GameExit(0);
  }
  // After "setting" the state is still the menu, and the next UpdateTitleMenu highlights the
  // button at the cursor again.
  for (auto& button : menuButtons) button->highlighted = false;
}

void SceneTitle::Draw() {
  KitDrawImage(0, 0, Image("bg"), 0);
  KitDrawImageStretched(kTitleX1, kTitleY1, kTitleX2, kTitleY2, Image("title"), 1);
  // The still logo takes over in the frame the animation shows its last picture.
  GraphExpansion::DrawEffect(logoEffects);
  if (logoEffects.empty()) {
    KitDrawImageStretched(kLogoX, kLogoY, kLogoX2, kLogoY2, Image("mirelan"), 1);
  }
  switch (state) {
    case kTitleUpdateCheck:
      KitDrawStringToFont(kPushEnterX, kPushEnterY, "～ PUSH  ENTER  KEY ～",
                          KitGetColor(255, 255, 255), font, KitGetColor(0, 0, 0));
      break;
    case kTitleMenu:
      for (auto& button : menuButtons) button->Draw();
      break;
    case kTitleAccount:
      // The other account steps draw nothing here beyond the background, title and logo.
      if (accountState == kAccountMenu) {
        for (auto& button : accountButtons) button->Draw();
      }
      break;
    default:
      break;
  }
}

// ---- The change to selection ----------------------------------------------------------------

bool TitleToSelectTransition(bool first) {
  // Update hands this function to ChangeScene. The flag is passed by address because its value has
  // to outlast a single call.
  return ChangeToSelect(
      first, Singleton<SceneTitle>::get(), [](int mode) { return mode < 3; },
      &titleToSelectEntered);
}
