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
#include <QStatusBar>

#include <optional>

namespace tavilon {

namespace {

// The value of a group's first value line among the values of a setup.
std::optional<SetupValue> valueOf(const std::vector<SetupValue>& values, const char* key)
{
    std::size_t index = 0;
    bool inGroup = false;
    for (const SetupLine& line : setupLines()) {
        if (line.item == SetupItem::Key) {
            inGroup = qstrcmp(line.key, key) == 0;
            continue;
        }
        if (inGroup)
            return index < values.size() ? std::optional(values[index]) : std::nullopt;
        ++index;
    }
    return std::nullopt;
}

// Why a saved setup could not be read, naming the group, or else the line,
// where reading stopped.
QString readProblem(const SetupReadResult& read, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("the file is empty");
    if (read.lastKey.isEmpty())
        return QStringLiteral("its line %1 is no line of a setup file").arg(read.failedLine);
    return setupLoadProblemMessage(read.lastKey);
}

} // namespace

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

void LastSetup::keep(QAbstractButton* checkBox, const QString& key, bool beforeSetup)
{
    // An option button is kept as selected or not; selecting one deselects
    // the others of its group, and a kept "not selected" changes nothing.
    keep({key.isEmpty() ? checkBox->objectName() : key,
          [checkBox] { return checkBox->isChecked() ? QStringLiteral("true") : QStringLiteral("false"); },
          [checkBox](const QString& text) {
              if (text == QLatin1String("true") || text == QLatin1String("false"))
                  checkBox->setChecked(text == QLatin1String("true"));
          },
          beforeSetup});
}

void LastSetup::keep(QComboBox* list, const QString& key, bool beforeSetup)
{
    keep({key.isEmpty() ? list->objectName() : key, [list] { return QString::number(list->currentIndex()); },
          [list](const QString& text) {
              bool ok = false;
              const int index = text.toInt(&ok);
              if (ok && index >= 0 && index < list->count())
                  list->setCurrentIndex(index);
          },
          beforeSetup});
}

void LastSetup::keep(VbScrollBar* bar, const QString& key)
{
    keep({key.isEmpty() ? bar->objectName() : key, [bar] { return QString::number(bar->vbValue()); },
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

bool LastSetup::applyMore(bool beforeSetup)
{
    if (!QFile::exists(morePath()))
        return false;
    const QSettings file(morePath(), QSettings::IniFormat);
    bool any = false;
    for (const KeptValue& v : m_kept) {
        if (v.beforeSetup != beforeSetup)
            continue;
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

void LastSetup::applyMoreFactory(bool beforeSetup)
{
    for (std::size_t i = 0; i < m_kept.size() && i < m_keptFactory.size(); ++i)
        if (m_kept[i].beforeSetup == beforeSetup)
            m_kept[i].set(m_keptFactory[i]);
}

void LastSetup::setStatus(const QString& text)
{
    if (m_c.StatusBar)
        m_c.StatusBar->setText(text);
}

bool LastSetup::referenceShown(int ref) const
{
    const auto shown = valueOf(m_applied, ref == 1 ? "ShowRef1" : "ShowRef2");
    return !shown || shown->number == 1;
}

bool LastSetup::applySaved()
{
    m_applied.clear();
    // Most choices kept beside the setup file come after it: the setup's
    // gains set the scale they are read against.
    QFile file(path());
    if (!file.exists()) {
        const bool before = applyMore(true);
        return applyMore(false) || before;
    }
    const auto damaged = [this](const QString& why) {
        setStatus(QString::fromLatin1(kDamagedStatus).arg(why));
        return false;
    };
    // A setup file is a few kilobytes; anything far larger is no setup.
    if (!file.open(QIODevice::ReadOnly))
        return damaged(file.errorString());
    if (file.size() > 1024 * 1024)
        return damaged(QStringLiteral("the file is too large"));
    const QByteArray bytes = file.readAll();
    const SetupReadResult read = readSetup(bytes, true);
    // Only a file read whole is applied: a cut-off one would leave a panel
    // half of one and half of the other.
    if (!read.ok)
        return damaged(readProblem(read, bytes));
    // Nothing is applied when a value is one its control never takes.
    QString refused = m_setup.refusedValue(read.values);
    if (refused.isEmpty()) {
        applyMore(true);
        refused = m_setup.applyValues(read.values);
        if (!refused.isEmpty()) {
            // Whatever the groups before the refused one changed goes back.
            applyFactory();
        }
    }
    if (!refused.isEmpty())
        return damaged(setupLoadProblemMessage(refused));
    applyMore(false);
    m_applied = read.values;
    setStatus(QString::fromLatin1(kAppliedStatus));
    // The cursor read-out takes the status line at every redraw while the
    // cursors are on: the note stands over it for a few seconds first.
    for (QWidget* w = m_c.StatusBar; w; w = w->parentWidget()) {
        if (auto* bar = qobject_cast<QStatusBar*>(w)) {
            bar->showMessage(QString::fromLatin1(kAppliedStatus), kAppliedNoteMs);
            break;
        }
    }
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
    // The probes and the full-record view first, as at a restore.
    applyMoreFactory(true);
    if (!m_factory.empty())
        m_setup.applyValues(m_factory);
    applyMoreFactory(false);
}

} // namespace tavilon
