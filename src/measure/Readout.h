#pragma once

#include <QLineEdit>
#include <QString>

namespace tavilon {

// Shows a measured value in its read-out. A line edit lays out and repaints
// its text, and drops the user's selection, on every setText, even of the
// text it already holds; the windows measure every record, and most of their
// read-outs show the same text as for the record before. So only a changed
// text is put in.
inline void showReadout(QLineEdit* readout, const QString& text)
{
    if (readout->text() != text)
        readout->setText(text);
}

} // namespace tavilon
