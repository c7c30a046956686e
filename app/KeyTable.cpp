/*
 * Binds keys to commands in one static table, which CommandOfKey searches in order for an exact
 * key and modifier match.
 */
#include "app/KeyTable.h"

const std::vector<TKeyBinding>& KeyTable() {
    // Built once, on the first call; one command may have several keys, as NextFile has Alt+Right
    // and ].
    static const std::vector<TKeyBinding> table = {
        {TKey::O, ssCtrl, TCommand::OpenFile, "Ctrl+O"},
        {TKey::Right, ssAlt, TCommand::NextFile, "Alt+Right"},
        {TKey::BracketRight, 0, TCommand::NextFile, "]"},
        {TKey::Left, ssAlt, TCommand::PreviousFile, "Alt+Left"},
        {TKey::BracketLeft, 0, TCommand::PreviousFile, "["},
        {TKey::B, ssCtrl, TCommand::BandFromFile, "Ctrl+B"},
        {TKey::Space, 0, TCommand::PlayOrPause, "Space"},
        {TKey::Comma, 0, TCommand::Slower, ","},
        {TKey::Period, 0, TCommand::Faster, "."},
        {TKey::T, 0, TCommand::TrueColour, "T"},
        {TKey::E, 0, TCommand::Enhance, "E"},
        {TKey::P, 0, TCommand::NextProduct, "P"},
        {TKey::C, ssCtrl, TCommand::CopyReadout, "Ctrl+C"},
        {TKey::M, 0, TCommand::MapLines, "M"},
    };
    return table;
}

bool CommandOfKey(TKey key, TShiftState shift, TCommand& command) {
    // Other bits of the shift state are dropped, and the rest must equal the binding's:
    // Ctrl+Shift+O gives ssCtrl|ssShift and finds no OpenFile.
    const TShiftState modifiers = shift & (ssShift | ssAlt | ssCtrl);
    for (const TKeyBinding& binding : KeyTable())
        if (binding.Key == key && binding.Modifiers == modifiers) {
            command = binding.Command;
            // The first binding that matches wins.
            return true;
        }
    return false;
}
