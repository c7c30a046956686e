/*
 * Puts text on the system clipboard through Qt.
 */
#include "ui/qt/QtNative.h"

#include <QClipboard>
#include <QGuiApplication>

bool SetClipboardText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // False only when Qt gives no clipboard; otherwise the text is set and true returned.
    if (!clipboard) return false;
    clipboard->setText(ToQt(text));
    return true;
}
