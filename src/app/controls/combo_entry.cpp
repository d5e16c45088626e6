// Editable combo boxes that keep the operator's typed text.
#include "app/controls/combo_entry.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QStyle>

namespace varnok {

namespace {
// Set while the text in the box is the operator's own typing, cleared when an item is picked.
constexpr const char* kTyped = "varnokTypedText";
// Set while the box reacts to the end of an edit.
constexpr const char* kFinishing = "varnokFinishingEdit";

bool Flag(const QComboBox* box, const char* name) {
    return box->property(name).toBool();
}
} // namespace

void KeepTypedText(QComboBox* box) {
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    const QString text = box->currentText();
    // When an edit ends (Enter, or the focus leaving) the box picks the item that reads exactly
    // like the text and reports that as an activation. A line edit of our own lets the box's
    // reaction run between two of ours, so that it is not taken for the operator's pick.
    auto* edit = new QLineEdit(box);
    QObject::connect(edit, &QLineEdit::editingFinished, box,
                     [box] { box->setProperty(kFinishing, true); });
    box->setLineEdit(edit);
    QObject::connect(edit, &QLineEdit::editingFinished, box,
                     [box] { box->setProperty(kFinishing, false); });
    // No completion: a typed "com7" stays "com7" instead of turning into the item "COM7".
    box->setCompleter(nullptr);
    box->setEditText(text);
    QObject::connect(edit, &QLineEdit::textEdited, box, [box] { box->setProperty(kTyped, true); });
    QObject::connect(box, &QComboBox::activated, box, [box] {
        if (!Flag(box, kFinishing)) {
            box->setProperty(kTyped, false);
        }
    });
}

void PickItem(QComboBox* box, int index) {
    box->setProperty(kTyped, false);
    if (index >= 0 && index < box->count()) {
        box->setCurrentIndex(index);
        box->setEditText(box->itemText(index));
    } else {
        box->setCurrentIndex(-1);
        box->setEditText(QString());
    }
}

void PutTypedText(QComboBox* box, const QString& text) {
    box->setCurrentIndex(-1);
    box->setEditText(text);
    box->setProperty(kTyped, true);
}

void ShowWholeTexts(QComboBox* box) {
    FitListWidth(box);
    box->setToolTip(box->currentText());
    QObject::connect(box, &QComboBox::currentTextChanged, box, &QWidget::setToolTip);
}

void FitListWidth(QComboBox* box) {
    // The list's frame and a scroll bar, which a list longer than the box's visible items shows,
    // take their width from what the items get.
    QAbstractItemView* view = box->view();
    const int scrollBar =
        box->count() > box->maxVisibleItems()
            ? view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view)
            : 0;
    view->setMinimumWidth(view->sizeHintForColumn(0) + 2 * view->frameWidth() + scrollBar);
}

int PickedIndex(const QComboBox* box) {
    const int index = box->currentIndex();
    if (Flag(box, kTyped) || index < 0 || box->itemText(index) != box->currentText()) {
        return -1;
    }
    return index;
}

} // namespace varnok
