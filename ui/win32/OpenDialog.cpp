/*
 * Shows the native open-file dialog, owned by the form's window, and passes each filter on as a
 * name and pattern pair.
 */
#include "ui/OpenDialog.h"

#include "ui/win32/ControlImpl.h"
#include "ui/win32/NativeOpenDialog.h"

std::string ChooseFileToOpen(TForm& owner, const std::string& title, const std::string& folder,
                             const std::vector<TFileFilter>& filters) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const TFileFilter& filter : filters) pairs.emplace_back(filter.Name, filter.Pattern);
    return NativeChooseFileToOpen(owner.Native().Window().Handle(), title, folder, pairs);
}
