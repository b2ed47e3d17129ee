#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>

class QWidget;

namespace tavilon {

// Places the main window's tool windows (its child windows other than
// dialogs, which Qt centres over it): the first time each is shown, beside
// the main window as toolWindowPlace() says, the later ones cascaded; a
// window shown again, also one that was closed and is built anew (by its
// objectName), opens where it was last, wherever the user moved it. Without
// this, a window system without a window manager (and some tiling ones)
// opens every tool window at the screen's top-left corner, over the others
// and over the main window's menu bar.
class ToolWindowPlacer final : public QObject {
    Q_OBJECT
public:
    // Watches the windows `main` has and every one it gets later.
    explicit ToolWindowPlacer(QWidget& main);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* child);
    void place(QWidget& window);

    QWidget& m_main;
    QHash<QString, QPoint> m_where; // last position of each window, by name
    int m_placed = 0;               // windows placed beside the main window so far
};

} // namespace tavilon
