/*
 * Cuts a stream of received bytes into trimmed lines and prompts, appended to out in order of
 * arrival. Text gathers in current_ across calls of Feed until CR, LF or '>' makes endLine hand it
 * over, so it does not matter where one read stops and the next begins.
 */
#include "elm327/line_parser.h"

namespace elm {

void LineParser::Feed(const char* bytes, std::size_t size, double seconds, std::vector<AdapterOutput>& out) {
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // CR LF gives one line: the CR ends it, and the LF finds current_ empty and adds nothing.
        if (c == '\r' || c == '\n') {
            endLine(seconds, out);
        } else if (c == '>') {
            // The prompt comes at the start of a line; a prompt after text
            // that was not ended (a clone that omits the CR) ends it first.
            endLine(seconds, out);
            AdapterOutput prompt;
            prompt.kind = AdapterOutput::Prompt;
            prompt.seconds = seconds;
            out.push_back(std::move(prompt));
        } else if (c == '\t' || (c >= 0x20 && c <= 0x7E)) {
            const char text = c == '\t' ? ' ' : static_cast<char>(c);
            if (current_.empty() && text == ' ') continue;  // leading spaces
            // Of 165 characters, 160 are kept, 5 are counted as dropped and the line is marked
            // overlong.
            if (current_.size() >= MaxLineLength) {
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

void LineParser::endLine(double seconds, std::vector<AdapterOutput>& out) {
    while (!current_.empty() && current_.back() == ' ') current_.pop_back();
    if (!current_.empty()) {
        AdapterOutput line;
        line.kind = AdapterOutput::Line;
        line.text = std::move(current_);
        line.overlong = overlong_;
        line.seconds = seconds;
        out.push_back(std::move(line));
    }
    // A moved-from string has no specified content, so it is emptied before the next line begins.
    current_.clear();
    overlong_ = false;
}

void LineParser::Reset() {
    current_.clear();
    overlong_ = false;
}

}  // namespace elm
