// A port box whose list is looked up afresh, off the window's thread, when the box is shown and
// each time the list opens, without moving the rows of an open list.
#include "app/ports/port_box.h"
#include "app/log.h"

#include "app/controls/combo_entry.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace varnok {

namespace {

// The text an item shows in the list, when it is not the name it puts in the box.
constexpr int kShownRole = Qt::UserRole + 1;

// An editable box shows and takes an item's edit text, which a standard item keeps as its display
// text too; here the list shows the item's own shown text instead, so that a long device path can
// be listed under a readable label and still be picked whole.
class PortListModel final : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) {
            QVariant shown = QStandardItemModel::data(index, kShownRole);
            if (shown.isValid()) {
                return shown;
            }
        }
        return QStandardItemModel::data(index, role);
    }
};

void SetItem(QStandardItem& item, const PortListItem& wanted) {
    if (item.text() != wanted.Name) {
        item.setText(wanted.Name);
    }
    const QVariant shown = wanted.Shown.isEmpty() ? QVariant() : QVariant(wanted.Shown);
    if (item.data(kShownRole) != shown) {
        item.setData(shown, kShownRole);
        // Under a label of its own, the whole name is read in the item's tooltip.
        item.setToolTip(wanted.Shown.isEmpty() ? QString() : wanted.Name);
    }
}

// Posted to the box when a look has left its result in the receiver.
const QEvent::Type kLookEnded = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

// Where a look's result goes: the box while it lives, nowhere once it is gone. A look may outlive
// the box it was made for.
// The look ended is left here, under the lock, and taken under it on the window's thread: the lock
// orders the look's writes before the window reads them.
struct PortBox::Receiver {
    std::mutex Mutex;
    PortBox* Box = nullptr;
    std::optional<Look> Ended;
};

PortBox::PortBox(QWidget* parent) : QComboBox(parent), receiver_(std::make_shared<Receiver>()) {
    receiver_->Box = this;
    setModel(new PortListModel(this));
}

PortBox::~PortBox() {
    const std::lock_guard lock(receiver_->Mutex);
    receiver_->Box = nullptr;
}

void PortBox::SetFinder(Finder finder, Builder builder) {
    finder_ = std::move(finder);
    builder_ = std::move(builder);
    ++finders_;
    // A look under way asked the finder replaced: the new one is asked when it ends.
    lookAgain_ = looking_;
}

void PortBox::showPopup() {
    // What the last look found is shown at once; the new look's items follow when it ends.
    ShowItems(false);
    StartLook();
    QComboBox::showPopup();
}

void PortBox::showEvent(QShowEvent* event) {
    QComboBox::showEvent(event);
    StartLook();
}

int PortBox::IndexKey() const {
    return NumberedIndex(PickedIndex(this), currentText());
}

const PortListItem* PortBox::ItemAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= items_.size()) {
        return nullptr;
    }
    return &items_[static_cast<std::size_t>(row)];
}

void PortBox::StartLook() {
    if (!finder_) {
        return;
    }
    if (looking_) {
        lookAgain_ = true;
        return;
    }
    looking_ = true;
    lookAgain_ = false;
    try {
        std::thread([receiver = receiver_, finder = finder_, finders = finders_] {
            // Logged on the window's thread: the log's handler may not be one for several.
            Look look;
            look.Finders = finders;
            const auto began = std::chrono::steady_clock::now();
            try {
                look.Found = finder();
            } catch (const std::exception& error) {
                look.Failure = QString::fromLocal8Bit(error.what());
            }
            look.Took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - began);
            const std::lock_guard lock(receiver->Mutex);
            if (receiver->Box != nullptr) {
                // Taken on the window's thread, and dropped if the box goes first. A bare event,
                // as the device threads post: nothing of the look travels in Qt's queue.
                receiver->Ended = std::move(look);
                QCoreApplication::postEvent(receiver->Box, new QEvent(kLookEnded));
            }
        }).detach();
    } catch (const std::system_error& error) {
        looking_ = false;
        qCWarning(LogPorts) << "cannot start looking for ports:" << error.what();
    }
}

bool PortBox::event(QEvent* event) {
    if (event->type() != kLookEnded) {
        return QComboBox::event(event);
    }
    TakeLook();
    return true;
}

void PortBox::TakeLook() {
    std::optional<Look> look;
    {
        const std::lock_guard lock(receiver_->Mutex);
        look.swap(receiver_->Ended);
    }
    if (look) {
        Found(std::move(*look));
    }
}

void PortBox::Found(Look look) {
    looking_ = false;
    if (look.Finders != finders_) {
        qCInfo(LogPorts).noquote() << objectName() << "dropped a look made for a finder replaced";
    } else if (look.Failure.isEmpty()) {
        qCInfo(LogPorts).noquote()
            << objectName() << "found" << look.Found.Ports.size() << "ports and"
            << look.Found.Servers.size() << "servers in" << look.Took.count() << "ms";
    } else {
        // Whatever went wrong, the list still offers the numbered ports.
        qCWarning(LogPorts).noquote()
            << objectName() << "could not look for ports:" << look.Failure;
    }
    if (look.Finders == finders_) {
        latest_ = std::move(look.Found);
        // The open list is not laid out afresh: that would move the row the user is aiming at.
        if (view()->isVisible()) {
            ShowItems(true);
        }
    }
    if (lookAgain_) {
        StartLook();
    }
}

void PortBox::ShowItems(bool keepRows) {
    if (!builder_) {
        return;
    }
    std::vector<PortListItem> built = builder_(latest_);
    if (keepRows) {
        // Each row shown keeps its place and takes what the look says of its name now; a name no
        // longer found stays until the list opens again, a new one goes below them all.
        for (PortListItem& row : items_) {
            const auto now =
                std::find_if(built.begin(), built.end(),
                             [&](const PortListItem& item) { return item.Name == row.Name; });
            if (now != built.end()) {
                row = *now;
                built.erase(now);
            }
        }
        items_.insert(items_.end(), built.begin(), built.end());
    } else {
        items_ = std::move(built);
    }
    const std::vector<PortListItem>& items = items_;
    auto* list = static_cast<QStandardItemModel*>(model());
    const QString text = currentText();
    const int pickedRow = currentIndex();
    const QString picked = pickedRow >= 0 ? itemText(pickedRow) : QString();
    {
        // The box's text and its pick stay as they are: nothing is reported as changed.
        const QSignalBlocker quiet(this);
        const int wanted = static_cast<int>(items.size());
        for (int row = 0; row < wanted; ++row) {
            const PortListItem& item = items[static_cast<std::size_t>(row)];
            if (row < list->rowCount()) {
                SetItem(*list->item(row), item);
            } else {
                auto* added = new QStandardItem;
                SetItem(*added, item);
                list->appendRow(added);
            }
        }
        if (list->rowCount() > wanted) {
            list->removeRows(wanted, list->rowCount() - wanted);
        }
        // A picked item that moved is still the pick; one no longer listed leaves the text as
        // typed.
        int row = -1;
        if (pickedRow >= 0) {
            row = pickedRow < count() && itemText(pickedRow) == picked
                      ? pickedRow
                      : findData(picked, Qt::EditRole);
        }
        if (currentIndex() != row) {
            setCurrentIndex(row);
        }
        if (lineEdit() != nullptr && lineEdit()->text() != text) {
            lineEdit()->setText(text);
        }
    }
    FitListWidth(this);
}

} // namespace varnok
