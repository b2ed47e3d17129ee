/*
 * Shows prompts as Qt dialogs and keeps a nesting count for the busy pointer.
 */
#pragma once

#include "platform/Prompts.h"

class QWidget;

namespace tavilon {

// Prompts as Qt dialogs, parented to the given window.
class QtPrompts final : public Prompts {
public:
    explicit QtPrompts(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    Answer message(const QString& text, const QString& title, Buttons buttons, Icon icon) override;
    QString openFile(const QString& title, const QString& filter, const QString& startPath) override;
    QString saveFile(const QString& title, const QString& filter, const QString& startPath) override;
    void setBusy(bool busy) override;

private:
    QWidget* m_parent;
    // Unreleased setBusy(true) calls: the first sets the wait cursor, the last release restores
    // it, and message() shows an arrow while any remain.
    int m_busyDepth = 0;
};

} // namespace tavilon
