#include "files/LastSetup.h"

#include "files/DataExport.h"
#include "files/SetupController.h"
#include "panel/PanelControls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>

namespace tavilon {

LastSetup::LastSetup(SetupController& setup, const PanelControls& c)
    : m_setup(setup)
    , m_c(c)
{
}

QString LastSetup::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/')
           + QString::fromLatin1(kFileName);
}

void LastSetup::rememberFactory()
{
    m_factory = m_setup.panelValues();
}

void LastSetup::setStatus(const QString& text)
{
    if (m_c.StatusBar)
        m_c.StatusBar->setText(text);
}

bool LastSetup::applySaved()
{
    QFile file(path());
    if (!file.exists())
        return false;
    const auto damaged = [this](const QString& why) {
        setStatus(QString::fromLatin1(kDamagedStatus).arg(why));
        return false;
    };
    // A setup file is a few kilobytes; anything far larger is no setup.
    if (!file.open(QIODevice::ReadOnly))
        return damaged(file.errorString());
    if (file.size() > 1024 * 1024)
        return damaged(QStringLiteral("the file is too large"));
    const SetupReadResult read = readSetup(file.readAll(), true);
    // Only a file read whole is applied: a cut-off one would leave a panel
    // half of one and half of the other.
    if (!read.ok)
        return damaged(setupLoadProblemMessage(read.lastKey));
    const QString refused = m_setup.applyValues(read.values);
    if (!refused.isEmpty()) {
        // Whatever the groups before the refused one changed goes back.
        applyFactory();
        return damaged(setupLoadProblemMessage(refused));
    }
    setStatus(QString::fromLatin1(kAppliedStatus));
    return true;
}

QString LastSetup::save()
{
    QString why;
    const QByteArray bytes = writeSetup(m_setup.panelValues(), &why);
    if (bytes.isEmpty())
        return why.isEmpty() ? QStringLiteral("nothing to write") : why;
    const QString folder = QFileInfo(path()).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("the folder %1 cannot be made").arg(folder);
    why = writeFileWhole(path(), bytes);
    if (!why.isEmpty())
        setStatus(QString::fromLatin1(kNotSavedStatus).arg(why));
    return why;
}

void LastSetup::applyFactory()
{
    if (!m_factory.empty())
        m_setup.applyValues(m_factory);
}

} // namespace tavilon
