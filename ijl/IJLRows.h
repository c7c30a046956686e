#pragma once

// Writing a picture whose pixels are never in memory all at once: the rows are asked for one at a
// time, so a caller can make them while the file is being encoded.

#include <cstdint>
#include <functional>

#include "ijl/IJL.h"

// Gives picture row `row` (0 at the top) of DIBWidth x DIBChannels bytes, or null to stop the
// write. Rows are asked for in order, the last one perhaps more than once; each need only stay
// valid until the next call.
using IjlRowSource = std::function<const uint8_t*(uint32_t row)>;

// ijlWrite with the rows taken from `rows`: the record is checked and used as ijlWrite does, except
// that DIBBytes is not read and may be null, and the sign of DIBHeight does not matter. The same
// record and pixels give the same file. A source that stops the write ends it with
// IJL_INVALID_POINTER; as with every failure, no file is left behind.
IJLERR ijlWriteRows(JPEG_CORE_PROPERTIES* jcprops, const IjlRowSource& rows);

// Gives picture row `row` made in `room` (DIBWidth x DIBChannels bytes), or in memory of its own,
// or null to stop the write. Rows may be asked for in any order and by two threads at once, each
// with a room of its own; a row need only stay valid until the same thread asks again.
using IjlRowMaker = std::function<const uint8_t*(uint32_t row, uint8_t* room)>;

// ijlWriteRows with rows from a maker, which lets the library split the encoding across threads.
// The same record and pixels give the same file.
IJLERR ijlWriteMadeRows(JPEG_CORE_PROPERTIES* jcprops, const IjlRowMaker& rows);
