// Where a handler's failure becomes a box, the queue the boxes wait in for the operator, and
// where a box becomes a log line at the end.
#include "app/window/error_boxes.h"

#include "app/log.h"
#include "app/window/program_title.h"

#include <algorithm>
#include <exception>

namespace varnok {

ErrorBoxes::~ErrorBoxes() {
    CloseAll();
}

void ErrorBoxes::BeginShutdown() {
    ending_ = true;
    CloseAll();
}

void ErrorBoxes::CloseAll() {
    waiting_.clear();
    repeatingRaised_ = false;
    if (QMessageBox* box = open_.data()) {
        open_.clear();
        // Unanswered: nothing follows a box closed this way.
        QObject::disconnect(box, nullptr, window_, nullptr);
        box->close();
    }
}

void ErrorBoxes::Tell(const QString& text) {
    Raise({QMessageBox::NoIcon, text, false});
}

void ErrorBoxes::ShowError(const QString& text) {
    Raise({QMessageBox::Critical, text, false});
}

void ErrorBoxes::ShowErrorAndWait(const QString& text) {
    if (ending_) {
        qCWarning(LogWindow).noquote() << text;
        return;
    }
    ShowErrorBox(nullptr, text);
}

void ErrorBoxes::Run(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const ConversionError& error) {
        // While such a box is open the poll goes on, and the same bad answer would raise a box on
        // every tick; one box at a time is enough.
        if (!repeatingRaised_) {
            Raise({QMessageBox::Critical, QString::fromUtf8(error.what()), true});
        }
    } catch (const std::exception& error) {
        ShowError(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowError(QStringLiteral("Unknown error"));
    }
}

void ErrorBoxes::Raise(Raised box) {
    if (ending_) {
        qCWarning(LogWindow).noquote() << box.text;
        return;
    }
    repeatingRaised_ = repeatingRaised_ || box.repeating;
    waiting_.push_back(std::move(box));
    if (open_.isNull()) {
        OpenNext();
    }
}

void ErrorBoxes::OpenNext() {
    if (waiting_.empty() || ending_) {
        return;
    }
    Raised next = std::move(waiting_.front());
    waiting_.pop_front();
    openRepeating_ = next.repeating;
    // Open, not run: the raiser has returned by the time the operator reads the box, and the
    // event loop, the poll's timer included, goes on meanwhile with nobody waiting inside it.
    open_ = OpenBox(window_, next.icon, next.text);
    QObject::connect(open_.data(), &QDialog::finished, window_, [this] { Answered(); });
}

void ErrorBoxes::Answered() {
    open_.clear();
    if (openRepeating_) {
        openRepeating_ = false;
        repeatingRaised_ = std::any_of(waiting_.begin(), waiting_.end(),
                                       [](const Raised& box) { return box.repeating; });
    }
    OpenNext();
}

} // namespace varnok
