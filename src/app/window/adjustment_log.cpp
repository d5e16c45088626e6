// The adjustment panel's logs: lines kept in a bounded queue, the memo filled when it shows.
#include "app/window/adjustment_log.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>

namespace varnok {

AdjustmentLog::AdjustmentLog(QPlainTextEdit* memo) : QObject(memo), memo_(memo) {
    memo_->installEventFilter(this);
}

void AdjustmentLog::Append(const QString& line) {
    // A memo whose text is empty takes the first line into its one empty block rather than
    // adding a block after it; so do the kept lines.
    if (lines_.size() == 1 && lines_.front().isEmpty()) {
        lines_.front() = line;
    } else {
        lines_.push_back(line);
    }
    const int bound = memo_->maximumBlockCount();
    while (bound > 0 && lines_.size() > static_cast<std::size_t>(bound)) {
        lines_.pop_front();
    }
    if (memo_->isVisible() && !memoBehind_) {
        memo_->appendPlainText(line);
    } else {
        memoBehind_ = true;
    }
}

bool AdjustmentLog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == memo_ && event->type() == QEvent::Show && memoBehind_) {
        FillMemo();
    }
    return QObject::eventFilter(watched, event);
}

void AdjustmentLog::FillMemo() {
    memoBehind_ = false;
    memo_->setPlainText(QStringList(lines_.begin(), lines_.end()).join(QLatin1Char('\n')));
    memo_->moveCursor(QTextCursor::End);
    memo_->verticalScrollBar()->setValue(memo_->verticalScrollBar()->maximum());
}

} // namespace varnok
