// The desktop's on-screen keyboard for the text-entry dialog.
#pragma once

// Shows or hides the on-screen keyboard when the desktop is in tablet mode;
// does nothing otherwise. Called when the text-entry dialog opens and again
// when the entry is finished.
void ShowTouchKeyboard();
