#pragma once

#include <QString>

namespace tavilon {

// Every message box, file dialog and busy pointer of the program goes through
// this interface: Qt dialogs in the program, a scripted double in tests.
class Prompts {
public:
    enum class Buttons { Ok, OkCancel, YesNo };
    enum class Icon { None, Information, Warning, Critical, Question };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~Prompts() = default;

    virtual Answer message(const QString& text, const QString& title = QString(),
                           Buttons buttons = Buttons::Ok, Icon icon = Icon::None) = 0;
    // Return the chosen path, or an empty string when the dialog was
    // cancelled. An open dialog returns a typed name also when no such file
    // exists, and a save dialog does not ask about replacing a file: the
    // caller completes the name, checks for the file and asks.
    virtual QString openFile(const QString& title, const QString& filter,
                             const QString& startPath = QString()) = 0;
    virtual QString saveFile(const QString& title, const QString& filter,
                             const QString& startPath = QString()) = 0;
    virtual void setBusy(bool busy) = 0;
};

// Shows the busy pointer for as long as it lives.
class BusyPointer {
public:
    explicit BusyPointer(Prompts& prompts) : m_prompts(prompts) { m_prompts.setBusy(true); }
    ~BusyPointer() { m_prompts.setBusy(false); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    Prompts& m_prompts;
};

} // namespace tavilon
