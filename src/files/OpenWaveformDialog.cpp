/*
 * Asks the user in a modal dialog which channel of a waveform file to take and whether it goes
 * into REF1 or REF2. ask() builds the dialog, runs it and, once it was accepted, reads the two
 * lists through choice(). The lists hold the whole state: the channel is a position in the list as
 * given, the reference a position plus one.
 */
#include "files/OpenWaveformDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tavilon {

OpenWaveformDialog::OpenWaveformDialog(const QString& fileName, const QStringList& channels, int reference,
                                       QWidget* parent)
    : QDialog(parent)
    , m_channel(new QComboBox(this))
    , m_reference(new QComboBox(this))
{
    setObjectName(QStringLiteral("OpenWaveformDialog"));
    setWindowTitle(QString::fromLatin1(kTitle));
    m_channel->setObjectName(QStringLiteral("WaveformChannel"));
    m_channel->setAccessibleName(QStringLiteral("Channel of the file"));
    m_channel->addItems(channels);
    m_reference->setObjectName(QStringLiteral("WaveformReference"));
    m_reference->setAccessibleName(QStringLiteral("Reference waveform to fill"));
    m_reference->addItems({QStringLiteral("REF1"), QStringLiteral("REF2")});
    // REF1 sits at index 0 and REF2 at index 1; a reference other than 2 preselects REF1.
    m_reference->setCurrentIndex(reference == 2 ? 1 : 0);

    auto* form = new QFormLayout;
    form->addRow(new QLabel(QFileInfo(fileName).fileName()));
    form->addRow(QStringLiteral("Channel:"), m_channel);
    form->addRow(QStringLiteral("Into:"), m_reference);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    // Adding the form here also makes the file name's label a child of the dialog, which then
    // deletes it.
    layout->addLayout(form);
    layout->addWidget(buttons);
}

OpenWaveformDialog::Choice OpenWaveformDialog::choice() const
{
    // currentIndex() is -1 for an empty list; the maximum turns that into 0, so the channel is
    // never negative.
    return {std::max(0, m_channel->currentIndex()), m_reference->currentIndex() == 1 ? 2 : 1};
}

std::optional<OpenWaveformDialog::Choice> OpenWaveformDialog::ask(QWidget* parent, const QString& fileName,
                                                                  const QStringList& channels, int reference)
{
    OpenWaveformDialog dialog(fileName, channels, reference, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.choice();
}

} // namespace tavilon
