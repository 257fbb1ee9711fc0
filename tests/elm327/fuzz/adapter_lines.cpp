// The ELM327 library's reading of what an adapter prints: arbitrary bytes
// cut into lines and prompts by the line parser, in pieces of sizes the
// input chooses, and every line read on every protocol. The checks are
// properties of the parser, not a second implementation of it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "elm327/adapter_lines.h"
#include "elm327/line_parser.h"
#include "fuzz/check.h"

namespace {

using elm::AdapterOutput;

std::vector<AdapterOutput> parse(const char* bytes, std::size_t size, std::size_t piece) {
    elm::LineParser parser;
    std::vector<AdapterOutput> out;
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t length = size - at < piece ? size - at : piece;
        // A heap block of exactly the piece: a read past it is a finding.
        std::unique_ptr<char[]> copy(new char[length]);
        for (std::size_t i = 0; i < length; ++i) copy[i] = bytes[at + i];
        parser.Feed(copy.get(), length, static_cast<double>(at), out);
    }
    return out;
}

bool sameOutputs(const std::vector<AdapterOutput>& a, const std::vector<AdapterOutput>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].text != b[i].text || a[i].overlong != b[i].overlong) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the size of the pieces the rest arrives in.
    const std::size_t piece = 1 + data[0] % 17;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    const std::vector<AdapterOutput> whole = parse(bytes, length, length ? length : 1);
    const std::vector<AdapterOutput> pieces = parse(bytes, length, piece);
    // However the bytes are cut into reads, the lines are the same.
    FUZZ_CHECK(sameOutputs(whole, pieces));

    std::size_t prompts = 0, endings = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (bytes[i] == '>') ++prompts;
        if (bytes[i] == '\r' || bytes[i] == '\n') ++endings;
    }
    std::size_t seenPrompts = 0, seenLines = 0;
    for (const AdapterOutput& output : whole) {
        if (output.kind == AdapterOutput::Prompt) {
            ++seenPrompts;
            FUZZ_CHECK(output.text.empty());
            continue;
        }
        ++seenLines;
        // A line is printable text without its ending, trimmed, bounded.
        FUZZ_CHECK(!output.text.empty());
        FUZZ_CHECK(output.text.size() <= elm::LineParser::MaxLineLength);
        FUZZ_CHECK(output.text.front() != ' ' && output.text.back() != ' ');
        for (char c : output.text) FUZZ_CHECK(c >= 0x20 && c <= 0x7E && c != '>');

        // Every protocol reads every line; a message fits the record.
        for (int p = 0; p <= 9; ++p) {
            const auto protocol = static_cast<elm::Protocol>(p);
            const elm::ClassifiedLine line = elm::ClassifyLine(output.text, protocol);
            if (line.kind == elm::LineKind::Frame) FUZZ_CHECK(line.frame.has_value());
            if (!line.frame) continue;
            FUZZ_CHECK(protocol != elm::Protocol::None);
            FUZZ_CHECK(line.frame->dataLength <= 8);
            FUZZ_CHECK(line.frame->can == elm::IsCan(protocol));
            if (line.frame->can && !line.frame->extended) FUZZ_CHECK(line.frame->id <= 0xFFF);
            if (line.frame->extended) FUZZ_CHECK(line.frame->id <= 0x1FFFFFFF);
        }
    }
    // Every '>' is a prompt; no line is more than the line endings and
    // prompts can end (plus the one the input leaves open, which is not
    // handed out).
    FUZZ_CHECK(seenPrompts == prompts);
    FUZZ_CHECK(seenLines <= endings + prompts);
    return 0;
}
