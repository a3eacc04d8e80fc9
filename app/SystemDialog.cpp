// System's in-game dialogs: opening them, their input, and the connecting animation.
#include <algorithm>
#include <utility>

#include "app/GraphExpansion.h"
#include "app/InputManager.h"
#include "app/System.h"
#include "app/TouchKeyboard.h"
#include "kit/Kit.h"

namespace {

// The same codes serve as touch area ids: UpdateDialogInput passes left and right to GetTouchHold
// as well as to GetKey.
constexpr int kKeyEnter = KIT_KEY_RETURN;
constexpr int kKeyLeft = KIT_KEY_LEFT;
constexpr int kKeyRight = KIT_KEY_RIGHT;

}  // namespace

// The text must not be empty, because a non-empty message is what marks the dialog as open; with
// an empty one TakeDialogResult would return the preset choice at once. With no button text, no
// path in UpdateDialogInput closes the dialog.
void System::ShowDialog(std::string text, std::string firstText, std::string secondText,
                        bool selectSecond) {
  Singleton<InputManager>::get()->mode = kInputModeSystem;
  choice = kChoiceFirst;
  inputDialog = false;
  message = std::move(text);
  firstButtonText = std::move(firstText);
  secondButtonText = std::move(secondText);
  // Reset at each opening, so a caller that wants other button pictures has to set them after this
  // call.
  buttonImages = defaultButtonImages;
  if (selectSecond) choice = kChoiceSecond;
}

void System::ShowInputDialog(std::string text, KitHandle input) {
  Singleton<InputManager>::get()->mode = kInputModeSystem;
  inputDialog = true;
  // Already the final answer, but TakeDialogResult holds it back until CloseDialog empties the
  // message.
  choice = kChoiceInput;
  message = std::move(text);
  keyInput = input;
  KitSetActiveKeyInput(input);
  ShowTouchKeyboard();
}

void System::ShowConnecting(bool on) {
  connecting = on;
  // The flag above is kept even when there is no effects object to show the animation.
  if (!effects) return;
  if (on) {
    effects->SetEffect(2, 960, 0, connectingFrames, 1.0, true);
  } else {
    effects->ClearEffects(2);
  }
}

// For a one-button dialog the calls give 0 while it is open, then 1 once, then -1.
int System::TakeDialogResult() {
  if (!message.empty()) return 0;
  const int result = choice;
  choice = -1;
  return result;
}

// Leaves choice as it is, so callers must set the answer before closing.
void System::CloseDialog() {
  KitPlaySound(decideSound, KIT_PLAYTYPE_BACK, 1);
  message.clear();
  InputManager* input = Singleton<InputManager>::get();
  input->RemoveTouchAreas(kScopeSystem);
  // A key still held must not count as a new press in the scene that reads the answer.
  std::fill(input->keyHold.begin(), input->keyHold.end(), 2);
  input->clickButton = 0;
  input->mode = kInputModeAll;
}

void System::UpdateDialogInput() {
  InputManager* input = Singleton<InputManager>::get();
  if (inputDialog) {
    if (KitCheckKeyInput(keyInput) == 1) {
      CloseDialog();
      ShowTouchKeyboard();
    }
    return;
  }

  const bool oneOrMore = !firstButtonText.empty();
  const bool two = oneOrMore && !secondButtonText.empty();
  const bool one = oneOrMore && secondButtonText.empty();

  // A tap on the touch area of the selected button confirms it.
  bool confirm = false;
  // Compared with the choice as it stood before the arrow keys below: with 2 selected, a tap on
  // the left area confirms nothing here.
  if (input->GetTouchHold(kKeyLeft, kScopeSystem) == 1 && choice == kChoiceFirst) confirm = true;
  if (input->GetTouchHold(kKeyRight, kScopeSystem) == 1 && choice == kChoiceSecond) confirm = true;

  if (two) {
    if (input->GetKey(kKeyLeft, kScopeSystem) == 1) {
      KitPlaySound(selectSound, KIT_PLAYTYPE_BACK, 1);
      choice = kChoiceFirst;
    }
    if (input->GetKey(kKeyRight, kScopeSystem) == 1) {
      KitPlaySound(selectSound, KIT_PLAYTYPE_BACK, 1);
      choice = kChoiceSecond;
    }
  }
  // Tested after the arrows, so Left and Enter in one frame answer with the first button.
  if (oneOrMore && (input->GetKey(kKeyEnter, kScopeSystem) == 1 || confirm)) {
    CloseDialog();
    return;
  }
  // The button positions here and below must match those in DrawDialog.
  if (one && input->IsMouseOnGraph(489, 460, buttonImages[0], kScopeSystem)) {
    CloseDialog();
    return;
  }
  if (two) {
    if (input->IsMouseOnGraph(290, 460, buttonImages[0], kScopeSystem)) {
      choice = kChoiceFirst;
      CloseDialog();
    } else if (input->IsMouseOnGraph(692, 460, buttonImages[2], kScopeSystem)) {
      choice = kChoiceSecond;
      CloseDialog();
    }
  }
}
