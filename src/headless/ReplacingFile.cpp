#include "headless/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace tavilon {

namespace {

// What a program creates a file with before the umask: read and write for all.
constexpr QFile::Permissions kNewFilePermissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                   | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

ReplacingFile::~ReplacingFile()
{
    if (!m_placed && !m_writePath.isEmpty())
        QFile::remove(m_writePath);
}

bool ReplacingFile::create(const QString& path)
{
    m_error.clear();
    QFileInfo info(path);
    if (info.isSymLink()) {
        // The link stays; the file it points to is replaced.
        const QString resolved = info.canonicalFilePath(); // empty for a link to nothing
        info = QFileInfo(resolved.isEmpty() ? info.symLinkTarget() : resolved);
    }
    m_target = info.absoluteFilePath();
    if (info.exists() && !info.isFile()) {
        // A device or a pipe has no contents to lose and cannot be renamed over.
        m_writePath = m_target;
        m_placed = true;
        return true;
    }
    QFile::Permissions permissions = kNewFilePermissions;
    const bool replaces = info.exists();
    if (replaces) {
        // A file the user may not write is refused, as opening it would be.
        if (::access(QFile::encodeName(m_target).constData(), W_OK) != 0) {
            m_error = systemError();
            return false;
        }
        permissions = QFile::permissions(m_target);
    }
    const QDir folder = info.absoluteDir();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(info.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions)) {
            // Exactly the replaced file's bits, whatever the umask.
            if (replaces)
                file.setPermissions(permissions);
            m_writePath = file.fileName();
            m_placed = false;
            return true;
        }
        if (!file.exists()) {
            m_error = file.errorString();
            return false;
        }
    }
    m_error = QStringLiteral("no free name for a temporary file in %1").arg(folder.path());
    return false;
}

bool ReplacingFile::place()
{
    if (m_placed)
        return true;
    if (m_writePath.isEmpty()) {
        m_error = QStringLiteral("no file was created");
        return false;
    }
    // rename() replaces the old file in one step; the writer's open handle
    // goes on writing into the file under its new name.
    if (std::rename(QFile::encodeName(m_writePath).constData(), QFile::encodeName(m_target).constData()) != 0) {
        m_error = systemError();
        return false;
    }
    m_placed = true;
    return true;
}

} // namespace tavilon
