#include "simulator/replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "library_common/trace_format.h"

namespace zarsim {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;
// A stamp that leaps further ahead than this is a clock step, like one that
// goes back: the frame plays right after the one before.
constexpr std::int64_t longestGapMicroseconds = 24LL * 3600 * 1000000;
// The interface names remembered with their networks.
constexpr std::size_t rememberedNames = 64;

void say(const std::string& text) { std::fprintf(stderr, "qelzar40 (simulated): %s\n", text.c_str()); }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// --- the setting ------------------------------------------------------------------

bool ParseReplaySetting(std::string_view value, ReplaySetting& setting, std::string& problem) {
    setting = ReplaySetting{};
    const std::size_t colon = value.find(':');
    std::string_view list, file = value;
    if (colon != std::string_view::npos) {
        list = value.substr(0, colon);
        file = value.substr(colon + 1);
    }
    if (file.empty()) {
        problem = "no file after the list (LIST:FILE)";
        return false;
    }
    // "loop" among the items; the rest is the list of interfaces.
    std::string interfaces;
    for (std::size_t start = 0; start <= list.size() && !list.empty();) {
        const std::size_t comma = list.find(',', start);
        const std::string_view item =
            trimmed(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (item == "loop") {
            setting.loop = true;
        } else {
            if (!interfaces.empty() || item.empty()) interfaces += ',';
            interfaces += item;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    std::string error;
    if (!zarlib::ParseChannelList(interfaces, setting.channels, error)) {
        problem = error + " (write \":FILE\" for a file name with a ':')";
        return false;
    }
    setting.file = std::string(file);
    return true;
}

std::optional<ReplaySetting> ReplayFromEnvironment() {
    const char* value = std::getenv(ReplayVariable);
    if (!value || !*value) return std::nullopt;
    ReplaySetting setting;
    std::string problem;
    if (ParseReplaySetting(value, setting, problem)) return setting;
    static std::set<std::string> said;
    if (said.insert(value).second)
        say(std::string("ignoring ") + ReplayVariable + "=\"" + value + "\": " + problem + "; the vehicle plays");
    return std::nullopt;
}

// --- reading lines ----------------------------------------------------------------

TraceLineReader::TraceLineReader(int fd) : fd_(fd), chunk_(chunkSize) {}

bool TraceLineReader::refill() {
    if (atEnd_) return false;
    while (true) {
        const ssize_t n = ::read(fd_, chunk_.data(), chunk_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) readError_ = errno;
            atEnd_ = true;
            return false;
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        return true;
    }
}

bool TraceLineReader::Next(std::string_view& line, bool& tooLong) {
    line_.clear();
    tooLong = false;
    bool started = false;
    while (true) {
        if (pos_ == end_ && !refill()) {
            // A last line without its '\n' still counts.
            if (!started) return false;
            ++lineNumber_;
            line = tooLong ? std::string_view() : std::string_view(line_);
            return true;
        }
        const char* from = chunk_.data() + pos_;
        const auto* newline = static_cast<const char*>(std::memchr(from, '\n', end_ - pos_));
        const std::size_t length = newline ? static_cast<std::size_t>(newline - from) : end_ - pos_;
        started = true;
        pos_ += length;
        if (!tooLong) {
            if (line_.size() + length > zarlib::MaxTraceLineLength) {
                tooLong = true;
                line_.clear();
            } else if (newline && line_.empty()) {
                // The whole line lies in the buffer: no copy.
                ++pos_;
                ++lineNumber_;
                line = std::string_view(from, length);
                return true;
            } else {
                line_.append(from, length);
            }
        }
        if (newline) {
            ++pos_;
            ++lineNumber_;
            line = tooLong ? std::string_view() : std::string_view(line_);
            return true;
        }
    }
}

bool TraceLineReader::Rewind() {
    if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
    pos_ = end_ = 0;
    atEnd_ = false;
    lineNumber_ = 0;
    return true;
}

// --- the replay -------------------------------------------------------------------

std::unique_ptr<Replay> Replay::Open(const ReplaySetting& setting, std::string& problem) {
    const int fd = ::open(setting.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        problem = "replay " + setting.file + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat about {};
    if (::fstat(fd, &about) != 0 || S_ISDIR(about.st_mode)) {
        problem = "replay " + setting.file + ": " + std::strerror(S_ISDIR(about.st_mode) ? EISDIR : errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<Replay>(new Replay(fd, setting));
}

Replay::Replay(int fd, ReplaySetting setting) : fd_(fd), setting_(std::move(setting)), reader_(fd) {}

Replay::~Replay() {
    report();
    ::close(fd_);
}

void Replay::report() {
    if (reported_) return;
    reported_ = true;
    std::string text;
    if (counts_.unreadable > 0)
        text = plural(counts_.unreadable, "line", "lines") + " not played (the first, " + counts_.firstProblem + ")";
    if (counts_.clockSteps > 0) {
        if (!text.empty()) text += "; ";
        text += plural(counts_.clockSteps, "frame", "frames") +
                " stamped back in time or a day ahead, played right after the frame before";
    }
    if (reader_.ReadError() != 0) {
        if (!text.empty()) text += "; ";
        text += std::string("reading stopped: ") + std::strerror(reader_.ReadError());
    }
    if (counts_.passes > 0 && counts_.played == 0) {
        if (!text.empty()) text += "; ";
        text += "no frame to play";
    }
    if (!text.empty()) say("replay " + setting_.file + ": " + text);
}

void Replay::unreadable(const std::string& reason) {
    if (counts_.unreadable++ == 0) counts_.firstProblem = "line " + std::to_string(reader_.LineNumber()) + ": " + reason;
}

std::optional<std::uint8_t> Replay::networkOf(std::string_view interface) {
    const auto known = networks_.find(interface);
    if (known != networks_.end()) return known->second;
    std::optional<std::uint8_t> network;
    for (const zarlib::Channel& channel : setting_.channels)
        if (channel.interface == interface) network = channel.network;
    if (!network) network = zarlib::NetworkOfTraceName(interface);
    if (!network) network = NETID_HSCAN;
    if (networks_.size() < rememberedNames) networks_.emplace(std::string(interface), *network);
    return network;
}

bool Replay::readAhead() {
    std::string reason;
    while (!finished_) {
        std::string_view text;
        bool tooLong = false;
        if (!reader_.Next(text, tooLong)) {
            // The end of a pass: the next starts one mean gap after its last
            // frame (a millisecond after a pass of one instant).
            ++counts_.passes;
            const bool again = setting_.loop && passFrames_ > 0 && reader_.ReadError() == 0 && reader_.Rewind();
            if (counts_.passes == 1 || !again) report();
            if (!again) {
                finished_ = true;
                return false;
            }
            Nanoseconds gap = passFrames_ > 1 ? lastOffset_ / static_cast<Nanoseconds>(passFrames_ - 1) : 0;
            if (gap <= 0) gap = NanosecondsPerMillisecond;
            passStart_ += lastOffset_ + gap;
            passFrames_ = 0;
            lastOffset_ = 0;
            continue;
        }
        if (tooLong) {
            unreadable("longer than " + std::to_string(zarlib::MaxTraceLineLength) + " bytes");
            continue;
        }
        zarlib::TraceLine line;
        const zarlib::TraceLineKind kind = zarlib::SplitTraceLine(text, line, reason);
        if (kind == zarlib::TraceLineKind::Comment) continue;
        if (kind == zarlib::TraceLineKind::Bad) {
            unreadable(reason);
            continue;
        }
        const std::optional<std::uint8_t> network = networkOf(line.interface);
        if (!network || *network == NETID_DEVICE || !IsKnownNetwork(*network)) {
            // Appended piece by piece: GCC 12's -Wrestrict misreads
            // "..." + std::string(view) in an optimised build.
            reason.assign(1, '"').append(line.interface).append("\" names no network of the device");
            unreadable(reason);
            continue;
        }
        TimedFrame frame{};
        frame.record.Network = *network;
        if (!zarlib::ReadTraceFrame(line.frame, zarlib::IsTraceCanNetwork(*network), frame.record, reason)) {
            unreadable(reason);
            continue;
        }
        // Offsets from the pass's first frame, gap by gap.
        Nanoseconds offset = 0;
        if (passFrames_ > 0) {
            const std::int64_t gap = line.microseconds - lastMicroseconds_;
            if (gap < 0 || gap > longestGapMicroseconds) ++counts_.clockSteps;
            else offset = gap * 1000;
        }
        lastMicroseconds_ = line.microseconds;
        lastOffset_ += offset;
        ++passFrames_;
        frame.time = passStart_ + lastOffset_;
        next_ = frame;
        return true;
    }
    return false;
}

Nanoseconds Replay::NextTime() {
    if (!next_ && !readAhead()) return -1;
    return next_->time;
}

bool Replay::Take(Nanoseconds to, std::size_t max, std::vector<TimedFrame>& out) {
    for (std::size_t taken = 0; taken < max; ++taken) {
        if (!next_ && !readAhead()) return false;
        if (next_->time > to) return false;
        out.push_back(*next_);
        next_.reset();
        ++counts_.played;
    }
    return true;
}

}  // namespace zarsim
