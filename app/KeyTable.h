#pragma once

// The form's keys, in one table: each key with its modifiers and the command it gives. The zoom's
// own keys (Ctrl and +, -, 0, 1, the arrows) stay with the zoom, which hands the form the others.

#include <string>
#include <vector>

#include "ui/Keys.h"

enum class TCommand {
    OpenFile,        // the open dialog, in the current file's folder
    NextFile,        // the next file of the product in its folder, at the same view
    PreviousFile,
    BandFromFile,    // the current file again, its band from band_id where the name gives none
    PlayOrPause,     // the loop of the current file's product
    Slower,          // the loop's rate, one step
    Faster,
    TrueColour,      // the scan's true colour, and back
    Enhance,         // an infrared band's enhancements in turn, then back to grey
    NextProduct,     // every product in turn
    CopyReadout,     // the readout's text, after the file's name, onto the clipboard
    MapLines,        // map lines over the view, and off
};

struct TKeyBinding {
    TKey Key;
    TShiftState Modifiers;  // exactly these of Shift, Alt and Ctrl
    TCommand Command;
    const char* Keys;  // as the user reads it
};

const std::vector<TKeyBinding>& KeyTable();

// The command of `key` with the modifiers of `shift`; false when the table has none.
bool CommandOfKey(TKey key, TShiftState shift, TCommand& command);
