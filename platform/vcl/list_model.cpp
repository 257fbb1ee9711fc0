#include "platform/vcl/list_model.h"

#include <QMetaObject>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Models with changes the view has not been told about.
std::vector<ListModel*>& dirtyModels() {
    static std::vector<ListModel*> models;
    return models;
}
}  // namespace

ListModel::ListModel(QObject* parent) : QAbstractListModel(parent) {}

ListModel::~ListModel() {
    auto& dirty = dirtyModels();
    dirty.erase(std::remove(dirty.begin(), dirty.end(), this), dirty.end());
}

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    // The view may ask between a change and its notification: answer for any
    // row without reading past the lines.
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    std::string_view line = Line(index.row());
    // A line may end with its own line break; the list shows one text line.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

std::string_view ListModel::Line(int index) const {
    if (index < 0 || index >= Count()) return {};
    const auto i = static_cast<std::size_t>(index);
    return i < front_.size() ? front_[front_.size() - 1 - i] : back_[i - front_.size()];
}

std::string_view ListModel::StoreInNewChunk(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > ChunkSize) {
        oversized_.push_back(std::make_unique<char[]>(text.size()));
        std::memcpy(oversized_.back().get(), text.data(), text.size());
        return {oversized_.back().get(), text.size()};
    }
    if (chunks_.empty() || used_ + text.size() > ChunkSize) NextChunk();
    char* place = chunks_[chunk_].get() + used_;
    std::memcpy(place, text.data(), text.size());
    used_ += text.size();
    return {place, text.size()};
}

void ListModel::NextChunk() {
    if (!chunks_.empty()) ++chunk_;
    if (chunk_ == chunks_.size()) chunks_.push_back(std::make_unique<char[]>(ChunkSize));
    used_ = 0;
}

void ListModel::Add(std::string_view text) {
    back_.push_back(Store(text));
    Changed();
}

void ListModel::InsertAt(int index, std::string_view text) {
    if (index < 0 || index > Count()) return;
    const auto i = static_cast<std::size_t>(index);
    if (i <= front_.size())
        front_.insert(front_.end() - static_cast<std::ptrdiff_t>(i), Store(text));
    else
        back_.insert(back_.begin() + static_cast<std::ptrdiff_t>(i - front_.size()), Store(text));
    Changed();
}

void ListModel::Clear() {
    if (Count() == 0) return;
    front_.clear();
    back_.clear();
    cleared_ = true;
    // The chunks are reused; a list that was once large keeps their memory.
    chunk_ = 0;
    used_ = 0;
    oversized_.clear();
    Changed();
}

void ListModel::EndUpdate() {
    if (updateDepth_ > 0 && --updateDepth_ == 0) Flush();
}

void ListModel::Changed() {
    if (dirty_) return;
    dirty_ = true;
    dirtyModels().push_back(this);
    if (!flushPosted_ && handlerDepth_ == 0) {
        // Safety net for changes made outside an event handler.
        flushPosted_ = true;
        QMetaObject::invokeMethod(
            this, [this] { flushPosted_ = false; Flush(); }, Qt::QueuedConnection);
    }
}

void ListModel::Flush() {
    if (!dirty_ || updateDepth_ > 0) return;
    dirty_ = false;
    auto& dirty = dirtyModels();
    dirty.erase(std::remove(dirty.begin(), dirty.end(), this), dirty.end());
    beginResetModel();
    endResetModel();
    if (cleared_) {
        cleared_ = false;
        emit emptied();
    }
}

void ListModel::FlushAll() {
    // Flush may not shrink the list under us: take a copy.
    const std::vector<ListModel*> models = dirtyModels();
    for (ListModel* model : models) model->Flush();
}
