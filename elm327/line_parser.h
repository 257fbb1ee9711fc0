// The adapter's output cut into lines and prompts: the kit's line splitter
// with the adapter's prompt '>'. The adapter ends a line with CR, often
// followed by LF (or LF alone, or CR CR); its prompt says it is ready for
// the next command.
#pragma once

#include <cstddef>

#include "library_common/line_splitter.h"

namespace elm {

using AdapterOutput = zarlib::TextLine;

class LineParser : public zarlib::LineSplitter {
public:
    // Longer than any line the adapter prints (its buffer holds 512 bytes,
    // the longest message line is under 40 characters).
    static constexpr std::size_t MaxLineLength = 160;

    LineParser() : zarlib::LineSplitter(MaxLineLength, '>') {}
};

}  // namespace elm
