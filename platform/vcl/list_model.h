// The model behind TListBox: the lines' characters in a pool of large
// chunks (no allocation per line), their places in two arrays, the first
// lines last-first and the lines after them in order (insertion at either
// end costs O(1), and a list refilled to its former size allocates
// nothing), and one view notification per batch of changes instead
// of one per line. A batch ends when the running event handler returns, when the program
// enters a nested event loop (message box, ProcessMessages), at EndUpdate, or
// at the next turn of the event loop, whichever comes first.
#pragma once

#include <QAbstractListModel>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ListModel(QObject* parent = nullptr);
    ~ListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int Count() const { return static_cast<int>(front_.size() + back_.size()); }
    // The line at index; empty outside the list.
    std::string_view Line(int index) const;
    void Add(std::string_view text);
    void Insert(int index, std::string_view text) {
        // The receive list puts each line first: that way inline.
        if (index != 0) return InsertAt(index, text);
        front_.push_back(Store(text));
        if (!dirty_) Changed();
    }
    // Puts first a line that write(place) writes in place and returns the end
    // of: place has RoomChars bytes and write may use them all, the line
    // being what lies before the end it returns. The receive list formats
    // its lines this way, straight into the pool.
    template <std::size_t RoomChars, class Write>
    void InsertFirstWritten(Write write) {
        static_assert(RoomChars > 0 && RoomChars <= ChunkSize, "a line written in place fits in one chunk");
        char* place = Room(RoomChars);
        char* end = write(place);
        const auto length = static_cast<std::size_t>(end - place);
        used_ += length;
        front_.push_back({place, length});
        if (!dirty_) Changed();
    }
    void Clear();
    void BeginUpdate() { ++updateDepth_; }
    void EndUpdate();

    // Tells the view of the changes made since the last flush, then emits
    // emptied() when the list was cleared in between.
    void Flush();
    // Flushes every model with pending changes.
    static void FlushAll();
    // Alive while an event handler runs (DispatchEvent flushes every model
    // when it returns): the changes it makes post no flush of their own.
    class HandlerRunning {
    public:
        HandlerRunning() { ++handlerDepth_; }
        ~HandlerRunning() { --handlerDepth_; }
        HandlerRunning(const HandlerRunning&) = delete;
        HandlerRunning& operator=(const HandlerRunning&) = delete;
    };

signals:
    // The list was cleared since the view last saw it: what it shows now
    // starts afresh.
    void emptied();

private:
    void Changed();
    void InsertAt(int index, std::string_view text);
    // A copy of text in the pool.
    std::string_view Store(std::string_view text) {
        if (text.empty() || chunks_.empty() || text.size() > ChunkSize - used_) return StoreInNewChunk(text);
        char* place = chunks_[chunk_].get() + used_;
        CopyText(place, text);
        used_ += text.size();
        return {place, text.size()};
    }
    // memcpy of a line inline: 16 bytes at a time, the last 16 ending at the
    // text's end (a receive line is 40 to 100 bytes; a call to memcpy is a
    // tenth of the time its line takes to be stored).
    static void CopyText(char* to, std::string_view text) {
        const std::size_t n = text.size();
        const char* from = text.data();
        if (n < 16) {
            std::memcpy(to, from, n);
            return;
        }
        for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    }
    // room bytes free in the chunk being filled, or in the next one.
    char* Room(std::size_t room) {
        if (chunks_.empty() || room > ChunkSize - used_) NextChunk();
        return chunks_[chunk_].get() + used_;
    }
    // Moves on to the next chunk (the first one for an empty pool), made if
    // none is kept.
    void NextChunk();
    // Store's other cases: an empty text, the first chunk or the next one,
    // a text longer than a chunk.
    std::string_view StoreInNewChunk(std::string_view text);

    static constexpr std::size_t ChunkSize = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> chunks_;  // kept for reuse after Clear
    std::size_t chunk_ = 0;                        // chunk being filled
    std::size_t used_ = 0;                         // bytes used in it
    std::vector<std::unique_ptr<char[]>> oversized_;  // lines longer than a chunk
    // Line i is front_[front_.size() - 1 - i] for i below front_.size(),
    // back_[i - front_.size()] from there on.
    std::vector<std::string_view> front_;
    std::vector<std::string_view> back_;
    int updateDepth_ = 0;
    bool dirty_ = false;
    bool cleared_ = false;
    bool flushPosted_ = false;
    static inline int handlerDepth_ = 0;
};
