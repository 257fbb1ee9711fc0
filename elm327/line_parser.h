// The adapter's output cut into lines and prompts. The adapter ends a line
// with CR, often followed by LF (or LF alone, or CR CR); its prompt '>' says
// it is ready for the next command. Bytes arrive in pieces of any size: a
// line may be split over several reads, and one read may carry several
// lines and the prompt. Pure: no descriptor, no clock, no thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace elm {

struct AdapterOutput {
    enum Kind { Line, Prompt } kind = Line;
    // A line's text without its ending and without leading or trailing
    // spaces; never empty. Empty for a prompt.
    std::string text;
    // The line ran past MaxLineLength: what followed was dropped.
    bool overlong = false;
    // The time given with the bytes that completed it.
    double seconds = 0.0;
};

class LineParser {
public:
    // Longer than any line the adapter prints (its buffer holds 512 bytes,
    // the longest message line is under 40 characters).
    static constexpr std::size_t MaxLineLength = 160;

    // Takes the next bytes, received at the given time, and appends what
    // they complete to out. Bytes that are not printable text (NUL, other
    // control characters, bytes above 0x7E) are dropped and counted.
    void Feed(const char* bytes, std::size_t size, double seconds, std::vector<AdapterOutput>& out);
    // The text of a line not ended yet.
    const std::string& Partial() const { return current_; }
    // Forgets the line not ended yet (the counts stay).
    void Reset();
    // Bytes dropped so far as not text, and characters dropped from
    // overlong lines.
    std::size_t DroppedBytes() const { return dropped_; }

private:
    void endLine(double seconds, std::vector<AdapterOutput>& out);

    std::string current_;
    bool overlong_ = false;
    std::size_t dropped_ = 0;
};

}  // namespace elm
