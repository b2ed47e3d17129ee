#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavilon II"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavilon II"));
    auto* label = new QLabel(QStringLiteral("Tavilon II"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(800, 600);
    window.show();
    return app.exec();
}
