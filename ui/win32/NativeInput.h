#pragma once

// The keyboard and mouse state as the window pieces report it, read from the system.

#include <cstdint>

#include "ui/Keys.h"

// The modifier keys and mouse buttons held now, as TShiftState flags (shift 1, alt 2, ctrl 4,
// left 8, right 16, middle 32).
unsigned ShiftStateNow();

// The key a virtual-key code stands for (keypad keys included). `shift` tells plus from equal on
// the key that has both.
TKey KeyOfVirtualKey(uintptr_t virtualKey, bool shift);
