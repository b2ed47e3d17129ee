/*
 * Answers prompts at once from queues the test fills beforehand, so no call waits for a user. Open
 * and save dialogs share one path queue and one title list, so paths must be queued in the order
 * the dialogs come up.
 */
#include "common/ScriptedPrompts.h"

namespace tavilon::test {

Prompts::Answer ScriptedPrompts::message(const QString& text, const QString& title,
                                         Buttons buttons, Icon)
{
    messages.append({text, title, buttons});
    if (respond)
        if (const auto answer = respond(messages.last()))
            return *answer;
    if (!answers.isEmpty())
        return answers.takeFirst();
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

QString ScriptedPrompts::openFile(const QString& title, const QString&, const QString&)
{
    fileDialogTitles.append(title);
    return files.isEmpty() ? QString() : files.takeFirst();
}

QString ScriptedPrompts::saveFile(const QString& title, const QString&, const QString&)
{
    fileDialogTitles.append(title);
    return files.isEmpty() ? QString() : files.takeFirst();
}

void ScriptedPrompts::setBusy(bool busy)
{
    ++busyCalls;
    // Returns to 0 only when each true is matched by a false; true, true, false leaves 1.
    busyDepth += busy ? 1 : -1;
}

QStringList ScriptedPrompts::texts() const
{
    QStringList out;
    for (const auto& m : messages)
        out.append(m.text);
    return out;
}

} // namespace tavilon::test
