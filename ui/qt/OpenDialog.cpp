/*
 * Asks the user for one existing file with Qt's file dialog and gives its path, or an empty string
 * when none is chosen.
 */
#include "ui/OpenDialog.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include "ui/qt/QtNative.h"

std::string ChooseFileToOpen(TForm& owner, const std::string& title, const std::string& folder,
                             const std::vector<TFileFilter>& filters) {
    // The folder is read as a local file name, and the chosen path goes back the same way, rather
    // than as UTF-8 like ToQt.
    QFileDialog dialog(QtWidget(owner), ToQt(title), QFile::decodeName(QByteArray::fromStdString(folder)));
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    QStringList names;
    // Each filter shows as its name with the pattern in brackets: "Bitmaps" with "*.bmp" gives
    // "Bitmaps (*.bmp)", from which Qt reads the pattern.
    for (const TFileFilter& filter : filters) names << ToQt(filter.Name + " (" + filter.Pattern + ")");
    dialog.setNameFilters(names);
    // Cancelling, or a dialog that selects nothing, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}
