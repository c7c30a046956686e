#pragma once

// The wait cursor over the program's windows: shown from the first Begin to the matching End.

void BeginWaitCursor();
void EndWaitCursor();
bool WaitCursorShown();
