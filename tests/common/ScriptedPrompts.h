#pragma once

#include "platform/Prompts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavilon::test {

// A Prompts double: records every message (text and title) and file dialog,
// and returns prepared answers in order. Without a prepared answer a message
// is answered Ok (or Yes for a yes/no question) and a file dialog is cancelled.
class ScriptedPrompts final : public Prompts {
public:
    struct Message {
        QString text;
        QString title;
        Buttons buttons;
    };

    QList<Answer> answers;   // consumed front first
    // When set, sees every message first (as a user reads it and acts on
    // the bench) and may give the answer; nothing given falls back to
    // `answers`, then to Ok/Yes.
    std::function<std::optional<Answer>(const Message&)> respond;
    QStringList files;       // consumed front first; "" is a cancelled dialog
    QList<Message> messages;
    QStringList fileDialogTitles;
    int busyDepth = 0;
    int busyCalls = 0;

    Answer message(const QString& text, const QString& title, Buttons buttons, Icon icon) override;
    QString openFile(const QString& title, const QString& filter, const QString& startPath) override;
    QString saveFile(const QString& title, const QString& filter, const QString& startPath) override;
    void setBusy(bool busy) override;

    QStringList texts() const;
};

} // namespace tavilon::test
