#pragma once

// The keyboard as the window pieces report it: the modifier state and the keys the program acts on.
// Both toolkits map their own key codes onto these.

// The modifier keys and mouse buttons held at an event.
enum TShiftStateFlag : unsigned {
    ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32
};
using TShiftState = unsigned;

// The keys the program acts on; every other key is Other. Plus and Minus include the keypad's, the
// digits the keypad's digits; letters are the key, whatever the case or layout's shift gives.
enum class TKey {
    Other, Plus, Equal, Minus, Digit0, Digit1,
    Left, Right, Up, Down, Space, BracketLeft, BracketRight, Comma, Period, Escape,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z
};
