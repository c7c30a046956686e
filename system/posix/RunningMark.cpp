/*
 * Marking the program as running takes no step on POSIX.
 */
#include "system/RunningMark.h"

void MarkProgramRunning() {}
