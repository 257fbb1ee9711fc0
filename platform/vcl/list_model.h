// The model behind TListBox: lines in a deque (insertion at the front costs
// O(1)), and one view notification per batch of changes instead of one per
// line. A batch ends when the running event handler returns, when the program
// enters a nested event loop (message box, ProcessMessages), at EndUpdate, or
// at the next turn of the event loop, whichever comes first.
#pragma once

#include <QAbstractListModel>
#include <QSize>
#include <deque>
#include <string>

class ListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ListModel(QObject* parent = nullptr);
    ~ListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const std::deque<std::string>& Lines() const { return lines_; }
    void Add(const std::string& text);
    void Insert(int index, const std::string& text);
    void Clear();
    void BeginUpdate() { ++updateDepth_; }
    void EndUpdate();
    void SetItemSize(QSize size) { itemSize_ = size; }

    // Tells the view of the changes made since the last flush.
    void Flush();
    // Flushes every model with pending changes.
    static void FlushAll();

private:
    void Changed();

    std::deque<std::string> lines_;
    QSize itemSize_;
    int updateDepth_ = 0;
    bool dirty_ = false;
    bool flushPosted_ = false;
};
