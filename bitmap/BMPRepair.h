#pragma once

#include <functional>

#include "platform/Streams.h"

// Loads BMP data through `load` (the plain BMP reader), working round three kinds of faulty file
// that the plain reader refuses or misreads:
// - a header declaring 200 or 224 colours (in both biClrUsed and biClrImportant) over a file that
//   carries a full 256-entry colour table: the surplus entries are cut out before loading;
// - an 8-bit picture 2080 pixels wide whose biSizeImage is not width x height: biSizeImage is
//   corrected before loading;
// - a file that fails to load otherwise: it is loaded once more without its last two bytes.
// Repaired copies are built in memory; `stream` itself is only read. Errors from `load` reach the
// caller as they are.
void LoadBmpWithRepairs(TStream& stream, const std::function<void(TStream&)>& load);
