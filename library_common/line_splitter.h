// An adapter's text output cut into lines (and prompts, for an adapter that
// prints one when it is ready for the next command). A line ends with CR,
// LF, or both in either order; blank lines are skipped. Bytes arrive in
// pieces of any size: a line may be split over several reads, and one read
// may carry several lines and a prompt. Pure: no descriptor, no clock, no
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zarlib {

struct TextLine {
    enum Kind { Line, Prompt } kind = Line;
    // A line's text without its ending and without leading or trailing
    // spaces (a tab counts as one); never empty. Empty for a prompt.
    std::string text;
    // The line ran past the splitter's longest line: what followed was
    // dropped.
    bool overlong = false;
    // The time given with the bytes that completed it.
    double seconds = 0.0;
};

class LineSplitter {
public:
    // A line keeps at most maxLineLength characters. prompt is the
    // character that stands for the adapter's prompt, '\0' for none.
    explicit LineSplitter(std::size_t maxLineLength, char prompt = '\0')
        : maxLineLength_(maxLineLength), prompt_(prompt) {}

    // Takes the next bytes, received at the given time, and appends what
    // they complete to out. Bytes that are not printable text (NUL, other
    // control characters, bytes above 0x7E) are dropped and counted.
    void Feed(const char* bytes, std::size_t size, double seconds, std::vector<TextLine>& out);
    // The text of a line not ended yet.
    const std::string& Partial() const { return current_; }
    // Forgets the line not ended yet (the counts stay).
    void Reset();
    // Bytes dropped so far as not text, and characters dropped from
    // overlong lines.
    std::size_t DroppedBytes() const { return dropped_; }
    std::size_t MaxLineLength() const { return maxLineLength_; }

private:
    void endLine(double seconds, std::vector<TextLine>& out);

    const std::size_t maxLineLength_;
    const char prompt_;
    std::string current_;
    bool overlong_ = false;
    std::size_t dropped_ = 0;
};

}  // namespace zarlib
