/*
 * Turns received bytes into finished lines and prompts. Feed gathers printable characters in
 * current_ and calls endLine at a CR, an LF or a prompt character; text without an ending yet
 * stays in current_ for the next Feed.
 */
#include "library_common/line_splitter.h"

namespace zarlib {

void LineSplitter::Feed(const char* bytes, std::size_t size, double seconds, std::vector<TextLine>& out) {
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // For "OK\r\n" the CR emits OK and the LF then finds current_ empty, so the pair gives one
        // line.
        if (c == '\r' || c == '\n') {
            endLine(seconds, out);
        } else if (prompt_ != '\0' && c == static_cast<unsigned char>(prompt_)) {
            // The prompt comes at the start of a line; a prompt after text
            // that was not ended (an adapter that omits the CR) ends it first.
            endLine(seconds, out);
            TextLine prompt;
            prompt.kind = TextLine::Prompt;
            prompt.seconds = seconds;
            out.push_back(std::move(prompt));
        } else if (c == '\t' || (c >= 0x20 && c <= 0x7E)) {
            const char text = c == '\t' ? ' ' : static_cast<char>(c);
            if (current_.empty() && text == ' ') continue;  // leading spaces
            if (current_.size() >= maxLineLength_) {
                // With a limit of 4, ABCDEF comes out as ABCD marked overlong, and dropped_ grows
                // by 2.
                overlong_ = true;
                ++dropped_;
                continue;
            }
            current_.push_back(text);
        } else {
            ++dropped_;
        }
    }
}

void LineSplitter::endLine(double seconds, std::vector<TextLine>& out) {
    while (!current_.empty() && current_.back() == ' ') current_.pop_back();
    if (!current_.empty()) {
        TextLine line;
        line.kind = TextLine::Line;
        line.text = std::move(current_);
        line.overlong = overlong_;
        line.seconds = seconds;
        out.push_back(std::move(line));
    }
    // A moved-from string has no promised content, so it is emptied before the next line gathers.
    current_.clear();
    overlong_ = false;
}

void LineSplitter::Reset() {
    current_.clear();
    overlong_ = false;
}

}  // namespace zarlib
