// The exception classes are complete in Errors.h; this unit gives them a home in the library.
#include "platform/Errors.h"
