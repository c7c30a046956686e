#pragma once

// The critical message box the program's errors end in.

#include <string>

// Shows `message` with `detail` (when there is one) beneath it, titled "Skyvane" over the active
// window, and returns once the user has closed it.
void ShowErrorDialog(const std::string& message, const std::string& detail);
