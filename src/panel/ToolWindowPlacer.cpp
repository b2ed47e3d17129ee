#include "panel/ToolWindowPlacer.h"

#include "panel/ToolWindowPlace.h"

#include <QChildEvent>
#include <QDialog>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

namespace tavilon {

namespace {

// After this many windows the cascade starts again at the first place.
constexpr int kCascadeLength = 8;

QString nameOf(const QWidget& window)
{
    return window.objectName().isEmpty() ? QString::fromLatin1(window.metaObject()->className())
                                         : window.objectName();
}

} // namespace

ToolWindowPlacer::ToolWindowPlacer(QWidget& main) : QObject(&main), m_main(main)
{
    main.installEventFilter(this);
    for (QObject* child : main.children())
        watch(child);
}

void ToolWindowPlacer::watch(QObject* child)
{
    // A window made with the main window as its parent. While it is being
    // built neither its type nor its window flags may be set yet, so windows
    // and dialogs are told apart when they are shown.
    if (child->isWidgetType())
        child->installEventFilter(this);
}

bool ToolWindowPlacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_main) {
        if (event->type() == QEvent::ChildAdded)
            watch(static_cast<QChildEvent*>(event)->child());
        return false;
    }
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow() || qobject_cast<QDialog*>(window))
        return false;
    switch (event->type()) {
    case QEvent::Show:
        place(*window);
        break;
    case QEvent::Move:
    case QEvent::Hide:
        // Where the user (or the placing) left it, for its next showing.
        if (window->isVisible() || event->type() == QEvent::Hide)
            m_where.insert(nameOf(*window), window->pos());
        break;
    default:
        break;
    }
    return false;
}

void ToolWindowPlacer::place(QWidget& window)
{
    const QScreen* screen = m_main.screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const auto known = m_where.constFind(nameOf(window));
    if (known != m_where.constEnd()) {
        // Where it was, kept on the screen.
        const QSize size = window.frameGeometry().size();
        window.move(std::max(available.x(), std::min(known->x(), available.right() + 1 - size.width())),
                    std::max(available.y(), std::min(known->y(), available.bottom() + 1 - size.height())));
        return;
    }
    // The tool window's frame is not known before it is first mapped: take
    // the main window's frame margins for it.
    const QSize margins = m_main.frameGeometry().size() - m_main.geometry().size();
    const QSize frame = window.size() + margins;
    QRect menuBar;
    if (const auto* mainWindow = qobject_cast<QMainWindow*>(&m_main)) {
        if (const QWidget* menus = mainWindow->menuWidget(); menus && menus->isVisible())
            menuBar = QRect(menus->mapToGlobal(QPoint(0, 0)), menus->size());
    }
    window.move(toolWindowPlace(m_main.frameGeometry(), menuBar, available, frame, m_placed % kCascadeLength));
    ++m_placed;
}

} // namespace tavilon
