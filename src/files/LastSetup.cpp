#include "files/LastSetup.h"

#include "files/DataExport.h"
#include "files/SetupController.h"
#include "panel/PanelControls.h"
#include "platform/VbScrollBar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSettings>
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

QString LastSetup::morePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/')
           + QString::fromLatin1(kMoreFileName);
}

void LastSetup::keep(QAbstractButton* checkBox)
{
    keep({checkBox->objectName(),
          [checkBox] { return checkBox->isChecked() ? QStringLiteral("true") : QStringLiteral("false"); },
          [checkBox](const QString& text) {
              if (text == QLatin1String("true") || text == QLatin1String("false"))
                  checkBox->setChecked(text == QLatin1String("true"));
          }});
}

void LastSetup::keep(QComboBox* list)
{
    keep({list->objectName(), [list] { return QString::number(list->currentIndex()); },
          [list](const QString& text) {
              bool ok = false;
              const int index = text.toInt(&ok);
              if (ok && index >= 0 && index < list->count())
                  list->setCurrentIndex(index);
          }});
}

void LastSetup::keep(VbScrollBar* bar)
{
    keep({bar->objectName(), [bar] { return QString::number(bar->vbValue()); },
          [bar](const QString& text) {
              bool ok = false;
              const int value = text.toInt(&ok);
              // The bar keeps a value inside its range.
              if (ok)
                  bar->setVbValue(value);
          }});
}

void LastSetup::rememberFactory()
{
    m_factory = m_setup.panelValues();
    m_keptFactory.clear();
    for (const KeptValue& v : m_kept)
        m_keptFactory.push_back(v.get());
}

bool LastSetup::applyMore()
{
    if (!QFile::exists(morePath()))
        return false;
    const QSettings file(morePath(), QSettings::IniFormat);
    bool any = false;
    for (const KeptValue& v : m_kept) {
        const QVariant value = file.value(v.key);
        if (value.isValid()) {
            v.set(value.toString());
            any = true;
        }
    }
    return any;
}

QString LastSetup::saveMore()
{
    QSettings file(morePath(), QSettings::IniFormat);
    file.clear();
    for (const KeptValue& v : m_kept)
        file.setValue(v.key, v.get());
    file.sync();
    return file.status() == QSettings::NoError ? QString() : QStringLiteral("%1 could not be written").arg(morePath());
}

void LastSetup::applyMoreFactory()
{
    for (std::size_t i = 0; i < m_kept.size() && i < m_keptFactory.size(); ++i)
        m_kept[i].set(m_keptFactory[i]);
}

void LastSetup::setStatus(const QString& text)
{
    if (m_c.StatusBar)
        m_c.StatusBar->setText(text);
}

bool LastSetup::applySaved()
{
    // The choices kept beside the setup file come after it: the setup's
    // gains and probes set the scale they are read against.
    QFile file(path());
    if (!file.exists())
        return applyMore();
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
    applyMore();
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
    if (why.isEmpty())
        why = saveMore();
    if (!why.isEmpty())
        setStatus(QString::fromLatin1(kNotSavedStatus).arg(why));
    return why;
}

void LastSetup::applyFactory()
{
    if (!m_factory.empty())
        m_setup.applyValues(m_factory);
    applyMoreFactory();
}

} // namespace tavilon
