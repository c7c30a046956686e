#pragma once

#include <string>
#include <vector>

// For the Win32 pieces' suite, which sees the pieces through ui/Widgets.h alone (the
// graphics classes there and the system's headers declare some of the same names): the system's
// side of what it checks.

// Handles every message waiting for this thread, paints included, and returns when none is left.
void HandlePendingMessages();
// Handles messages as they come for `milliseconds`.
void HandleMessagesFor(int milliseconds);

// Presses and lets go of `virtualKey` with Ctrl held, into the window with the keyboard.
void PressWithCtrl(int virtualKey);
// The same with `modifier` (a virtual-key code such as KeyAlt, or 0 for none) held.
void PressWith(int modifier, int virtualKey);

// Drops files named `names` (UTF-8) at (x, y) of `window` (an HWND) as the shell does: a
// WM_DROPFILES carrying their wide names, handled before returning.
void DropFilesOn(void* window, const std::vector<std::string>& names, int x, int y);
// Whether the system hands `window` (an HWND) the files dropped on it.
bool AcceptsFiles(void* window);

// The virtual-key codes the suite presses.
extern const int KeyMinus;
extern const int KeyZero;
extern const int KeyRight;
extern const int KeyBracketRight;
extern const int KeyLetterO;
extern const int KeyControl;
extern const int KeyAlt;

// The pixels `window` (an HWND) shows on the screen now, its client area row by row as 0xRRGGBB.
std::vector<unsigned> ShownPixels(void* window);
