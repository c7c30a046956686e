// The exception classes are complete in errors.h; this unit gives them a home in the library.
#include "platform/errors.h"
