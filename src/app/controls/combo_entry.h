// Editable combo boxes whose text is what the operator typed or picked, unchanged: no completion
// and no automatic pick turns a typed text into a list item. The window's own boxes and their
// items are the window's.
#pragma once

class QComboBox;
class QString;

namespace varnok {

// Sets up an editable box so that a typed text stays as typed and counts as no picked item, even
// when it reads like one.
void KeepTypedText(QComboBox* box);

// Picks item `index` for the operator; an index outside the list leaves no item picked and the
// text empty.
void PickItem(QComboBox* box, int index);

// Puts `text` in the box as if the operator had typed it: no item picked, even when it reads like
// one.
void PutTypedText(QComboBox* box, const QString& text);

// Makes every text of a box narrower than its texts readable whole, the box's place and size
// unchanged: its list opens as wide as its widest item, and its tooltip holds the text in it,
// picked or typed. Items added later are measured by FitListWidth.
void ShowWholeTexts(QComboBox* box);

// Makes the box's list as wide as its widest item, as it holds them now.
void FitListWidth(QComboBox* box);

// The index of the item the box shows, -1 when its text was typed rather than picked.
int PickedIndex(const QComboBox* box);

} // namespace varnok
