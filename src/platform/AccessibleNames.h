#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace tavilon {

// Accessible names: what a screen reader says for a control.
//
// A button is named by its caption (Qt reads it from the text, so a caption
// that changes stays current). Every other control, and a button without a
// caption, is named after the label that names it in the window's layout:
//
//  1. a label whose buddy it is;
//  2. the label of its row in a form (QFormLayout);
//  3. in a grid, the nearest label to its left in its row and the label
//     heading its column in the first row ("CH1" and "Voltage Scale" give
//     "CH1 Voltage Scale"); a heading that spans the row's label as well is
//     a title, not a column heading;
//  4. in a row or column of a box layout, the nearest label before it;
//  5. when its own layout has none, the same rules for the nested layout
//     that holds it, outwards, within its parent widget.
//
// Labels taken as captions lose "&" marks and a final colon. Read-outs never
// serve as captions. A caption that comes from one label also makes that
// label the control's buddy (unless it has one): assistive tools on Linux
// take the label of a drop-down list from that link, as Qt reports a list's
// current entry as its name there. Where these rules find nothing useful (a symbol as a
// caption, a table cell, a control with no label near it), the window sets
// the name where it makes the control.

// A label's text as a name: without "&" marks and a final colon.
QString captionText(const QString& labelText);

// Marks a label that shows a value beside its caption (a read-out). Screen
// readers get its caption followed by the text it shows as its name
// ("Sweep Delay: 0.0 divs (0 s)"; the text alone while it has no caption),
// and the text as its value. A read-out never gets an accessible name of its
// own: Qt announces a label's new text only while it has none, and a fixed
// name would hide the value. Its caption comes from the rules below, or from
// setReadoutCaption where no label on screen says what it shows.
void markReadout(QLabel* label);
bool isReadout(const QWidget* widget);
void setReadoutCaption(QLabel* label, const QString& caption);
QString readoutCaption(const QWidget* widget);

// Fills in the names the rules above give, for every control of `window`
// that has none yet (for a read-out, its caption). The arrows of an up-down
// control are named after it ("Time base up", "Time base down"). Controls
// that Qt makes as parts of another control, and Qt's own helper widgets,
// are left alone.
void fillAccessibleNames(QWidget& window);

} // namespace tavilon
