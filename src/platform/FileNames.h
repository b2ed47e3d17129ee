#pragma once

#include "platform/Prompts.h"

#include <QFileInfo>
#include <QLatin1StringView>
#include <QString>

namespace tavilon {

// The name with `extension` (".csv") appended, unless it already ends in it
// in any letter case.
inline QString withExtension(const QString& name, QLatin1StringView extension)
{
    if (name.right(extension.size()).compare(extension, Qt::CaseInsensitive) == 0)
        return name;
    return name + extension;
}

inline QString overwriteQuestion(const QString& name)
{
    return QStringLiteral("File ") + name + QStringLiteral(" already exists! Overwrite?");
}

// Whether a file may be written under `name`: yes when there is none, else
// the user's answer to the overwrite question (title "Warning", Yes/No).
inline bool mayWrite(Prompts& prompts, const QString& name)
{
    return !QFileInfo::exists(name)
           || prompts.message(overwriteQuestion(name), QStringLiteral("Warning"), Prompts::Buttons::YesNo,
                              Prompts::Icon::Warning)
                  == Prompts::Answer::Yes;
}

} // namespace tavilon
